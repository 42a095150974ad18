// A fingerprint of what a function's code does, for telling whether the
// interpreter's own library functions are the very code the native walk and
// split were written after: its bytecode, exception table, argument counts
// and flags, the names it looks up and its constants, nested code included,
// but not its line numbers or file name, so that the same release built
// elsewhere gives the same fingerprint. tests/python/code_fingerprint.py
// computes the same one in Python.
#pragma once

#include <cstdint>

#include "interpreter/python.h"

namespace langs {

class CodeFingerprint {
public:
    // Folds `code` in; false with the error set, or with none for a constant
    // of a kind the fingerprint does not read (the code then counts as
    // unknown).
    bool add_code(PyObject* code);

    std::uint64_t value() const { return hash_; }

private:
    void add_bytes(const void* bytes, std::size_t size);
    void add_number(std::uint64_t number);
    bool add_text(PyObject* text);
    bool add_buffer(PyObject* bytes);
    bool add_attribute_bytes(PyObject* code, const char* attribute);
    bool add_attribute_number(PyObject* code, const char* attribute);
    bool add_constant(PyObject* constant);

    std::uint64_t hash_ = 0xcbf29ce484222325u;  // FNV-1a, 64 bits
};

}  // namespace langs
