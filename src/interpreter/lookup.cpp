#include "interpreter/lookup.h"

#include <cstdint>

#include "interpreter/compat.h"
#include "interpreter/dict_stamps.h"
#include "interpreter/records.h"

namespace langs {
namespace {

// What the namespace held under one name at one stamp of it. The value is
// borrowed: while the stamp stands the namespace still holds it. The epoch
// of all stamps read before it was found or last confirmed: while it has
// not moved, no watched namespace has changed, nor has any stamp been
// handed out that is not stable, so the entry holds without a look at the
// namespace's own stamp.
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
};

LANGS_PER_THREAD records::GlobalsCache records::globals_cache;

namespace {

bool only_string_keys_at(PyObject* dict, std::uint64_t stamp) {
    KeysChecked& checked = records::globals_cache.keys;
    if (checked.dict != dict || checked.stamp != stamp) {
        checked = KeysChecked{dict, stamp, stamps::only_string_keys(dict)};
    }
    return checked.strings_only;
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
// the answer from the cache costs a query no more than a few loads.
[[gnu::noinline]] Ref lookup_uncached(Name which, CachedGlobal& cached, std::uint64_t epoch) {
    PyObject* globals = records::globals.get();
    PyObject* key = name(which);
    std::uint64_t stamp = stamps::of(globals);
    if (cached.dict == globals && cached.stamp == stamp) {
        cached.epoch = epoch;
        return Ref::borrow(cached.value);
    }
    PyObject* found = nullptr;
    int status = PyDict_GetItemRef(globals, key, &found);
    if (status > 0) {
        // Kept under the stamp read before the lookup. A lookup that changes
        // the namespace (a colliding key's __eq__) moves its stamp, and no
        // later read gives that stamp again: what such a lookup found is
        // never taken from the cache.
        if (stamps::stable && only_string_keys_at(globals, stamp)) {
            cached = CachedGlobal{globals, stamp, found, epoch};
        }
        return Ref::steal(found);
    }
    if (status < 0) {
        return Ref();
    }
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
    const CachedGlobal& cached = records::globals_cache.by_name[static_cast<int>(which)];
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
    return lookup_uncached(which, records::globals_cache.by_name[static_cast<int>(which)],
                           stamps::epoch());
}

void raise_name_error(Name which) {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name(which));
}

int bind_global(Name which, PyObject* value) {
    return PyDict_SetItem(records::globals.get(), name(which), value);
}

}  // namespace langs
