// Calls with positional arguments only, through the interpreter's fast path.
// Each gives a new reference, or null with the interpreter's error set.
#pragma once

#include "interpreter/compat.h"
#include "interpreter/ref.h"

namespace langs {

inline Ref call(PyObject* callable) {
    return Ref::steal(PyObject_Vectorcall(callable, nullptr, 0, nullptr));
}

inline Ref call(PyObject* callable, PyObject* argument) {
    return Ref::steal(PyObject_Vectorcall(callable, &argument, 1, nullptr));
}

inline Ref call(PyObject* callable, PyObject* first, PyObject* second) {
    PyObject* arguments[] = {first, second};
    return Ref::steal(PyObject_Vectorcall(callable, arguments, 2, nullptr));
}

}  // namespace langs
