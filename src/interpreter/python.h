// The interpreter's headers, included the one way the whole module uses them,
// and before any standard header, as the interpreter asks of its extensions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>
#if PY_VERSION_HEX < 0x030C0000
// PyMemberDef, which Python.h declares itself from 3.12 on.
#include <structmember.h>
#endif
