// ModuleFunction: the type of the module's callables. It joins a static method
// def to the attributes that the host language's own functions carry, so
// that introspection, pickling and binding treat them like functions.
#pragma once

#include "interpreter/internals.h"
#include "interpreter/python.h"

#include <cstdint>

namespace langs {

struct ModuleFunction {
    // The built-in function header: method def, self (the object itself, not
    // counted), __module__, the weak-reference list and the vectorcall function.
    PyCFunctionObject head;
    PyObject* dict;  // per-function attributes, made on first need
    PyObject* name;  // made on first read of __name__
    PyObject* qualname;
    PyObject* doc;       // made on first read when the method def has one
    PyObject* globals;   // the module namespace
    PyObject* code;      // code metadata, for introspection only
    PyObject* closure;   // always null here; reported by __self__
    std::int32_t flags;  // static-method (1) and class-method (2) bits
    PyObject* defaults;
    PyObject* kwdefaults;
    PyObject* annotations;
};

extern PyTypeObject ModuleFunction_Type;

// Once per process; -1 with the interpreter's error set.
int ready_function_type();

// A new function for `method_def`, owned by the collector, called through
// `vectorcall` (one made for its body, below), or through tp_call, by its
// calling convention, when that is null. Null on failure.
PyObject* new_module_function(PyMethodDef* method_def, PyObject* qualname, PyObject* code,
                              vectorcallfunc vectorcall);

// ---- calling ---------------------------------------------------------------
// Every calling convention applies the same rules, in this order: keywords are
// refused first, then the positional count is checked, then the body runs.
// The messages name the method def, whatever __name__ has been set to since.
namespace calling {

// Every body runs inside the interpreter's recursion guard, as its own
// built-in functions do: a host whose callbacks lead back into the module
// recurses in C, with no interpreted frame between the calls to count depth.
template <class Body>
PyObject* guarded(Body body) {
    internals::RecursionGuard guard;
    if (!guard.enter(" while calling a Python object")) return nullptr;
    PyObject* result = body();
    guard.leave();
    return result;
}

inline bool has_keywords(PyObject* kwnames) {
    return kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0;
}

// The TypeErrors of a call with keywords, and of one with `nargs` positional
// arguments where the function takes none; null.
PyObject* refuse_keywords(PyObject* self);
PyObject* refuse_arguments(PyObject* self, Py_ssize_t nargs);

}  // namespace calling

// The vectorcall function of a function of no arguments whose body is
// `body`: made for one body, so that the body is compiled into its calls.
template <PyCFunction body>
PyObject* vectorcall_noargs(PyObject* self, PyObject* const*, size_t nargsf, PyObject* kwnames) {
    if (calling::has_keywords(kwnames)) return calling::refuse_keywords(self);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (nargs != 0) return calling::refuse_arguments(self, nargs);
    return calling::guarded([&] { return body(self, nullptr); });
}

}  // namespace langs
