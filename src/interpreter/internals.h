// Reads and writes of the interpreter's private structures, one place for
// all. A field used here has the meaning said on every version the module
// builds for, unless its comment names the versions it touches and what
// stands in for it where it is gone; so a release that keeps them all
// changes nothing here. Nothing else in the module reaches past the C API's
// functions and public macros.
#pragma once

#include "interpreter/python.h"

#if PY_VERSION_HEX < 0x030C0000
// PyMemberDef, whose name member_name() reads; Python.h declares it itself
// from 3.12 on.
#include <structmember.h>
#endif

#include <cstddef>
#include <cstdint>

namespace langs::internals {

// A type's attribute as the interpreter's own special-method lookup finds
// it: on the type and its bases, no instance dictionary, no __getattr__,
// nothing run. A new reference, or null with no error set. From 3.13 on
// _PyType_LookupRef, which takes it before another thread (free-threaded
// builds) can replace it on the type and free it, as the interpreter's own
// lookups do; before, _PyType_Lookup's borrowed result, which the
// interpreter lock keeps alive until it is taken.
inline PyObject* type_lookup(PyTypeObject* type, PyObject* name) {
#if PY_VERSION_HEX >= 0x030D0000
    return _PyType_LookupRef(type, name);
#else
    PyObject* found = _PyType_Lookup(type, name);
    Py_XINCREF(found);
    return found;
#endif
}

// The file a Python function's code was compiled from: the code object's
// co_filename; borrowed.
inline PyObject* function_file(PyObject* function) {
    return reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(function))->co_filename;
}

// The built-in function header (PyCFunctionObject): the method def it
// was made from (m_ml), the object handed to the method def's function
// (m_self), __module__ (m_module), the weak-reference list (m_weakreflist)
// and the vectorcall function. Read here of any built-in function; made and
// kept here for an object of the module's own type that begins with such a
// header (function_type.h), whose fields it owns by its own rules.
inline const PyMethodDef* c_function_method_def(PyObject* function) {
    return reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
}
inline PyMethodDef* method_def_of(PyCFunctionObject& head) { return head.m_ml; }
inline PyObject*& module_of(PyCFunctionObject& head) { return head.m_module; }
inline bool has_weak_references(const PyCFunctionObject& head) {
    return head.m_weakreflist != nullptr;
}
inline void make_c_function_head(PyCFunctionObject& head, PyMethodDef* method_def, PyObject* self,
                                 PyObject* module, vectorcallfunc vectorcall) {
    head.m_ml = method_def;
    head.m_self = self;  // not counted: the object itself
    head.m_module = module;
    head.m_weakreflist = nullptr;
    head.vectorcall = vectorcall;
}
inline constexpr std::size_t c_function_vectorcall_offset = offsetof(PyCFunctionObject, vectorcall);
inline constexpr std::size_t c_function_weaklist_offset =
    offsetof(PyCFunctionObject, m_weakreflist);

// The trace and profile functions of the thread state, c_tracefunc and
// c_profilefunc: a debugger, a profiler or coverage is watching the calls
// made in this thread.
inline bool tracing_active() {
    PyThreadState* thread = PyThreadState_Get();
    return thread->c_tracefunc != nullptr || thread->c_profilefunc != nullptr;
}

// Whether another thread has raised an exception in this one
// (PyThreadState_SetAsyncExc) that is still to be raised: the thread state's
// async_exc. Read while holding the interpreter lock, under which it is
// set; without one (free-threaded 3.13 on) the setter exchanges it
// atomically, and so it is read.
#ifdef Py_GIL_DISABLED
inline bool async_exception_pending() {
    return _Py_atomic_load_ptr_relaxed(&PyThreadState_Get()->async_exc) != nullptr;
}
#else
inline bool async_exception_pending() { return PyThreadState_Get()->async_exc != nullptr; }
#endif

// Where the interpreter's loop would take that exception, it first merges
// the reference counts that other threads gave up on this thread's objects
// (free-threaded builds): a weak reference's callback run there meets the
// exception first and loses it to the unraisable hook, and the more so the
// longer the work between two checks. There the exception is taken as the
// loop takes it, by exchanging async_exc for null (the loop then finds its
// request with nothing behind it and clears it), before anything else runs.
// Elsewhere (null, nothing taken) the loop itself raises it.
#ifdef Py_GIL_DISABLED
inline PyObject* take_async_exception() {
    return static_cast<PyObject*>(
        _Py_atomic_exchange_ptr(&PyThreadState_Get()->async_exc, nullptr));
}
#else
inline PyObject* take_async_exception() { return nullptr; }
#endif

// The recursion counters of the thread state: recursion_depth (3.8 to
// 3.10), recursion_remaining (3.11), c_recursion_remaining (3.12, 3.13);
// none is read from 3.14 on, where the exported check serves.
// Py_EnterRecursiveCall and Py_LeaveRecursiveCall, around every call of the
// module's functions. The exported pair fetches the thread state in each
// half (3.8's macros once for every field they touch), which costs a query
// about as much as its own work. Where the depth is a plain counter in the
// thread state (3.8, 3.11 to 3.13) the guard keeps it inline with one fetch,
// as the interpreter's own built-ins do, and leaves the check and its error
// to the interpreter whenever the count runs out.
#if PY_VERSION_HEX < 0x03090000
class RecursionGuard {
public:
    // False, with RecursionError set, when the call would go too deep.
    bool enter(const char* where) {
        thread_ = PyThreadState_Get();
        return ++thread_->recursion_depth <= _Py_CheckRecursionLimit ||
               _Py_CheckRecursiveCall(where) == 0;
    }
    void leave() {
        if (--thread_->recursion_depth <
            _Py_RecursionLimitLowerWaterMark(_Py_CheckRecursionLimit)) {
            thread_->overflowed = 0;
        }
    }

private:
    PyThreadState* thread_ = nullptr;
};
#elif PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000
class RecursionGuard {
public:
    bool enter(const char* where) {
        thread_ = PyThreadState_Get();
        if (calls_left() > 0) {
            --calls_left();
            return true;
        }
        return Py_EnterRecursiveCall(where) == 0;
    }
    void leave() { ++calls_left(); }

private:
    int& calls_left() {
#if PY_VERSION_HEX >= 0x030C0000
        return thread_->c_recursion_remaining;
#else
        return thread_->recursion_remaining;
#endif
    }

    PyThreadState* thread_ = nullptr;
};
#elif PY_VERSION_HEX >= 0x030E0000
// 3.14 measures the stack itself: the exported check compares the stack
// pointer with the thread's limit, and leaving counts nothing, as the
// interpreter's own Py_LeaveRecursiveCall does nothing there.
class RecursionGuard {
public:
    bool enter(const char* where) { return Py_EnterRecursiveCall(where) == 0; }
    void leave() {}
};
#else
// 3.9 and 3.10 compare the count with a limit kept in the opaque interpreter
// state, so the exported check counts up; leaving counts recursion_depth
// down, all that the interpreter's own Py_LeaveRecursiveCall does there,
// without a second fetch of the thread state.
class RecursionGuard {
public:
    bool enter(const char* where) {
        if (Py_EnterRecursiveCall(where) != 0) return false;
        thread_ = PyThreadState_Get();
        return true;
    }
    void leave() { --thread_->recursion_depth; }

private:
    PyThreadState* thread_ = nullptr;
};
#endif

#if PY_VERSION_HEX < 0x03090000
// The code a frame runs: f_code, for PyFrame_GetCode's backport on 3.8
// (compat.h); borrowed.
inline PyCodeObject* frame_code(PyFrameObject* frame) { return frame->f_code; }
#endif

// The frame of a traceback entry and the entry after it (the next one
// inward): tb_frame and tb_next of PyTracebackObject, which the C API has
// no function for. Borrowed; null at the end.
inline PyFrameObject* traceback_frame(PyObject* traceback) {
    return reinterpret_cast<PyTracebackObject*>(traceback)->tb_frame;
}
inline PyObject* traceback_next(PyObject* traceback) {
    return reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(traceback)->tb_next);
}

// The current line of a frame made for a traceback entry: f_lineno up to
// 3.10; from 3.11 on the frame is opaque and the entry's code already puts
// every instruction on `line`.
inline void set_frame_line(PyFrameObject* frame, int line) {
#if PY_VERSION_HEX >= 0x030B0000
    (void)frame;
    (void)line;
#else
    frame->f_lineno = line;
#endif
}

// Whether a sys.monitoring tool has set local events on `code`
// (set_local_events): the tools of each local event in the code's
// monitoring data, _co_monitoring->local_monitors, which the interpreter
// allocates before it records any, on 3.12 and 3.13. Read only there, where
// a tool that gives its id back leaves its events in force; from 3.14 on the
// data is opaque, and no events outlive their tool's id.
inline bool has_local_events(PyObject* code) {
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030E0000
    const _PyCoMonitoringData* data = reinterpret_cast<PyCodeObject*>(code)->_co_monitoring;
    if (data == nullptr) return false;
    for (int event = 0; event < _PY_MONITORING_LOCAL_EVENTS; ++event) {
        if (data->local_monitors.tools[event] != 0) return true;
    }
    return false;
#else
    (void)code;
    return false;
#endif
}

// A type's attribute version: tp_version_tag while it is valid, which any
// change to the type's or its bases' attributes ends; 0 when none is. Up to
// 3.11 the tag stays when it is ended and Py_TPFLAGS_VALID_VERSION_TAG says
// whether it holds; from 3.12 on an ended tag is 0. Read relaxed, as the
// free-threaded interpreter writes it under the type's lock.
inline unsigned type_version(PyTypeObject* type) {
    unsigned version = __atomic_load_n(&type->tp_version_tag, __ATOMIC_RELAXED);
#if PY_VERSION_HEX < 0x030C0000
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) return 0;
#endif
    return version;
}

// The field a member descriptor reads: the name of its d_member record, and
// the type that defined it, d_common.d_type. Only for an object of exactly
// PyMemberDescr_Type.
inline const char* member_name(PyObject* member) {
    return reinterpret_cast<PyMemberDescrObject*>(member)->d_member->name;
}
inline PyTypeObject* member_owner(PyObject* member) {
    return reinterpret_cast<PyMemberDescrObject*>(member)->d_common.d_type;
}

// Deferred reference counting on the free-threaded 3.13, whose setter,
// _PyObject_SetDeferredRefcount (Objects/object.c), is not exported: the
// deferred bit of ob_gc_bits (_PyGC_BITS_DEFERRED, 64, internal/pycore_gc.h),
// one reference of the collector's own in ob_ref_local and ob_ref_shared
// marked queued, so that no count reaches zero and only the collector frees
// the object. The fields are the public PyObject's there; the bit is 3.13's
// own, so nothing is set when another version runs (the import only warns of
// that). The object must be its own thread's and shared with no other yet:
// made by this thread, before anything else can see it.
#if defined(Py_GIL_DISABLED) && PY_VERSION_HEX < 0x030E0000
inline constexpr std::uint8_t gc_bits_deferred = 64;

inline bool deferred_refcount(PyObject* object) {
    return (_Py_atomic_load_uint8_relaxed(&object->ob_gc_bits) & gc_bits_deferred) != 0;
}

inline int enable_deferred_refcount(PyObject* object) {
    if (Py_Version >> 16 != PY_VERSION_HEX >> 16) return 0;
    if (!PyType_IS_GC(Py_TYPE(object)) || !_Py_IsOwnedByCurrentThread(object) ||
        _Py_IsImmortal(object) || deferred_refcount(object) ||
        _Py_atomic_load_ssize_relaxed(&object->ob_ref_shared) != 0) {
        return 0;
    }
    _Py_atomic_store_uint8_relaxed(&object->ob_gc_bits, object->ob_gc_bits | gc_bits_deferred);
    _Py_atomic_store_uint32_relaxed(&object->ob_ref_local, object->ob_ref_local + 1);
    _Py_atomic_store_ssize_relaxed(&object->ob_ref_shared, _Py_REF_QUEUED);
    return 1;
}

// 3.13 stands in for deferred counts with immortality: when a second thread
// starts, the interpreter stops the world and makes every object with a
// deferred count immortal, and from then on its setter makes each new one
// immortal at once (interp->gc.immortalize, which no public structure
// shows). `witness`, an object the interpreter gave a deferred count before
// `object`'s was enabled (the module's namespace), is immortal exactly when
// that has happened since, or happened before it was made: then `object`
// becomes immortal too, as _Py_SetImmortal makes it (no owner, the immortal
// local count). Between the enabling and this no call is made that could
// let the world stop, so a pass that comes later finds the deferred bit and
// makes the object immortal itself. Only for an object no other thread can
// see yet and the collector does not track yet, as the interpreter's setter
// runs before its objects are tracked.
inline void follow_immortalization(PyObject* object, PyObject* witness) {
    if (!deferred_refcount(object) || !_Py_IsImmortal(witness)) return;
    _Py_atomic_store_uint8_relaxed(&object->ob_gc_bits, object->ob_gc_bits & ~gc_bits_deferred);
    _Py_atomic_store_uintptr_relaxed(&object->ob_tid, 0);
    _Py_atomic_store_uint32_relaxed(&object->ob_ref_local, _Py_IMMORTAL_REFCNT_LOCAL);
    _Py_atomic_store_ssize_relaxed(&object->ob_ref_shared, 0);
}
#else
// Where counts are never deferred (builds with the interpreter lock) or the
// interpreter defers them itself (3.14 on), nothing is enabled here and
// there is nothing to follow.
inline int enable_deferred_refcount(PyObject* /*object*/) { return 0; }

inline void follow_immortalization(PyObject* /*object*/, PyObject* /*witness*/) {}
#endif

#if PY_VERSION_HEX < 0x030C0000
// A dictionary's version tag (PEP 509), ma_version_tag, up to 3.11; 3.12
// deprecates it and 3.14 removes it, and dictionary watchers stand in for it
// (dict_stamps.h).
inline std::uint64_t dict_version(PyObject* dict) {
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}
#endif

}  // namespace langs::internals
