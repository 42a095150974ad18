// Everything that differs between the CPython versions the module builds for.
// The rest of the module calls these and never tests PY_VERSION_HEX itself.
#pragma once

#include "interpreter/python.h"

#include <cstdint>

// The entry point's declaration. From 3.9 on PyMODINIT_FUNC exports the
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

namespace langs::compat {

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

// Whether a trace or profile function is set on this thread: a debugger, a
// profiler or coverage is watching the calls made in it.
inline bool tracing_active() {
    PyThreadState* thread = PyThreadState_Get();
    return thread->c_tracefunc != nullptr || thread->c_profilefunc != nullptr;
}

// sys.monitoring (3.12) lets tools watch calls without a trace function; the
// ids that tools other than the interpreter's own tracing may hold.
inline constexpr bool has_monitoring = PY_VERSION_HEX >= 0x030C0000;
inline constexpr int monitoring_tool_ids = 6;

// ---- the recursion guard ----------------------------------------------------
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
#else
// 3.9 and 3.10 compare the count with a limit kept in the opaque interpreter
// state, and 3.14 measures the stack itself.
class RecursionGuard {
public:
    bool enter(const char* where) { return Py_EnterRecursiveCall(where) == 0; }
    void leave() { Py_LeaveRecursiveCall(); }
};
#endif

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

// ---- the standard library's os.walk ----------------------------------------
// How the interpreter's own os.walk goes about a top-down walk, where that
// differs between versions: 3.8 raises no audit event, 3.9 to 3.11 raise it
// when walk() is called, 3.12 on when the walk takes its first step; up to
// 3.11 it recurses, checking each subfolder for a link just before entering
// it, from 3.12 on it keeps a stack and checks all of a folder's subfolders,
// last first, right after handing the folder out.
enum class WalkAudit { none, at_call, at_first_step };

#if PY_VERSION_HEX >= 0x030C0000
inline constexpr WalkAudit walk_audit = WalkAudit::at_first_step;
inline constexpr bool walk_recurses = false;
#elif PY_VERSION_HEX >= 0x03090000
inline constexpr WalkAudit walk_audit = WalkAudit::at_call;
inline constexpr bool walk_recurses = true;
#else
inline constexpr WalkAudit walk_audit = WalkAudit::none;
inline constexpr bool walk_recurses = true;
#endif

// The names the interpreter's own walk and path functions look up as
// globals, where that differs between versions.
// 3.9 to 3.11 recurse through os._walk rather than os.walk itself.
inline constexpr bool walk_uses_inner_walk =
    PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030C0000;
// Up to 3.13 the walk steps through a folder with next(); 3.14 loops over it.
inline constexpr bool walk_uses_next = PY_VERSION_HEX < 0x030E0000;
// 3.13 added the marker os._walk_symlinks_as_files, which every entry is checked against.
inline constexpr bool walk_uses_symlinks_marker = PY_VERSION_HEX >= 0x030D0000;
// Up to 3.12 posixpath.join maps os.fspath over its parts.
inline constexpr bool join_uses_map = PY_VERSION_HEX < 0x030D0000;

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

// Makes the frame report `line` as its current line.
inline void set_frame_line(PyFrameObject* frame, int line) {
#if PY_VERSION_HEX >= 0x030B0000
    // The frame is opaque here, and the entry's code already puts every
    // instruction on `line`.
    (void)frame;
    (void)line;
#else
    frame->f_lineno = line;
#endif
}

}  // namespace langs::compat
