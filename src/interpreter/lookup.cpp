#include "interpreter/lookup.h"

#include <cstdint>

#include "interpreter/compat.h"
#include "interpreter/records.h"

namespace langs {
namespace {

// What the namespace held under one name at one stamp of it. The value is
// borrowed: while the stamp stands the namespace still holds it.
struct CachedGlobal {
    PyObject* dict;
    std::uint64_t stamp;
    PyObject* value;
};

CachedGlobal cache[name_count];

// Whether the namespace, at the stamp last checked, holds only exact strings
// as keys: a cached lookup must not skip the __eq__ of a colliding key that
// every uncached lookup runs.
struct KeysChecked {
    PyObject* dict;
    std::uint64_t stamp;
    bool strings_only;
};

KeysChecked keys_checked;

bool only_string_keys_at(PyObject* dict, std::uint64_t stamp) {
    if (keys_checked.dict != dict || keys_checked.stamp != stamp) {
        keys_checked = KeysChecked{dict, stamp, has_only_string_keys(dict)};
    }
    return keys_checked.strings_only;
}

}  // namespace

bool has_only_string_keys(PyObject* dict) {
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
    }
    return true;
}

void enter_namespace(PyObject* globals) {
    if (records::globals && records::globals.get() != globals) {
        compat::unwatch_dict(records::globals.get());
    }
    records::globals.replace(Ref::borrow(globals));
    // Unwatched, the namespace only goes uncached.
    compat::watch_dict(globals);
}

void leave_namespace() {
    if (records::globals) compat::unwatch_dict(records::globals.get());
    compat::release_watcher();
}

Ref lookup_global(Name which) {
    PyObject* globals = records::globals.get();
    PyObject* key = name(which);
    CachedGlobal& cached = cache[static_cast<int>(which)];
    std::uint64_t stamp = compat::dict_stamp(globals);
    if (cached.dict == globals && cached.stamp == stamp) {
        return Ref::borrow(cached.value);
    }
    PyObject* found = PyDict_GetItemWithError(globals, key);
    if (found != nullptr) {
        // The stamp is read again: the lookup itself may have changed the
        // namespace, and then what it found belongs to no stamp seen here.
        if (compat::dict_stamp(globals) == stamp && only_string_keys_at(globals, stamp)) {
            cached = CachedGlobal{globals, stamp, found};
        }
        return Ref::borrow(found);
    }
    if (PyErr_Occurred()) {
        return Ref();
    }
    // Never cached: the built-ins are a module whose attribute fetch may run
    // code, so it is asked every time.
    Ref builtin = Ref::steal(PyObject_GetAttr(records::builtins.get(), key));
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
