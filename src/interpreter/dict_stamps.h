// Stamps of dictionaries' contents: a stamp changes whenever the dictionary
// does, and no two dictionaries share one, so (dictionary, stamp) names one
// state of one dictionary and what was read from it in that state may be
// kept. Only watched dictionaries have stable stamps; every read of an
// unwatched one gives a new stamp, so nothing keyed on it is ever reused.
#pragma once

#include "interpreter/compat.h"
#include "interpreter/internals.h"
#include "interpreter/python.h"
#include "interpreter/records.h"

#include <cstdint>

namespace langs {

// Whether every key of `dict` is an exact string. Only then is a lookup in
// it free of side effects: a key of another type whose hash collides with
// the name's has its __eq__ run.
// The walk holds the dictionary's critical section: another thread's change
// waits for it, as the interpreter's own walks of a dictionary do.
inline bool has_only_string_keys(PyObject* dict) {
    bool strings_only = true;
    Py_BEGIN_CRITICAL_SECTION(dict);
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) {
            strings_only = false;
            break;
        }
    }
    Py_END_CRITICAL_SECTION();
    return strings_only;
}

#ifdef Py_GIL_DISABLED
// Without the interpreter lock a watcher runs in whichever thread changes
// the dictionary, while others read: no stamp is kept stable, and every read
// gives a new one, from a counter of the reading thread's own (whose caches
// alone compare them), so nothing keyed on a stamp is ever reused. The
// lookups then go to the namespaces every time, which a free-threaded
// dictionary answers without a lock.
struct records::NamespaceStamps {
    std::uint64_t last_stamp = 0;
};

namespace stamps {

inline constexpr bool kept_by_interpreter = false;
inline constexpr bool stable = false;

inline bool only_string_keys(PyObject* dict) { return has_only_string_keys(dict); }

inline bool watch(PyObject*) { return true; }
inline void unwatch(PyObject*) {}
inline void release_watcher() {}
inline std::uint64_t of(PyObject*) { return ++records::namespace_stamps.last_stamp; }
inline std::uint64_t epoch() { return 0; }

}  // namespace stamps
#elif PY_VERSION_HEX >= 0x030C0000
// 3.12 deprecates, and 3.14 removes, the dictionary's own version tag. A
// dictionary watcher keeps the stamps instead. The interpreter calls it
// before a change is made, and any other watcher called after it may run
// code that reads the dictionary in its old state meanwhile; so a stamp is
// stable again only once the change it announced can be seen made.
namespace stamps::detail {

inline constexpr int capacity = 8;

// The change announced last that was not yet seen made, if any: `key` is to
// hold `value`, or to be gone when `value` is null; with no key, the whole
// dictionary is to have `size` items. Keys and values are owned, so that a
// freed object's address reused by another cannot pass for it. Changes
// announced while it is unmade are made inside its announcement, before it:
// once it is made, so are they.
struct Change {
    bool pending = false;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t size = 0;  // -1: a change that cannot be seen made

    // A change that cannot be seen made (a key that is not an exact string,
    // whose lookup could run code) holds nothing and is never taken for
    // made; the next announcement replaces it, as it replaces any change
    // that cannot be told made while the dictionary may hold such a key
    // (Watched::strings_only), so that nothing is held for good. Such a
    // change touches no exact-string key, and while such a key may be in
    // the dictionary nothing is cached until a walk of the keys finds none;
    // a replaced change could still be unmade only if the next was
    // announced inside its announcement, a change that watchers must not
    // make.
    bool decidable() const { return key != nullptr || size >= 0; }

    void forget() {
        pending = false;
        size = 0;
        Py_CLEAR(key);
        Py_CLEAR(value);
    }
};

struct Watched {
    PyObject* dict = nullptr;  // borrowed: whoever watches it keeps it alive
    std::uint64_t stamp = 0;
    Change change;
    // The dictionary holds only exact strings as keys and no other key is
    // announced: set by a walk of its keys made with no change pending (or
    // the pending one seen made), cleared by the announcement of a key of
    // another kind or of a copy of another dictionary, until a reader walks
    // the keys again. The watcher looks a key up only while it is set and
    // never walks them itself, as the interpreter clears a namespace at
    // shutdown one item at a time: a walk there would cost the square of
    // its size.
    bool strings_only = false;
};

}  // namespace stamps::detail

// The watcher and what it watches, kept with the other records.
struct records::NamespaceStamps {
    stamps::detail::Watched watched[stamps::detail::capacity];
    std::uint64_t last_stamp = 0;
    int watcher = -1;  // the watcher's id in the interpreter, -1 when none
};

namespace stamps {

// Whether the interpreter keeps every dictionary's stamp itself, so that
// reading one is a load (up to 3.11); from 3.12 on of() asks the watcher's
// table, and epoch() is the cheaper question.
inline constexpr bool kept_by_interpreter = false;
// Whether a dictionary's stamp can hold from one read to the next, so that
// what was read under it is worth keeping.
inline constexpr bool stable = true;

namespace detail {

using records::namespace_stamps;

inline Watched* find(PyObject* dict) {
    for (Watched& tracked : namespace_stamps.watched) {
        if (tracked.dict == dict) return &tracked;
    }
    return nullptr;
}

// Whether the pending change can be seen made in the watched dictionary: 1
// made, 0 not yet, -1 when that cannot be told. Only an exact string is
// looked up, in a dictionary of exact strings: nothing else's __eq__ runs,
// and the lookup cannot fail. `strings_only` is what is known of the keys.
inline int seen_made(const Watched& tracked, bool strings_only) {
    const Change& change = tracked.change;
    if (!change.decidable()) return -1;
    if (change.key == nullptr) return PyDict_GET_SIZE(tracked.dict) == change.size;
    if (!strings_only) return -1;
    return PyDict_GetItemWithError(tracked.dict, change.key) == change.value;
}

// Stops watching the dictionary: the stamps move, and nothing kept under
// them holds any more.
inline void stop_watching(Watched& tracked) {
    ++namespace_stamps.last_stamp;
    tracked.change.forget();
    if (PyDict_Unwatch(namespace_stamps.watcher, tracked.dict) < 0) PyErr_Clear();
    tracked.dict = nullptr;
}

// The watcher. It does the same few steps for every notification, whatever
// the size of the dictionary: it never walks the keys, and a pending change
// that cannot be told made, while keys of another kind may be in the
// dictionary, is replaced as Change says.
inline int on_change(PyDict_WatchEvent event, PyObject* dict, PyObject* key, PyObject* value) {
    Watched* tracked = find(dict);
    if (tracked == nullptr) return 0;
    // At its end the interpreter clears every namespace one item at a time:
    // one that changes then is watched no more, so that the end costs
    // nothing that grows with the namespaces. Lookups in it go uncached.
    if (compat::interpreter_finalizing()) {
        stop_watching(*tracked);
        return 0;
    }
    tracked->stamp = ++namespace_stamps.last_stamp;
    if (event == PyDict_EVENT_DEALLOCATED) {
        tracked->change.forget();
        tracked->dict = nullptr;
        return 0;
    }
    if (tracked->change.pending && seen_made(*tracked, tracked->strings_only) == 0) return 0;
    tracked->change.forget();
    Change& change = tracked->change;
    change.pending = true;
    switch (event) {
        case PyDict_EVENT_ADDED:
        case PyDict_EVENT_MODIFIED:
        case PyDict_EVENT_DELETED:
            if (key == nullptr || !PyUnicode_CheckExact(key)) {
                // A key that is already in the dictionary is not added again:
                // only an added one can be a new key of another kind.
                if (event == PyDict_EVENT_ADDED) tracked->strings_only = false;
                change.size = -1;
                break;
            }
            change.key = Py_NewRef(key);
            change.value = Py_XNewRef(value);
            break;
        case PyDict_EVENT_CLEARED:
            change.size = 0;
            break;
        case PyDict_EVENT_CLONED:
            tracked->strings_only = false;
            change.size = PyDict_Check(key) ? PyDict_GET_SIZE(key) : -1;
            break;
        default:
            tracked->strings_only = false;
            change.size = -1;
    }
    return 0;
}

}  // namespace detail

// Gives `dict` a stable stamp until unwatch(). Returns false, with no error
// set, when the interpreter has no watcher to spare or the table is full: the
// dictionary then stays unwatched.
inline bool watch(PyObject* dict) {
    using namespace detail;
    if (find(dict) != nullptr) return true;
    Watched* tracked = find(nullptr);
    if (tracked == nullptr) return false;
    if (namespace_stamps.watcher < 0) {
        namespace_stamps.watcher = PyDict_AddWatcher(on_change);
        if (namespace_stamps.watcher < 0) {
            PyErr_Clear();
            return false;
        }
    }
    if (PyDict_Watch(namespace_stamps.watcher, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    tracked->dict = dict;
    tracked->stamp = ++namespace_stamps.last_stamp;
    tracked->strings_only = has_only_string_keys(dict);
    return true;
}

inline void unwatch(PyObject* dict) {
    using namespace detail;
    Watched* tracked = find(dict);
    if (tracked != nullptr) stop_watching(*tracked);
}

// Gives the watcher back once nothing is watched; the next watch() registers
// a new one.
inline void release_watcher() {
    using namespace detail;
    if (namespace_stamps.watcher < 0) return;
    for (const Watched& tracked : namespace_stamps.watched) {
        if (tracked.dict != nullptr) return;
    }
    if (PyDict_ClearWatcher(namespace_stamps.watcher) < 0) PyErr_Clear();
    namespace_stamps.watcher = -1;
}

// Whether every key of `dict` is an exact string, as has_only_string_keys()
// tells, without a walk of the keys while the watcher knows so.
inline bool only_string_keys(PyObject* dict) {
    using namespace detail;
    Watched* tracked = find(dict);
    if (tracked != nullptr && tracked->strings_only && !tracked->change.pending) return true;
    return has_only_string_keys(dict);
}

inline std::uint64_t of(PyObject* dict) {
    using namespace detail;
    Watched* tracked = find(dict);
    if (tracked == nullptr) return ++namespace_stamps.last_stamp;
    // A reader may walk the keys: what it finds while no change is pending,
    // or with the pending one seen made, holds until the next announcement.
    if (!tracked->change.pending && tracked->strings_only) return tracked->stamp;
    bool strings_only = tracked->strings_only || has_only_string_keys(dict);
    if (tracked->change.pending) {
        if (seen_made(*tracked, strings_only) != 1) return ++namespace_stamps.last_stamp;
        tracked->change.forget();
    }
    tracked->strings_only = strings_only;
    return tracked->stamp;
}

// A stamp of all watched dictionaries at once, which moves whenever any of
// them changes, stops being watched or gives a stamp that is not stable; 0
// where there is none, and each dictionary's own must be compared.
inline std::uint64_t epoch() { return records::namespace_stamps.last_stamp; }

}  // namespace stamps
#else
// Up to 3.11 every dictionary carries a version tag (PEP 509) that the
// interpreter changes on every change, after making it, drawn from one
// counter: every dictionary is watched already.
struct records::NamespaceStamps {};

namespace stamps {

inline constexpr bool kept_by_interpreter = true;
inline constexpr bool stable = true;

inline bool only_string_keys(PyObject* dict) { return has_only_string_keys(dict); }

inline bool watch(PyObject*) { return true; }
inline void unwatch(PyObject*) {}
inline void release_watcher() {}
inline std::uint64_t of(PyObject* dict) { return internals::dict_version(dict); }
inline std::uint64_t epoch() { return 0; }

}  // namespace stamps
#endif

}  // namespace langs
