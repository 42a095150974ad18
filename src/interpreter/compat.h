// The C API as it differs between the CPython versions the module builds for:
// one spelling for each call whose name or form changed. What else differs
// has a header of its own: internals.h (fields of the interpreter's private
// structures), dict_stamps.h (the namespace stamps) and stdlib_versions.h
// (how the standard library's functions behave). The rest of the module
// calls these and never tests PY_VERSION_HEX itself.
#pragma once

#include "interpreter/internals.h"
#include "interpreter/python.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <type_traits>

// PyInit_langs's declaration. From 3.9 on PyMODINIT_FUNC exports the
// symbol; 3.8's C++ form is only `extern "C" PyObject*`, which a build with
// hidden visibility would keep out of the shared library's symbol table.
#if PY_VERSION_HEX >= 0x03090000
#define LANGS_MODINIT_FUNC PyMODINIT_FUNC
#else
#define LANGS_MODINIT_FUNC extern "C" __attribute__((visibility("default"))) PyObject*
#endif

// Py_NewRef and Py_XNewRef arrived in 3.10; the module spells ownership with
// them on every version.
#if PY_VERSION_HEX < 0x030A0000
inline PyObject* Py_NewRef(PyObject* object) {
    Py_INCREF(object);
    return object;
}
inline PyObject* Py_XNewRef(PyObject* object) {
    Py_XINCREF(object);
    return object;
}
#endif

// ---- threads ----------------------------------------------------------------
// A free-threaded build (3.13 on, configure --disable-gil) runs threads in
// parallel; every other build serialises them on the interpreter lock. What
// the module keeps guards itself by its own rule (records.h); on builds with
// the lock the guards below are nothing.

// PyDict_GetItemRef arrived in 3.13: the value as a new reference, taken
// before another thread can remove it and free it. 1 found, 0 not, -1 with
// the error set.
#if PY_VERSION_HEX < 0x030D0000
inline int PyDict_GetItemRef(PyObject* dict, PyObject* key, PyObject** result) {
    *result = Py_XNewRef(PyDict_GetItemWithError(dict, key));
    if (*result != nullptr) return 1;
    return PyErr_Occurred() ? -1 : 0;
}
#endif

// PyList_GetItemRef arrived in 3.13: the item as a new reference, or null
// with IndexError set when the index is out of range.
#if PY_VERSION_HEX < 0x030D0000
inline PyObject* PyList_GetItemRef(PyObject* list, Py_ssize_t index) {
    return Py_XNewRef(PyList_GetItem(list, index));
}
#endif

// PyUnstable_Object_EnableDeferredRefcount arrived in 3.14: other threads
// take references to the object without writing its shared count, as they do
// to the interpreter's own functions, modules and code. 1 when enabled, 0
// when the runtime ignores it, as builds with the interpreter lock always
// do; it cannot fail. On the free-threaded 3.13 the interpreter's own setter
// is not exported, and internals.h does what it does.
#if PY_VERSION_HEX < 0x030E0000
inline int PyUnstable_Object_EnableDeferredRefcount(PyObject* object) {
    return langs::internals::enable_deferred_refcount(object);
}
#endif

// The critical sections of one object arrived in 3.13, where a build with the
// lock defines them as nothing; before, the lock is all there is.
#ifndef Py_BEGIN_CRITICAL_SECTION
#define Py_BEGIN_CRITICAL_SECTION(object) {
#define Py_END_CRITICAL_SECTION() }
#endif

// What each thread keeps for itself on a free-threaded build; one for the
// process, under the interpreter lock, on the others.
#ifdef Py_GIL_DISABLED
#define LANGS_PER_THREAD thread_local
#else
#define LANGS_PER_THREAD
#endif

// Py_mod_gil arrived in 3.13: the module declares that it runs without the
// interpreter lock, so that importing it leaves a free-threaded interpreter
// without one. The slot's entry, or nothing before 3.13.
#ifdef Py_mod_gil
#define LANGS_GIL_SLOT {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#else
#define LANGS_GIL_SLOT
#endif

namespace langs::compat {

// Whether threads run Python code at the same time: free-threaded builds.
#ifdef Py_GIL_DISABLED
inline constexpr bool threads_in_parallel = true;
#else
inline constexpr bool threads_in_parallel = false;
#endif

// Guards what every thread shares: PyMutex (3.13 on) on a free-threaded
// build, where a thread that waits for it lets the interpreter stop the
// world; nothing where the interpreter lock guards it already.
#ifdef Py_GIL_DISABLED
class Mutex {
public:
    void lock() { PyMutex_Lock(&mutex_); }
    void unlock() { PyMutex_Unlock(&mutex_); }

private:
    PyMutex mutex_ = {};
};
#else
class Mutex {
public:
    void lock() {}
    void unlock() {}
};
#endif

// A cache of one thread's own, declared LANGS_PER_THREAD. `Cache` is
// default-constructible and has release(), which drops the references it
// holds. On a free-threaded build it lives as long as the thread state that
// made it: a capsule in the state's dictionary owns it, and the state's end
// (PyThreadState_Clear) releases what it holds, so that a host that starts
// many threads pins nothing of theirs. The thread's slot keeps only the
// cache's address and the id of its state, which the interpreter never hands
// out twice (a state's address may be reused); a slot whose id is not the
// running state's is never read through. Under the interpreter lock it is
// one cache for the process, as the other records are, and never released.
#ifdef Py_GIL_DISABLED
template <class Cache>
class PerThread {
public:
    // This thread's cache, made at its first use; null, with no error set,
    // when it cannot be made (no memory), and the caller then keeps nothing.
    // An exception being raised is kept as it is.
    Cache* get() {
        std::uint64_t state = PyThreadState_GetID(PyThreadState_Get());
        if (cache_ != nullptr && state_ == state) return cache_;
        PyObject* raised = PyErr_GetRaisedException();
        Cache* made = make(state);
        PyErr_SetRaisedException(raised);
        return made;
    }
    // What get() returned earlier in the same call of the module.
    Cache& made() { return *cache_; }

private:
    struct Owned {
        Cache cache;
        PerThread* slot;
        std::thread::id thread;
    };
    static constexpr const char* capsule_name = "langs per-thread cache";

    Cache* make(std::uint64_t state) {
        PyObject* states_dict = PyThreadState_GetDict();  // borrowed; null when none
        if (states_dict == nullptr) return nullptr;
        // The interpreter's allocator, not operator new: the sized delete
        // that pairs with it is newer than the oldest C++ runtime a wheel
        // allows. The cache's members are trivially destructible.
        void* memory = PyMem_RawMalloc(sizeof(Owned));
        if (memory == nullptr) return nullptr;
        Owned* owned = new (memory) Owned{Cache(), this, std::this_thread::get_id()};
        PyObject* capsule = PyCapsule_New(owned, capsule_name, destroy);
        if (capsule == nullptr) {
            PyMem_RawFree(owned);
            PyErr_Clear();
            return nullptr;
        }
        // Keyed by the slot's address: one entry for each kind of cache.
        PyObject* key = PyLong_FromVoidPtr(this);
        int stored = key != nullptr ? PyDict_SetItem(states_dict, key, capsule) : -1;
        Py_XDECREF(key);
        Py_DECREF(capsule);  // the state's dictionary holds it, or it is gone
        if (stored < 0) {
            PyErr_Clear();
            return nullptr;
        }
        state_ = state;
        cache_ = &owned->cache;
        return cache_;
    }

    // Run when the thread state ends, by its own thread or, for a state that
    // another ends (the interpreter's end), by that one: only the owning
    // thread's slot is its own to clear. The slot is cleared first, as what
    // the release drops may run code that uses the module again.
    static void destroy(PyObject* capsule) {
        static_assert(std::is_trivially_destructible<Owned>::value, "freed without a destructor");
        auto* owned = static_cast<Owned*>(PyCapsule_GetPointer(capsule, capsule_name));
        if (owned == nullptr) {
            PyErr_Clear();
            return;
        }
        if (owned->thread == std::this_thread::get_id() && owned->slot->cache_ == &owned->cache) {
            owned->slot->cache_ = nullptr;
            owned->slot->state_ = 0;
        }
        owned->cache.release();
        PyMem_RawFree(owned);
    }

    Cache* cache_ = nullptr;
    std::uint64_t state_ = 0;
};
#else
template <class Cache>
class PerThread {
public:
    Cache* get() { return &cache_; }
    Cache& made() { return cache_; }

private:
    Cache cache_;
};
#endif

// A word that threads read and write at once on a free-threaded build: an
// atomic there (acquire loads, release stores), a plain value where the
// interpreter lock orders every access.
#ifdef Py_GIL_DISABLED
template <class T>
class Shared {
public:
    constexpr Shared(T value) : value_(value) {}
    T load() const { return value_.load(std::memory_order_acquire); }
    void store(T value) { value_.store(value, std::memory_order_release); }
    // Adds one and returns the sum: every caller gets a value of its own.
    T increment() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Sets `desired` if the word still holds `expected`; whether it did.
    bool replace(T expected, T desired) {
        return value_.compare_exchange_strong(expected, desired);
    }

private:
    std::atomic<T> value_;
};
#else
template <class T>
class Shared {
public:
    constexpr Shared(T value) : value_(value) {}
    T load() const { return value_; }
    void store(T value) { value_ = value; }
    T increment() { return ++value_; }
    bool replace(T expected, T desired) {
        if (value_ != expected) return false;
        value_ = desired;
        return true;
    }

private:
    T value_;
};
#endif

// Holds a Mutex for as long as it lives.
class Locked {
public:
    explicit Locked(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() { mutex_.unlock(); }

private:
    Mutex& mutex_;
};

// ---- calls ------------------------------------------------------------------

// The type flag that makes the interpreter honour tp_vectorcall_offset.
#if PY_VERSION_HEX >= 0x03090000
inline constexpr unsigned long vectorcall_flag = Py_TPFLAGS_HAVE_VECTORCALL;
#else
inline constexpr unsigned long vectorcall_flag = _Py_TPFLAGS_HAVE_VECTORCALL;
#endif

inline PyObject* vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                            PyObject* kwnames) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_Vectorcall(callable, args, nargsf, kwnames);
#else
    return _PyObject_Vectorcall(callable, args, nargsf, kwnames);
#endif
}

inline std::int64_t current_interpreter_id() {
#if PY_VERSION_HEX >= 0x03090000
    return PyInterpreterState_GetID(PyThreadState_GetInterpreter(PyThreadState_Get()));
#else
    return PyInterpreterState_GetID(PyThreadState_Get()->interp);
#endif
}

// object.name(), for a method that takes no arguments.
inline PyObject* call_method_noargs(PyObject* object, PyObject* name) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_CallMethodNoArgs(object, name);
#else
    return PyObject_CallMethodObjArgs(object, name, nullptr);
#endif
}

// How a with-statement finds its manager's methods, and its error when the
// type lacks one: up to 3.10 __enter__ first, AttributeError naming the
// method; 3.11 to 3.13 __enter__ first, TypeError naming the type, and the
// method only when __exit__ is missed; from 3.14 on __exit__ first, the
// missed method always named, with a hint at `async with` when the type has
// __aenter__ and __aexit__.
enum class WithLookup { enter_first_attribute_error, enter_first_type_error, exit_first_named };
inline constexpr WithLookup with_lookup =
    PY_VERSION_HEX >= 0x030E0000   ? WithLookup::exit_first_named
    : PY_VERSION_HEX >= 0x030B0000 ? WithLookup::enter_first_type_error
                                   : WithLookup::enter_first_attribute_error;

// Code objects have an exception table from 3.11 on.
inline constexpr bool code_has_exception_table = PY_VERSION_HEX >= 0x030B0000;

// ---- the raised exception ---------------------------------------------------

// The exception being raised, as (type, value, traceback), owned by whoever
// holds it. 3.12 keeps only the (always normalised) value and deprecates the
// triple interface, so there the triple is derived from the value.
struct RaisedParts {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
};

// Takes the raised exception off the thread; the parts are null when none is.
inline RaisedParts fetch_raised() {
    RaisedParts parts;
#if PY_VERSION_HEX >= 0x030C0000
    parts.value = PyErr_GetRaisedException();
    if (parts.value != nullptr) {
        parts.type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(parts.value)));
        parts.traceback = PyException_GetTraceback(parts.value);
    }
#else
    PyErr_Fetch(&parts.type, &parts.value, &parts.traceback);
#endif
    return parts;
}

// Makes the value an instance of the type, with the traceback stored on it,
// as an except clause sees it.
inline void normalize_raised(RaisedParts& parts) {
#if PY_VERSION_HEX >= 0x030C0000
    (void)parts;  // already so
#else
    PyErr_NormalizeException(&parts.type, &parts.value, &parts.traceback);
    if (parts.traceback != nullptr && parts.value != nullptr) {
        PyException_SetTraceback(parts.value, parts.traceback);
    }
#endif
}

// Raises the parts again, taking over their references.
inline void restore_raised(RaisedParts& parts) {
#if PY_VERSION_HEX >= 0x030C0000
    if (parts.value != nullptr) {
        // The traceback it was taken with, whatever has been stored on it since.
        PyException_SetTraceback(parts.value,
                                 parts.traceback != nullptr ? parts.traceback : Py_None);
    }
    Py_XDECREF(parts.type);
    Py_XDECREF(parts.traceback);
    PyErr_SetRaisedException(parts.value);
#else
    PyErr_Restore(parts.type, parts.value, parts.traceback);
#endif
    parts = RaisedParts();
}

// ---- code objects and frames ------------------------------------------------

// A code object that is never executed: it only names a file, a function and
// a first line, with no bytecode and an empty line table.
inline PyCodeObject* new_code(int nlocals, int flags, PyObject* empty_bytes, PyObject* empty_tuple,
                              PyObject* varnames, PyObject* filename, PyObject* name,
                              int first_line) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyUnstable_Code_New(0, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple,
                               varnames, empty_tuple, empty_tuple, filename, name, name, first_line,
                               empty_bytes, empty_bytes);
#elif PY_VERSION_HEX >= 0x030B0000
    return PyCode_New(0, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple, varnames,
                      empty_tuple, empty_tuple, filename, name, name, first_line, empty_bytes,
                      empty_bytes);
#else
    return PyCode_New(0, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple, varnames,
                      empty_tuple, empty_tuple, filename, name, first_line, empty_bytes);
#endif
}

// The code object behind a traceback entry: it names the file, the function
// and, as its first line, the line the entry reports.
inline PyCodeObject* new_entry_code(PyObject* empty_bytes, PyObject* empty_tuple,
                                    PyObject* filename, PyObject* name, int line) {
#if PY_VERSION_HEX >= 0x030B0000
    // A frame of an empty code object reports no line here: the interpreter
    // reads the line off the line table at the frame's first instruction.
    // PyCode_NewEmpty gives code whose every instruction is on its first line.
    (void)empty_bytes;
    (void)empty_tuple;
    const char* file_text = PyUnicode_AsUTF8(filename);
    const char* name_text = file_text ? PyUnicode_AsUTF8(name) : nullptr;
    return name_text ? PyCode_NewEmpty(file_text, name_text, line) : nullptr;
#else
    return new_code(0, 0, empty_bytes, empty_tuple, empty_tuple, filename, name, line);
#endif
}

// ---- the interpreter's end ------------------------------------------------

// Whether the interpreter is being finalized: 3.12's _Py_IsFinalizing, from
// 3.13 on Py_IsFinalizing. Asked only where dictionary watchers exist.
inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#elif PY_VERSION_HEX >= 0x030C0000
    return _Py_IsFinalizing() != 0;
#else
    return false;
#endif
}

}  // namespace langs::compat
