// Global-name lookup: the module namespace first, then the built-ins, else
// NameError. Every read of a global by the module's functions goes through it.
#pragma once

#include "module/names.h"
#include "module/ref.h"

namespace langs {

// A new reference, or null with the interpreter's error set.
Ref lookup_global(Name name);

// A plain store into the module namespace; -1 with the error set.
int bind_global(Name name, PyObject* value);

}  // namespace langs
