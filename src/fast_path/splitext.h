// posixpath.splitext for a string, without the call: where the extension
// begins. The extension runs from the last dot to the end, unless only dots
// come before that dot in the last part of the path.
#pragma once

#include "interpreter/python.h"

namespace langs {

// The index at which splitext(text)[-1] begins: the length of the text when
// the extension is empty. `text` is an exact string.
inline Py_ssize_t extension_start(PyObject* text) {
    Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    Py_ssize_t dot = PyUnicode_FindChar(text, '.', 0, length, -1);
    Py_ssize_t separator = PyUnicode_FindChar(text, '/', 0, length, -1);
    if (dot <= separator) return length;  // no dot at all, or none in the last part
    for (Py_ssize_t i = separator + 1; i < dot; ++i) {
        if (PyUnicode_READ_CHAR(text, i) != '.') return dot;
    }
    return length;
}

}  // namespace langs
