// The bodies of the module's four functions, entered through their method
// defs with the function object and a null argument.
#pragma once

#include "interpreter/python.h"

namespace langs {

PyObject* main_body(PyObject* self, PyObject* unused);
PyObject* langexist_body(PyObject* self, PyObject* unused);
PyObject* lang_body(PyObject* self, PyObject* unused);
PyObject* langlist_body(PyObject* self, PyObject* unused);

}  // namespace langs
