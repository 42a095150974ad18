// Owning handle for one strong reference, so that every early return on a
// failure path releases what it holds by construction.
#pragma once

#include "module/python.h"

namespace langs {

class Ref {
public:
    Ref() = default;
    // Takes over a new reference (or null, as the C API hands out on failure).
    explicit Ref(PyObject* new_reference) : object_(new_reference) {}
    // Takes a new reference to an object that somebody else owns.
    static Ref borrowed(PyObject* object) {
        Py_XINCREF(object);
        return Ref(object);
    }

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    Ref& operator=(Ref&& other) noexcept {
        reset(other.release());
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
    // The old object is dropped only after the new one is in place, because
    // its destructor may run code that reads this handle.
    void reset(PyObject* new_reference = nullptr) {
        PyObject* old = object_;
        object_ = new_reference;
        Py_XDECREF(old);
    }

private:
    PyObject* object_ = nullptr;
};

// A strong reference held for the life of the process. It has no destructor:
// static destructors run after the interpreter is gone, so a process-wide
// record is only ever replaced, never released.
class Record {
public:
    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void replace(Ref value) {
        PyObject* old = object_;
        object_ = value.release();
        Py_XDECREF(old);
    }
    void clear() { replace(Ref()); }

private:
    PyObject* object_ = nullptr;
};

}  // namespace langs
