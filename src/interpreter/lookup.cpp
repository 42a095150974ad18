#include "interpreter/lookup.h"

namespace langs {
namespace {

bool only_string_keys_at(KeysChecked& checked, PyObject* dict, std::uint64_t stamp) {
    if (checked.dict != dict || checked.stamp != stamp) {
        checked = KeysChecked{dict, stamp, stamps::only_string_keys(dict)};
    }
    return checked.strings_only;
}

// Keeps `found` in the entry; returns what the entry owned before, for the
// caller to release once nothing depends on the namespace staying as read.
PyObject* keep(CachedGlobal& cached, CachedGlobal found) {
    PyObject* previous = nullptr;
    if constexpr (compat::threads_in_parallel) {
        previous = cached.value;
        Py_INCREF(found.value);
    }
    cached = found;
    return previous;
}

}  // namespace

void enter_namespace(PyObject* globals) {
    if (records::globals && records::globals.get() != globals) {
        stamps::unwatch(records::globals.get());
    }
    records::globals.replace(Ref::borrow(globals));
    // Unwatched, the namespace only goes uncached.
    stamps::watch(globals);
}

void leave_namespace() {
    if (records::globals) stamps::unwatch(records::globals.get());
    stamps::release_watcher();
}

// The epoch and the stamp are read, and the namespace with them, under its
// critical section: a change another thread has announced is made before
// this thread gets it (dict_stamps.h).
Ref lookup_uncached(PyObject* key, CachedGlobal* cached, KeysChecked* keys) {
    PyObject* globals = records::globals.get();
    PyObject* found = nullptr;
    PyObject* dropped = nullptr;
    int status = 0;
    Py_BEGIN_CRITICAL_SECTION(globals);
    std::uint64_t epoch = stamps::epoch();
    std::uint64_t stamp = stamps::of(globals);
    if (cached != nullptr && cached->dict == globals && cached->stamp == stamp) {
        cached->epoch = epoch;
        found = Py_NewRef(cached->value);
        status = 1;
    } else {
        status = PyDict_GetItemRef(globals, key, &found);
        // Kept under the stamp read before the lookup. A lookup that changes
        // the namespace (a colliding key's __eq__) moves its stamp, and no
        // later read gives that stamp again: what such a lookup found is
        // never taken from the cache.
        if (status > 0 && cached != nullptr && only_string_keys_at(*keys, globals, stamp)) {
            dropped = keep(*cached, CachedGlobal{globals, stamp, found, epoch});
        }
    }
    Py_END_CRITICAL_SECTION();
    Py_XDECREF(dropped);
    if (status > 0) return Ref::steal(found);
    if (status < 0) return Ref();
    // Never cached: the built-ins are a module whose attribute fetch may run
    // code, so it is asked every time.
    Ref builtin = Ref::steal(PyObject_GetAttr(records::builtins.get(), key));
    if (!builtin) {
        PyErr_Clear();
        raise_name_error(key);
    }
    return builtin;
}

void raise_name_error(PyObject* key) {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
}

}  // namespace langs
