// ModuleFunction: the type of the module's callables. It joins a static method
// record to the attributes that the host language's own functions carry, so
// that introspection, pickling and binding treat them like functions.
#pragma once

#include "interpreter/python.h"

#include <cstdint>

namespace langs {

struct ModuleFunction {
    // The built-in function header: record, self (the object itself, not
    // counted), __module__, the weak-reference list and the vectorcall function.
    PyCFunctionObject head;
    PyObject* dict;  // per-function attributes, made on first need
    PyObject* name;  // made on first read of __name__
    PyObject* qualname;
    PyObject* doc;       // made on first read when the record has one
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

// A new function for `record`, owned by the collector. Null on failure.
PyObject* new_module_function(PyMethodDef* record, PyObject* qualname, PyObject* code);

}  // namespace langs
