/*
 * Reduces a code object to a 64-bit hash by feeding its parts through one running value. add_code
 * takes the argument counts and flags, bytecode, exception table, names and constants in a fixed
 * order, and add_constant calls back into it for nested code. Variable-length parts go in behind
 * their size and constants behind a tag, so neighbouring parts cannot run together. A step that
 * fails stops the rest but leaves what it already folded in, so value() means something only after
 * add_code has returned true.
 */
#include "fast_path/code_fingerprint.h"

#include <cstring>
#include <initializer_list>

#include "interpreter/interpreter_versions.h"
#include "interpreter/ref.h"

namespace langs {

void CodeFingerprint::add_bytes(const void* bytes, std::size_t size) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        // Xor comes before the multiplication, as FNV-1a has it; the unsigned product wraps modulo
        // 2^64.
        hash_ = (hash_ ^ byte[i]) * 0x100000001b3u;
    }
}

// Eight bytes, least significant first, whatever the machine's order.
void CodeFingerprint::add_number(std::uint64_t number) {
    unsigned char bytes[8];
    // 258, for instance, goes in as 2, 1 and then six zeros.
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(number & 0xffu);
        number >>= 8;
    }
    add_bytes(bytes, sizeof bytes);
}

bool CodeFingerprint::add_text(PyObject* text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 == nullptr) return false;
    // Without the size, the names "ab", "c" would hash like "a", "bc".
    add_number(static_cast<std::uint64_t>(size));
    add_bytes(utf8, static_cast<std::size_t>(size));
    return true;
}

bool CodeFingerprint::add_buffer(PyObject* bytes) {
    if (!PyBytes_Check(bytes)) return false;
    add_number(static_cast<std::uint64_t>(PyBytes_GET_SIZE(bytes)));
    add_bytes(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
    return true;
}

bool CodeFingerprint::add_attribute_bytes(PyObject* code, const char* attribute) {
    Ref bytes = Ref::steal(PyObject_GetAttrString(code, attribute));
    return bytes && add_buffer(bytes.get());
}

bool CodeFingerprint::add_attribute_number(PyObject* code, const char* attribute) {
    Ref number = Ref::steal(PyObject_GetAttrString(code, attribute));
    if (!number || !PyLong_CheckExact(number.get())) return false;
    unsigned long long value = PyLong_AsUnsignedLongLong(number.get());
    // All ones is also a valid value, so only a pending error, as for a negative number, marks
    // failure.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    add_number(value);
    return true;
}

// Each kind of constant behind a tag of its own, so that no two differ only
// in kind.
bool CodeFingerprint::add_constant(PyObject* constant) {
    if (constant == Py_None) {
        add_bytes("n", 1);
    } else if (constant == Py_True || constant == Py_False) {
        add_bytes(constant == Py_True ? "t" : "f", 1);
    } else if (constant == Py_Ellipsis) {
        add_bytes("e", 1);
    } else if (PyUnicode_CheckExact(constant)) {
        add_bytes("s", 1);
        return add_text(constant);
    } else if (PyBytes_CheckExact(constant)) {
        add_bytes("b", 1);
        return add_buffer(constant);
    } else if (PyLong_CheckExact(constant)) {
        // By value, not by repr(): an int's repr runs the signal handlers
        // (it checks for them while it converts), whose exception the
        // search that takes the fingerprint would clear with its own.
        int overflow = 0;
        long long value = PyLong_AsLongLongAndOverflow(constant, &overflow);
        if (value == -1 && PyErr_Occurred()) return false;
        if (overflow == 0) {
            add_bytes("i", 1);
            // A negative value wraps to its two's complement, so -1 goes in as eight 0xff bytes.
            add_number(static_cast<std::uint64_t>(value));
        } else {
            // An int too wide for long long goes in by its hash, which depends on its value alone,
            // not on the per-process seed that str hashes use. The capital tag keeps it apart from
            // a small int equal to that hash.
            Py_hash_t hash = PyObject_Hash(constant);
            if (hash == -1) return false;
            add_bytes("I", 1);
            add_number(static_cast<std::uint64_t>(hash));
        }
    } else if (PyFloat_CheckExact(constant)) {
        double value = PyFloat_AS_DOUBLE(constant);
        std::uint64_t bits = 0;
        // The bit pattern tells 0.0 from -0.0, which compare equal.
        std::memcpy(&bits, &value, sizeof bits);
        add_bytes("d", 1);
        add_number(bits);
    } else if (PyTuple_CheckExact(constant)) {
        add_bytes("u", 1);
        // The count keeps ((1,), 2) apart from ((1, 2),).
        add_number(static_cast<std::uint64_t>(PyTuple_GET_SIZE(constant)));
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(constant); ++i) {
            if (!add_constant(PyTuple_GET_ITEM(constant, i))) return false;
        }
    } else if (PySlice_Check(constant)) {
        add_bytes("l", 1);
        for (const char* part : {"start", "stop", "step"}) {
            Ref value = Ref::steal(PyObject_GetAttrString(constant, part));
            if (!value || !add_constant(value.get())) return false;
        }
    } else if (PyCode_Check(constant)) {
        // No tag here, since add_code writes its own.
        return add_code(constant);
    } else {
        // Reached without an error set, for example for a frozenset.
        return false;
    }
    return true;
}

bool CodeFingerprint::add_code(PyObject* code) {
    if (!PyCode_Check(code)) return false;
    add_bytes("c", 1);
    for (const char* number :
         {"co_argcount", "co_posonlyargcount", "co_kwonlyargcount", "co_flags"}) {
        if (!add_attribute_number(code, number)) return false;
    }
    if (!add_attribute_bytes(code, "co_code")) return false;
    if (interpreter::code_has_exception_table) {
        if (!add_attribute_bytes(code, "co_exceptiontable")) return false;
    } else {
        // The same eight bytes that an empty exception table adds as its size.
        add_number(0);
    }
    Ref names = Ref::steal(PyObject_GetAttrString(code, "co_names"));
    if (!names || !PyTuple_CheckExact(names.get())) return false;
    add_number(static_cast<std::uint64_t>(PyTuple_GET_SIZE(names.get())));
    // Order counts, since the bytecode refers to names by index.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(names.get()); ++i) {
        PyObject* name = PyTuple_GET_ITEM(names.get(), i);
        if (!PyUnicode_CheckExact(name) || !add_text(name)) return false;
    }
    Ref constants = Ref::steal(PyObject_GetAttrString(code, "co_consts"));
    if (!constants || !PyTuple_CheckExact(constants.get())) return false;
    add_number(static_cast<std::uint64_t>(PyTuple_GET_SIZE(constants.get())));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(constants.get()); ++i) {
        if (!add_constant(PyTuple_GET_ITEM(constants.get(), i))) return false;
    }
    return true;
}

}  // namespace langs
