#include "catalogue/lookup.h"

#include <cstdint>

#include "module/compat.h"
#include "module/records.h"

namespace langs {
namespace {

// What the namespace held under one name at one version of it. The value is
// borrowed: while the version stands the namespace still holds it, and no
// other dictionary ever has the same version.
struct CachedGlobal {
    PyObject* dict;
    std::uint64_t version;
    PyObject* value;
};

CachedGlobal cache[name_count];

}  // namespace

Ref lookup_global(Name which) {
    PyObject* globals = records::globals.get();
    PyObject* key = name(which);
    CachedGlobal& cached = cache[static_cast<int>(which)];
    std::uint64_t version = compat::dict_version(globals);
    if (cached.dict == globals && cached.version == version) {
        return Ref::borrowed(cached.value);
    }
    // Only hits in the namespace are cached: the built-ins are a module whose
    // attribute fetch may run code, so it is asked every time.
    PyObject* found = PyDict_GetItemWithError(globals, key);
    if (found != nullptr) {
        cached = CachedGlobal{globals, version, found};
        return Ref::borrowed(found);
    }
    if (PyErr_Occurred()) {
        return Ref();
    }
    Ref builtin(PyObject_GetAttr(records::builtins.get(), key));
    if (!builtin) {
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    }
    return builtin;
}

int bind_global(Name which, PyObject* value) {
    return PyDict_SetItem(records::globals.get(), name(which), value);
}

}  // namespace langs
