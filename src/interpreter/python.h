// The interpreter's headers, included the one way the whole module uses them,
// and before any standard header, as the interpreter asks of its extensions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>
