#include "interpreter/with_block.h"

#include "interpreter/attributes.h"
#include "interpreter/error_state.h"
#include "interpreter/internals.h"
#include "interpreter/interpreter_versions.h"
#include "interpreter/records.h"

#include <utility>

namespace langs {
namespace {

PyObject* or_none(PyObject* part) { return part != nullptr ? part : Py_None; }

// The error of a with-statement whose manager's type lacks `missed`.
void missed_method(PyObject* manager, Name missed) {
    using interpreter::WithLookup;
    if (interpreter::with_lookup == WithLookup::enter_first_attribute_error) {
        PyErr_SetObject(PyExc_AttributeError, name(missed));
        return;
    }
    PyTypeObject* type = Py_TYPE(manager);
    bool names_all = interpreter::with_lookup == WithLookup::exit_first_named;
    const char* which = missed == Name::exit ? " (missed __exit__ method)"
                        : names_all          ? " (missed __enter__ method)"
                                             : "";
    bool asynchronous = names_all && Ref::steal(internals::type_lookup(type, name(Name::aenter))) &&
                        Ref::steal(internals::type_lookup(type, name(Name::aexit)));
    PyErr_Format(PyExc_TypeError,
                 "'%.200s' object does not support the context manager protocol%s%s", type->tp_name,
                 which,
                 asynchronous ? " but it supports the asynchronous context manager protocol. "
                                "Did you mean to use 'async with'?"
                              : "");
}

Ref statement_method(PyObject* manager, Name which) {
    Ref bound;
    if (lookup_special(manager, name(which), bound) == 0) missed_method(manager, which);
    return bound;
}

}  // namespace

int statement_methods(PyObject* manager, Ref& enter, Ref& exit) {
    bool exit_first = interpreter::with_lookup == interpreter::WithLookup::exit_first_named;
    Ref& first = exit_first ? exit : enter;
    Ref& second = exit_first ? enter : exit;
    first = statement_method(manager, exit_first ? Name::exit : Name::enter);
    if (!first) return -1;
    second = statement_method(manager, exit_first ? Name::enter : Name::exit);
    return second ? 0 : -1;
}

int leave_with(PyObject* exit, int body) {
    if (body == 0) {
        Ref ignored = Ref::steal(PyObject_Call(exit, records::exit_triple.get(), nullptr));
        return ignored ? 0 : -1;
    }
    HandledState before;
    PendingError caught;
    HandledState::handle(caught);
    Ref parts = Ref::steal(PyTuple_Pack(3, or_none(caught.type()), or_none(caught.value()),
                                        or_none(caught.traceback())));
    Ref verdict = Ref::steal(parts ? PyObject_Call(exit, parts.get(), nullptr) : nullptr);
    int swallowed = verdict ? PyObject_IsTrue(verdict.get()) : -1;
    before.restore();
    if (swallowed != 0) {
        // Swallowed, or __exit__'s own error replaces the body's.
        caught.discard();
        return swallowed > 0 ? 0 : -1;
    }
    caught.restore();
    return -1;
}

}  // namespace langs
