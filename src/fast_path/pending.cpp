#include "fast_path/pending.h"

#include <utility>

#include "fast_path/records.h"
#include "interpreter/error_state.h"
#include "interpreter/internals.h"
#include "interpreter/module_name.h"
#include "interpreter/records.h"

namespace langs {

Record records::pending_check;

int make_pending_check() {
    // The interpreter runs what is pending as a frame starts and between its
    // instructions: code of a single constant starts one and does nothing else.
    Ref code = Ref::steal(Py_CompileString("None", LANGS_MODULE_NAME, Py_eval_input));
    if (!code) return -1;
    records::pending_check.replace(std::move(code));
    return 0;
}

int run_pending() {
    // Signals are the C API's to run; the exception of another thread only
    // the interpreter's loop raises, so the loop runs when there is one.
    if (PyErr_CheckSignals() < 0) return -1;
    if (!internals::async_exception_pending()) return 0;
    if (PyObject* taken = internals::take_async_exception()) {
        PyErr_SetNone(taken);
        Py_DECREF(taken);
        return -1;
    }
    PyObject* globals = records::globals.get();
    Ref done = Ref::steal(PyEval_EvalCode(records::pending_check.get(), globals, globals));
    if (done) return 0;
    // The check's own frame, when it was made, is the first entry of the
    // traceback: what it raised was raised before any instruction of it ran.
    PendingError raised;
    raised.drop_first_entry_of(records::pending_check.get());
    return -1;
}

}  // namespace langs
