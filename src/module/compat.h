// Everything that differs between the CPython versions the module builds for.
// The rest of the module calls these and never tests PY_VERSION_HEX itself.
#pragma once

#include <cstdint>

#include "module/python.h"

namespace langs::compat {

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

// The dictionary's modification stamp (PEP 509): it changes whenever the
// dictionary does, and no two dictionaries share one.
inline std::uint64_t dict_version(PyObject* dict) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

// Makes a string's characters readable through PyUnicode_DATA; -1 on error.
inline int unicode_ready(PyObject* text) {
#if PY_VERSION_HEX >= 0x030C0000
    (void)text;  // every string is ready from 3.12 on
    return 0;
#else
    return PyUnicode_READY(text);
#endif
}

// A code object that is never executed: it only names a file, a function and
// a first line, with no bytecode and an empty line table.
inline PyCodeObject* new_code(int nlocals, int flags, PyObject* empty_bytes,
                              PyObject* empty_tuple, PyObject* varnames,
                              PyObject* filename, PyObject* name, int first_line) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyUnstable_Code_New(0, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple,
                               varnames, empty_tuple, empty_tuple, filename, name, name,
                               first_line, empty_bytes, empty_bytes);
#elif PY_VERSION_HEX >= 0x030B0000
    return PyCode_New(0, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple,
                      varnames, empty_tuple, empty_tuple, filename, name, name,
                      first_line, empty_bytes, empty_bytes);
#else
    return PyCode_New(0, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple,
                      varnames, empty_tuple, empty_tuple, filename, name, first_line,
                      empty_bytes);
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
