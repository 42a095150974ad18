#include "interpreter/lookup.h"

#include <cstdint>

#include "interpreter/compat.h"
#include "interpreter/dict_stamps.h"
#include "interpreter/records.h"

namespace langs {
namespace {

// What the namespace held under one name at one stamp of it. The epoch of
// all stamps read before it was found or last confirmed: while it has not
// moved, no watched namespace has changed, nor has any stamp been handed out
// that is not stable, so the entry holds without a look at the namespace's
// own stamp. The value is borrowed under the interpreter lock, where while
// the stamp stands the namespace still holds it; on a free-threaded build
// the entry owns it, as another thread may drop the namespace's reference
// between this thread's check and its use.
struct CachedGlobal {
    PyObject* dict;
    std::uint64_t stamp;
    PyObject* value;
    std::uint64_t epoch;
};

// Whether the namespace, at the stamp last checked, holds only exact strings
// as keys: a cached lookup must not skip the __eq__ of a colliding key that
// every uncached lookup runs.
struct KeysChecked {
    PyObject* dict;
    std::uint64_t stamp;
    bool strings_only;
};

}  // namespace

struct records::GlobalsCache {
    CachedGlobal by_name[name_count];
    KeysChecked keys;

    // Only a free-threaded build releases a thread's cache (compat::PerThread).
    void release() {
        for (CachedGlobal& cached : by_name) {
            cached.dict = nullptr;
            if constexpr (compat::threads_in_parallel) Py_CLEAR(cached.value);
        }
    }
};

LANGS_PER_THREAD compat::PerThread<records::GlobalsCache> records::globals_cache;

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

namespace {

// A lookup that the epoch alone does not answer: kept out of line, so that
// the answer from the cache costs a query no more than a few loads. The
// epoch and the stamp are read, and the namespace with them, under its
// critical section: a change another thread has announced is made before
// this thread gets it (dict_stamps.h). Without a cache (one that could not be
// made for this thread) nothing is kept.
[[gnu::noinline]] Ref lookup_uncached(Name which, records::GlobalsCache* cache) {
    PyObject* globals = records::globals.get();
    PyObject* key = name(which);
    PyObject* found = nullptr;
    PyObject* dropped = nullptr;
    int status = 0;
    Py_BEGIN_CRITICAL_SECTION(globals);
    std::uint64_t epoch = stamps::epoch();
    std::uint64_t stamp = stamps::of(globals);
    CachedGlobal* cached = cache != nullptr ? &cache->by_name[static_cast<int>(which)] : nullptr;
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
        if (status > 0 && cached != nullptr && only_string_keys_at(cache->keys, globals, stamp)) {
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
        raise_name_error(which);
    }
    return builtin;
}

}  // namespace

PyObject* cached_global(Name which) {
    records::GlobalsCache* cache = records::globals_cache.get();
    if (cache == nullptr) return nullptr;
    const CachedGlobal& cached = cache->by_name[static_cast<int>(which)];
    PyObject* globals = records::globals.get();
    if (cached.dict != globals) return nullptr;
    if constexpr (stamps::kept_by_interpreter) {
        return cached.stamp == stamps::of(globals) ? cached.value : nullptr;
    } else {
        std::uint64_t epoch = stamps::epoch();
        return epoch != 0 && cached.epoch == epoch ? cached.value : nullptr;
    }
}

Ref lookup_global(Name which) {
    if (PyObject* found = cached_global(which)) return Ref::borrow(found);
    return lookup_uncached(which, records::globals_cache.get());
}

void raise_name_error(Name which) {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name(which));
}

int bind_global(Name which, PyObject* value) {
    return PyDict_SetItem(records::globals.get(), name(which), value);
}

}  // namespace langs
