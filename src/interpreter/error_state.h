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
// raised again or discarded before. It is held as an except clause sees it:
// normalised, its traceback stored on it, and that traceback kept aside, so
// that it goes back with the traceback it was taken with, whatever code that
// ran meanwhile stored on it.
class PendingError {
public:
    PendingError() : exception_(PyErr_GetRaisedException()) {
        if (exception_ != nullptr) traceback_ = PyException_GetTraceback(exception_);
    }
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    ~PendingError() { restore(); }

    // The exception's type, the exception and its traceback; borrowed, null
    // when absent.
    PyObject* type() const {
        return exception_ != nullptr ? reinterpret_cast<PyObject*>(Py_TYPE(exception_)) : nullptr;
    }
    PyObject* value() const { return exception_; }
    PyObject* traceback() const { return traceback_; }

    // Drops the outermost entry of its traceback when that entry is a frame
    // of `code`, which stood for nothing the caller should see.
    void drop_first_entry_of(PyObject* code) {
        PyObject* first = traceback_;
        if (first == nullptr || !PyTraceBack_Check(first)) return;
        PyFrameObject* frame = internals::traceback_frame(first);
        Ref ran = Ref::steal(frame != nullptr ? reinterpret_cast<PyObject*>(PyFrame_GetCode(frame))
                                              : nullptr);
        if (ran.get() != code) return;
        traceback_ = Py_XNewRef(internals::traceback_next(first));
        Py_DECREF(first);
    }

    // Raises it again, replacing whatever is pending by then.
    void restore() {
        if (held_) {
            held_ = false;
            if (exception_ != nullptr) {
                PyException_SetTraceback(exception_, traceback_ != nullptr ? traceback_ : Py_None);
            }
            Py_CLEAR(traceback_);
            PyErr_SetRaisedException(exception_);
            exception_ = nullptr;
        }
    }
    void discard() {
        if (held_) {
            held_ = false;
            Py_CLEAR(exception_);
            Py_CLEAR(traceback_);
        }
    }

private:
    PyObject* exception_;
    PyObject* traceback_ = nullptr;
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
