// Global-name lookup: the module namespace first, then the built-ins, else
// NameError. Every read of a global by the module's functions goes through
// it, with a cache of the names of one table, which the layer that owns
// those names keeps as its record.
#pragma once

#include "interpreter/compat.h"
#include "interpreter/dict_stamps.h"
#include "interpreter/names.h"
#include "interpreter/records.h"
#include "interpreter/ref.h"

#include <cstdint>

namespace langs {

// Records `globals` as the module namespace, in place of any earlier one, and
// watches it so that lookups in it can be cached.
void enter_namespace(PyObject* globals);
// The namespaces it keeps watched at once: the module's own.
inline constexpr int namespaces_watched = 1;

// Stops watching the recorded namespace: its module is gone. It stays
// recorded, and lookups in it go on, uncached.
void leave_namespace();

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

// One thread's cache of the globals named in the table `Names`, one entry
// for each name, kept in a compat::PerThread record.
template <class Names>
struct GlobalsCache {
    CachedGlobal by_name[NameTable<Names>::count];
    KeysChecked keys;

    // Only a free-threaded build releases a thread's cache (compat::PerThread).
    void release() {
        for (CachedGlobal& cached : by_name) {
            cached.dict = nullptr;
            if constexpr (compat::threads_in_parallel) Py_CLEAR(cached.value);
        }
    }
};

template <class Names>
using GlobalsCaches = compat::PerThread<GlobalsCache<Names>>;

// What `cached` holds for the namespace now, borrowed, when that needs no
// look at the namespace; null otherwise.
inline PyObject* cached_value(const CachedGlobal& cached) {
    PyObject* globals = records::globals.get();
    if (cached.dict != globals) return nullptr;
    if constexpr (stamps::kept_by_interpreter) {
        return cached.stamp == stamps::of(globals) ? cached.value : nullptr;
    } else {
        std::uint64_t epoch = stamps::epoch();
        return epoch != 0 && cached.epoch == epoch ? cached.value : nullptr;
    }
}

// The lookup of `key` that the cache did not answer, kept in `cached` (with
// `keys`) where it may be; both null without a cache (one that could not be
// made for this thread). A new reference, or null with the interpreter's
// error set.
Ref lookup_uncached(PyObject* key, CachedGlobal* cached, KeysChecked* keys);

// What lookup_global(which) would give, borrowed, when the cache answers it
// without a look at the namespace; null otherwise, with no error set. It
// stays valid only until code runs that may change the namespace.
template <class Names>
PyObject* cached_global(GlobalsCaches<Names>& caches, Names which) {
    GlobalsCache<Names>* cache = caches.get();
    return cache != nullptr ? cached_value(cache->by_name[static_cast<int>(which)]) : nullptr;
}

// A lookup that the cache does not answer without a look at the namespace:
// kept out of line, so that the answer from the cache costs a query no more
// than a few loads.
template <class Names>
[[gnu::noinline]] Ref lookup_missed(GlobalsCaches<Names>& caches, Names which) {
    GlobalsCache<Names>* cache = caches.get();
    if (cache == nullptr) return lookup_uncached(name(which), nullptr, nullptr);
    return lookup_uncached(name(which), &cache->by_name[static_cast<int>(which)], &cache->keys);
}

// A new reference, or null with the interpreter's error set. The cache
// answers all but the first lookup after a change of the namespace.
template <class Names>
Ref lookup_global(GlobalsCaches<Names>& caches, Names which) {
    PyObject* found = cached_global(caches, which);
    if (__builtin_expect(found != nullptr, 1)) return Ref::borrow(found);
    return lookup_missed(caches, which);
}

// Raises the NameError of a global lookup that found nothing under `key`.
void raise_name_error(PyObject* key);

template <class Names>
void raise_name_error(Names which) {
    raise_name_error(name(which));
}

// A plain store into the module namespace; -1 with the error set.
template <class Names>
int bind_global(Names which, PyObject* value) {
    return PyDict_SetItem(records::globals.get(), name(which), value);
}

}  // namespace langs
