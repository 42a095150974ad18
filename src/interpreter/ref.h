// Owning handle for one strong reference, so that every early return on a
// failure path releases what it holds by construction.
#pragma once

#include "interpreter/python.h"

namespace langs {

class Ref {
public:
    Ref() = default;
    // Takes over a new reference (or null, as the C API hands out on failure).
    static Ref steal(PyObject* new_reference) { return Ref(new_reference); }
    // Takes a reference of its own to an object that somebody else owns.
    static Ref borrow(PyObject* borrowed) {
        Py_XINCREF(borrowed);
        return Ref(borrowed);
    }

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    // Py_XSETREF drops the old object only after the new one is in place,
    // because its destructor may run code that reads this handle.
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) Py_XSETREF(object_, other.release());
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Hands the reference to the caller.
    PyObject* release() {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset() { Py_CLEAR(object_); }

private:
    explicit Ref(PyObject* new_reference) : object_(new_reference) {}

    PyObject* object_ = nullptr;
};

// A strong reference held for the life of the process. It has no destructor:
// static destructors run after the interpreter is gone, so a process-wide
// record is only ever replaced, never released.
class Record {
public:
    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void replace(Ref value) { Py_XSETREF(object_, value.release()); }
    void clear() { replace(Ref()); }

private:
    PyObject* object_ = nullptr;
};

}  // namespace langs
