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
// the name's has its __eq__ run. The caller holds the dictionary's critical
// section: another thread's change waits for it, as the interpreter's own
// walks of a dictionary do.
inline bool walked_only_string_keys(PyObject* dict) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
    }
    return true;
}

// The same, taking the critical section itself.
inline bool has_only_string_keys(PyObject* dict) {
    bool strings_only = true;
    Py_BEGIN_CRITICAL_SECTION(dict);
    strings_only = walked_only_string_keys(dict);
    Py_END_CRITICAL_SECTION();
    return strings_only;
}

namespace stamps {

// How many dictionaries can be watched at once. Its users hold it to the
// namespaces they watch (static_assert), as a dictionary that finds the
// table full stays unwatched, and what is read from it goes uncached.
inline constexpr int capacity = 8;

}  // namespace stamps

#if PY_VERSION_HEX >= 0x030C0000
// From 3.12 on a dictionary watcher keeps the stamps (the version tag is
// deprecated, and gone in 3.14): a stamp is stable only once the change it
// announced is seen made. Each entry is read and written under its
// dictionary's critical section, which the watcher's caller holds; finding
// one, its stamp and the epoch are compat::Shared words. Why that holds:
// docs/architecture.md.
namespace stamps::detail {

// The change announced last that was not yet seen made, if any: `key` is to
// hold `value`, or to be gone when `value` is null; with no key, the whole
// dictionary is to have `size` items. Keys and values are owned, so that a
// freed object's address reused by another cannot pass for it. Changes
// announced while it is unmade in the same thread are made inside its
// announcement, before it: once it is made, so are they. `thread` is the
// announcing thread's state, compared and never read.
struct Change {
    bool pending = false;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t size = 0;  // -1: a change that cannot be seen made
    PyThreadState* thread = nullptr;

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
        thread = nullptr;
        Py_CLEAR(key);
        Py_CLEAR(value);
    }
};

struct Watched {
    // Borrowed: whoever watches it keeps it alive.
    compat::Shared<PyObject*> dict{nullptr};
    compat::Shared<std::uint64_t> stamp{0};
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
    // Another thread announced a change while the pending one was unmade
    // (Change): which is made first cannot be told, and no stamp of the
    // dictionary is stable from then on. It stays watched, and its entry
    // kept, so that no later watch() starts it afresh while a change it was
    // not told of may still be unmade.
    bool contested = false;
};

}  // namespace stamps::detail

// The watcher and what it watches, one table for the process. watch(),
// unwatch() and release_watcher() change it one at a time, under the mutex
// (nothing where the interpreter lock is held), and each sets or clears a
// dictionary's watch with its critical section held: the interpreter writes
// that flag without a lock of its own, beside changes that hold the section.
struct records::NamespaceStamps {
    stamps::detail::Watched watched[stamps::capacity];
    compat::Shared<std::uint64_t> last_stamp{0};
    compat::Shared<int> watcher{-1};  // the watcher's id in the interpreter, -1 when none
    compat::Mutex mutex;
};

namespace stamps {

// Whether the interpreter keeps every dictionary's stamp itself, so that
// reading one is a load (up to 3.11); from 3.12 on of() asks the watcher's
// table, and epoch() is the cheaper question.
inline constexpr bool kept_by_interpreter = false;

namespace detail {

using records::namespace_stamps;

// A stamp no read has had before; it moves the epoch.
inline std::uint64_t new_stamp() { return namespace_stamps.last_stamp.increment(); }

inline Watched* find(PyObject* dict) {
    for (Watched& tracked : namespace_stamps.watched) {
        if (tracked.dict.load() == dict) return &tracked;
    }
    return nullptr;
}

// Whether the pending change can be seen made in the watched dictionary: 1
// made, 0 not yet, -1 when that cannot be told. Only an exact string is
// looked up, in a dictionary of exact strings: nothing else's __eq__ runs,
// and the lookup cannot fail. `strings_only` is what is known of the keys.
// With the dictionary's critical section held, which keeps what it finds.
inline int seen_made(const Watched& tracked, bool strings_only) {
    const Change& change = tracked.change;
    if (!change.decidable()) return -1;
    if (change.key == nullptr) return PyDict_GET_SIZE(tracked.dict.load()) == change.size;
    if (!strings_only) return -1;
    return PyDict_GetItemWithError(tracked.dict.load(), change.key) == change.value;
}

// Stops watching the dictionary, whose critical section is held: the stamps
// move, and nothing kept under them holds any more. They move again once
// the entry is gone, for a reader that read the epoch while it was there.
inline void stop_watching(Watched& tracked) {
    PyObject* dict = tracked.dict.load();
    tracked.stamp.store(new_stamp());
    tracked.change.forget();
    tracked.contested = false;
    if (PyDict_Unwatch(namespace_stamps.watcher.load(), dict) < 0) PyErr_Clear();
    tracked.dict.replace(dict, nullptr);
    new_stamp();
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
    if (Py_IsFinalizing()) {
        stop_watching(*tracked);
        return 0;
    }
    tracked->stamp.store(new_stamp());
    if (event == PyDict_EVENT_DEALLOCATED) {
        tracked->change.forget();
        tracked->contested = false;
        tracked->dict.replace(dict, nullptr);
        new_stamp();
        return 0;
    }
    if (tracked->contested) return 0;
    PyThreadState* thread = nullptr;
    if constexpr (compat::threads_in_parallel) thread = PyThreadState_Get();
    if (tracked->change.pending && seen_made(*tracked, tracked->strings_only) == 0) {
        // Announced in the announcement of the pending one, and made before
        // it. Another thread's can only come while a later watcher has let
        // the pending one's critical section go: which of the two is made
        // first cannot be told.
        if (tracked->change.thread != thread) {
            tracked->change.forget();
            tracked->contested = true;
        }
        return 0;
    }
    tracked->change.forget();
    Change& change = tracked->change;
    change.pending = true;
    change.thread = thread;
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
    compat::Locked held(namespace_stamps.mutex);
    if (find(dict) != nullptr) return true;
    Watched* tracked = find(nullptr);
    if (tracked == nullptr) return false;
    int watcher = namespace_stamps.watcher.load();
    if (watcher < 0) {
        watcher = PyDict_AddWatcher(on_change);
        if (watcher < 0) {
            PyErr_Clear();
            return false;
        }
        namespace_stamps.watcher.store(watcher);
    }
    bool watched = false;
    Py_BEGIN_CRITICAL_SECTION(dict);
    watched = PyDict_Watch(watcher, dict) == 0;
    if (watched) {
        tracked->stamp.store(new_stamp());
        tracked->strings_only = walked_only_string_keys(dict);
        tracked->dict.store(dict);
    }
    Py_END_CRITICAL_SECTION();
    if (!watched) PyErr_Clear();
    return watched;
}

inline void unwatch(PyObject* dict) {
    using namespace detail;
    compat::Locked held(namespace_stamps.mutex);
    Py_BEGIN_CRITICAL_SECTION(dict);
    Watched* tracked = find(dict);
    if (tracked != nullptr) stop_watching(*tracked);
    Py_END_CRITICAL_SECTION();
}

// Gives the watcher back once nothing is watched; the next watch() registers
// a new one.
inline void release_watcher() {
    using namespace detail;
    compat::Locked held(namespace_stamps.mutex);
    int watcher = namespace_stamps.watcher.load();
    if (watcher < 0) return;
    for (const Watched& tracked : namespace_stamps.watched) {
        if (tracked.dict.load() != nullptr) return;
    }
    if (PyDict_ClearWatcher(watcher) < 0) PyErr_Clear();
    namespace_stamps.watcher.store(-1);
}

// Whether every key of `dict`, whose critical section is held, is an exact
// string, as walked_only_string_keys() tells, without a walk of the keys
// while the watcher knows so.
inline bool only_string_keys(PyObject* dict) {
    using namespace detail;
    Watched* tracked = find(dict);
    if (tracked != nullptr && tracked->strings_only && !tracked->change.pending &&
        !tracked->contested) {
        return true;
    }
    return walked_only_string_keys(dict);
}

// The stamp of `dict`, whose critical section is held: what is read of it
// under the same section belongs to this stamp.
inline std::uint64_t of(PyObject* dict) {
    using namespace detail;
    Watched* tracked = find(dict);
    if (tracked == nullptr || tracked->contested) return new_stamp();
    // A reader may walk the keys: what it finds while no change is pending,
    // or with the pending one seen made, holds until the next announcement.
    if (!tracked->change.pending && tracked->strings_only) return tracked->stamp.load();
    bool strings_only = tracked->strings_only || walked_only_string_keys(dict);
    if (tracked->change.pending) {
        if (seen_made(*tracked, strings_only) != 1) return new_stamp();
        tracked->change.forget();
    }
    tracked->strings_only = strings_only;
    return tracked->stamp.load();
}

// A stamp of all watched dictionaries at once, which moves whenever any of
// them changes, stops being watched or gives a stamp that is not stable; 0
// where there is none, and each dictionary's own must be compared. Read
// before the stamps it vouches for.
inline std::uint64_t epoch() { return records::namespace_stamps.last_stamp.load(); }

}  // namespace stamps
#else
// Up to 3.11 every dictionary carries a version tag (PEP 509) that the
// interpreter changes on every change, after making it, drawn from one
// counter: every dictionary is watched already.
struct records::NamespaceStamps {};

namespace stamps {

inline constexpr bool kept_by_interpreter = true;

inline bool only_string_keys(PyObject* dict) { return has_only_string_keys(dict); }

inline bool watch(PyObject*) { return true; }
inline void unwatch(PyObject*) {}
inline void release_watcher() {}
inline std::uint64_t of(PyObject* dict) { return internals::dict_version(dict); }
inline std::uint64_t epoch() { return 0; }

}  // namespace stamps
#endif

}  // namespace langs
