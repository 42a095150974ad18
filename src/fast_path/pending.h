// What the interpreter runs between two instructions of Python code: the
// handlers of signals that have arrived, and an exception that another
// thread has raised in this one (PyThreadState_SetAsyncExc, how hosts cancel
// work). Native code that stands in for Python code runs none of that by
// itself; it asks for it where the code it stands in for would have run.
#pragma once

namespace langs {

// Makes the code that asks for it, once at import; -1 with the error set.
int make_pending_check();

// Runs what is pending: 0, or -1 with the exception that it raised set, as
// the instruction it stands for would have raised it. Next to nothing when
// nothing is.
int run_pending();

}  // namespace langs
