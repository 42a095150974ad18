#pragma once

#include "interpreter/python.h"

namespace langs {

// The Py_mod_exec slot: 0 on success, -1 with the interpreter's error set.
int exec_module(PyObject* module);

}  // namespace langs
