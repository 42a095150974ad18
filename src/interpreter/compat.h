// The C API under its newest names on every version the module builds for:
// each function or macro that a later release added is defined here, under
// that name, for the releases before it, with the release that added it.
// Dropping a version deletes its backports and no call site. Besides them,
// the guards by which the module's own state is safe between threads
// (compat::Mutex, Shared, PerThread). What else differs has a header of its
// own: internals.h (the interpreter's private structures, which the
// backports here read through it too), interpreter_versions.h (how the
// interpreter behaves), dict_stamps.h (the namespace stamps) and
// stdlib_versions.h (how the standard library's functions behave). Nothing
// else tests PY_VERSION_HEX.
#pragma once

#include "interpreter/internals.h"
#include "interpreter/python.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <type_traits>

// ---- backports --------------------------------------------------------------

// PyMODINIT_FUNC exports the init function from 3.9 on; 3.8's C++ form is
// only `extern "C" PyObject*`, which a build with hidden visibility would
// keep out of the shared library's symbol table.
#if PY_VERSION_HEX < 0x03090000
#undef PyMODINIT_FUNC
#define PyMODINIT_FUNC extern "C" __attribute__((visibility("default"))) PyObject*
#endif

// Py_TPFLAGS_HAVE_VECTORCALL: 3.9, 3.8's _Py_TPFLAGS_HAVE_VECTORCALL.
#if PY_VERSION_HEX < 0x03090000
#define Py_TPFLAGS_HAVE_VECTORCALL _Py_TPFLAGS_HAVE_VECTORCALL
#endif

// PyObject_Vectorcall: 3.9, 3.8's _PyObject_Vectorcall.
#if PY_VERSION_HEX < 0x03090000
inline PyObject* PyObject_Vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                                     PyObject* kwnames) {
    return _PyObject_Vectorcall(callable, args, nargsf, kwnames);
}
#endif

// PyObject_CallMethodNoArgs and PyObject_CallMethodOneArg: 3.9. 3.8's
// PyObject_CallMethodObjArgs finds the method the same way, unbound when it
// is the type's own function, as a method call in Python does.
#if PY_VERSION_HEX < 0x03090000
inline PyObject* PyObject_CallMethodNoArgs(PyObject* self, PyObject* name) {
    return PyObject_CallMethodObjArgs(self, name, nullptr);
}
inline PyObject* PyObject_CallMethodOneArg(PyObject* self, PyObject* name, PyObject* arg) {
    return PyObject_CallMethodObjArgs(self, name, arg, nullptr);
}
#endif

// PyInterpreterState_Get: 3.9, 3.8's _PyInterpreterState_Get.
#if PY_VERSION_HEX < 0x03090000
inline PyInterpreterState* PyInterpreterState_Get() { return _PyInterpreterState_Get(); }
#endif

// PyFrame_GetCode: 3.9; on 3.8 the frame's f_code.
#if PY_VERSION_HEX < 0x03090000
inline PyCodeObject* PyFrame_GetCode(PyFrameObject* frame) {
    PyCodeObject* code = langs::internals::frame_code(frame);
    Py_INCREF(code);
    return code;
}
#endif

// Py_NewRef and Py_XNewRef: 3.10.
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

// PyUnstable_Code_New: 3.12, PyCode_New's new name. 3.11's PyCode_New takes
// the same arguments; 3.8 to 3.10's has no qualified name and no exception
// table, and takes the line table in its place.
#if PY_VERSION_HEX < 0x030C0000
inline PyCodeObject* PyUnstable_Code_New(int argcount, int kwonlyargcount, int nlocals,
                                         int stacksize, int flags, PyObject* code, PyObject* consts,
                                         PyObject* names, PyObject* varnames, PyObject* freevars,
                                         PyObject* cellvars, PyObject* filename, PyObject* name,
                                         PyObject* qualname, int firstlineno, PyObject* linetable,
                                         PyObject* exceptiontable) {
#if PY_VERSION_HEX >= 0x030B0000
    return PyCode_New(argcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
                      varnames, freevars, cellvars, filename, name, qualname, firstlineno,
                      linetable, exceptiontable);
#else
    (void)qualname;
    (void)exceptiontable;
    return PyCode_New(argcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
                      varnames, freevars, cellvars, filename, name, firstlineno, linetable);
#endif
}
#endif

// PyErr_GetRaisedException and PyErr_SetRaisedException: 3.12, where the
// raised exception is always normalised and carries its traceback. Before,
// the (type, value, traceback) triple is normalised as it is taken, the
// traceback stored on the value, and raised again from the value.
#if PY_VERSION_HEX < 0x030C0000
inline PyObject* PyErr_GetRaisedException() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
}
inline void PyErr_SetRaisedException(PyObject* exception) {
    PyObject* type = nullptr;
    PyObject* traceback = nullptr;
    if (exception != nullptr) {
        type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception)));
        traceback = PyException_GetTraceback(exception);
    }
    PyErr_Restore(type, exception, traceback);
}
#endif

// Py_IsFinalizing: 3.13, _Py_IsFinalizing before.
#if PY_VERSION_HEX < 0x030D0000
inline int Py_IsFinalizing() { return _Py_IsFinalizing(); }
#endif

// PyDict_GetItemRef: 3.13. The value as a new reference, taken before
// another thread can remove it and free it: 1 found, 0 not, -1 with the
// error set.
#if PY_VERSION_HEX < 0x030D0000
inline int PyDict_GetItemRef(PyObject* dict, PyObject* key, PyObject** result) {
    *result = Py_XNewRef(PyDict_GetItemWithError(dict, key));
    if (*result != nullptr) return 1;
    return PyErr_Occurred() ? -1 : 0;
}
#endif

// PyList_GetItemRef: 3.13. The item as a new reference, or null with
// IndexError set when the index is out of range.
#if PY_VERSION_HEX < 0x030D0000
inline PyObject* PyList_GetItemRef(PyObject* list, Py_ssize_t index) {
    return Py_XNewRef(PyList_GetItem(list, index));
}
#endif

// PyUnstable_Object_EnableDeferredRefcount: 3.14. Other threads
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

// Py_BEGIN_CRITICAL_SECTION and Py_END_CRITICAL_SECTION: 3.13, where a
// build with the interpreter lock defines them as nothing; before, the lock
// is all there is.
#if PY_VERSION_HEX < 0x030D0000
#define Py_BEGIN_CRITICAL_SECTION(object) {
#define Py_END_CRITICAL_SECTION() }
#endif

// ---- threads ----------------------------------------------------------------
// A free-threaded build (3.13 on, configure --disable-gil) runs threads in
// parallel; every other build serialises them on the interpreter lock. What
// the module keeps guards itself by its own rule (records.h); on builds with
// the lock the guards below are nothing.

// What each thread keeps for itself on a free-threaded build; one for the
// process, under the interpreter lock, on the others.
#ifdef Py_GIL_DISABLED
#define LANGS_PER_THREAD thread_local
#else
#define LANGS_PER_THREAD
#endif

// Py_mod_gil (3.13): the module declares that it runs without the
// interpreter lock, so that importing it leaves a free-threaded interpreter
// without one. The slot's entry, or nothing before 3.13, which knows no such
// slot.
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

}  // namespace langs::compat
