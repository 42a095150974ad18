// The interpreter's two pieces of error state, each held aside the one way
// the module does it: the exception being raised, and the exception being
// handled (what sys.exc_info() reports).
#pragma once

#include "interpreter/compat.h"
#include "interpreter/internals.h"
#include "interpreter/ref.h"

namespace langs {

// The raised exception, taken off the thread for as long as code that must
// not see it pending runs; it goes back when the holder ends, unless it was
// raised again or discarded before.
class PendingError {
public:
    PendingError() : parts_(compat::fetch_raised()) {}
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    ~PendingError() { restore(); }

    // Normalises it as an except clause sees it; the parts are then the
    // exception's type, the instance and its traceback. Borrowed, null when
    // absent.
    void normalize() { compat::normalize_raised(parts_); }
    PyObject* type() const { return parts_.type; }
    PyObject* value() const { return parts_.value; }
    PyObject* traceback() const { return parts_.traceback; }

    // Drops the outermost entry of its traceback when that entry is a frame
    // of `code`, which stood for nothing the caller should see.
    void drop_first_entry_of(PyObject* code) {
        PyObject* first = parts_.traceback;
        if (first == nullptr || !PyTraceBack_Check(first)) return;
        PyFrameObject* frame = reinterpret_cast<PyTracebackObject*>(first)->tb_frame;
        Ref ran = Ref::steal(frame != nullptr ? internals::frame_code(frame) : nullptr);
        if (ran.get() != code) return;
        PyObject* rest =
            reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(first)->tb_next);
        parts_.traceback = Py_XNewRef(rest);
        Py_DECREF(first);
        if (parts_.value != nullptr) {
            PyException_SetTraceback(parts_.value, rest != nullptr ? rest : Py_None);
        }
    }

    // Raises it again, replacing whatever is pending by then.
    void restore() {
        if (held_) {
            held_ = false;
            compat::restore_raised(parts_);
        }
    }
    void discard() {
        if (held_) {
            held_ = false;
            Py_CLEAR(parts_.type);
            Py_CLEAR(parts_.value);
            Py_CLEAR(parts_.traceback);
        }
    }

private:
    compat::RaisedParts parts_;
    bool held_ = true;
};

// What sys.exc_info() reports, remembered so that it can be put back.
class HandledState {
public:
    HandledState() {
        PyObject *type, *value, *traceback;
        PyErr_GetExcInfo(&type, &value, &traceback);
        type_ = Ref::steal(type);
        value_ = Ref::steal(value);
        traceback_ = Ref::steal(traceback);
    }
    HandledState(const HandledState&) = delete;
    HandledState& operator=(const HandledState&) = delete;

    // Makes `error` the handled exception, as entering an except clause does.
    static void handle(const PendingError& error) {
        PyErr_SetExcInfo(Py_XNewRef(error.type()), Py_XNewRef(error.value()),
                         Py_XNewRef(error.traceback()));
    }
    void restore() { PyErr_SetExcInfo(type_.release(), value_.release(), traceback_.release()); }

private:
    Ref type_, value_, traceback_;
};

}  // namespace langs
