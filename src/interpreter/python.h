// The interpreter's headers, included the one way the whole module uses them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>
