// The two halves of a with-statement as the interpreter runs one, for native
// code that stands in for one: the manager's special methods found the way
// the statement finds them, and the block left the way it leaves.
#pragma once

#include "interpreter/names.h"
#include "interpreter/ref.h"

namespace langs {

// The manager's bound __enter__ and __exit__, found as a with-statement of
// this version finds them, in its order, to stand in for one: 0, or -1 with
// that statement's error when the type lacks one.
int statement_methods(PyObject* manager, Ref& enter, Ref& exit);

// Leaves the block whose manager's bound __exit__ is `exit`. With `body` 0
// the block completed, and __exit__ gets (None, None, None); with -1 its
// body failed with the error set, and __exit__ gets that exception, handled
// meanwhile as an except clause handles it, and may swallow it. Returns 0
// when the block completed or its error was swallowed; -1 with the error
// set otherwise, __exit__'s own error replacing the body's.
int leave_with(PyObject* exit, int body);

}  // namespace langs
