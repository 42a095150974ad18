// Global-name lookup: the module namespace first, then the built-ins, else
// NameError. Every read of a global by the module's functions goes through it.
#pragma once

#include "interpreter/names.h"
#include "interpreter/ref.h"

namespace langs {

// Records `globals` as the module namespace, in place of any earlier one, and
// watches it so that lookups in it can be cached.
void enter_namespace(PyObject* globals);
// The namespaces it keeps watched at once: the module's own.
inline constexpr int namespaces_watched = 1;

// Stops watching the recorded namespace: its module is gone. It stays
// recorded, and lookups in it go on, uncached.
void leave_namespace();

// A new reference, or null with the interpreter's error set.
Ref lookup_global(Name name);

// What lookup_global(name) would give, borrowed, when the cache answers it
// without a look at the namespace; null otherwise, with no error set. It
// stays valid only until code runs that may change the namespace.
PyObject* cached_global(Name name);

// Raises the NameError of a global lookup that found nothing under `which`.
void raise_name_error(Name which);

// A plain store into the module namespace; -1 with the error set.
int bind_global(Name name, PyObject* value);

}  // namespace langs
