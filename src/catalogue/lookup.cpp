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

// Whether the namespace, at the version last checked, holds only exact
// strings as keys. Only then is a lookup in it free of side effects: a key of
// another type whose hash collides with the name's would have its __eq__ run
// by every uncached lookup, and a cached one must not skip that.
struct KeysChecked {
    PyObject* dict;
    std::uint64_t version;
    bool strings_only;
};

KeysChecked keys_checked;

bool only_string_keys(PyObject* dict, std::uint64_t version) {
    if (keys_checked.dict != dict || keys_checked.version != version) {
        bool strings_only = true;
        Py_ssize_t position = 0;
        PyObject* key;
        PyObject* value;
        while (strings_only && PyDict_Next(dict, &position, &key, &value)) {
            strings_only = PyUnicode_CheckExact(key);
        }
        keys_checked = KeysChecked{dict, version, strings_only};
    }
    return keys_checked.strings_only;
}

}  // namespace

Ref lookup_global(Name which) {
    PyObject* globals = records::globals.get();
    PyObject* key = name(which);
    CachedGlobal& cached = cache[static_cast<int>(which)];
    std::uint64_t version = compat::dict_version(globals);
    if (cached.dict == globals && cached.version == version) {
        return Ref::borrowed(cached.value);
    }
    PyObject* found = PyDict_GetItemWithError(globals, key);
    if (found != nullptr) {
        // The version is read again: the lookup itself may have changed the
        // namespace, and then what it found belongs to no version seen here.
        if (compat::dict_version(globals) == version && only_string_keys(globals, version)) {
            cached = CachedGlobal{globals, version, found};
        }
        return Ref::borrowed(found);
    }
    if (PyErr_Occurred()) {
        return Ref();
    }
    // Never cached: the built-ins are a module whose attribute fetch may run
    // code, so it is asked every time.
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
