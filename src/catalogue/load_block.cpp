#include "catalogue/load_block.h"

#include "interpreter/calls.h"
#include "interpreter/error_state.h"
#include "interpreter/lookup.h"
#include "interpreter/records.h"
#include "interpreter/traceback.h"

namespace langs {
namespace {

// A special method as the interpreter finds one: on the type, bound to the
// object through its descriptor when it has one.
Ref special_method(PyObject* object, Name which) {
    Ref found = Ref::borrow(_PyType_Lookup(Py_TYPE(object), name(which)));
    if (!found) {
        PyErr_SetObject(PyExc_AttributeError, name(which));
        return found;
    }
    descrgetfunc get = Py_TYPE(found.get())->tp_descr_get;
    if (get == nullptr) {
        return found;
    }
    return Ref::steal(get(found.get(), object, reinterpret_cast<PyObject*>(Py_TYPE(object))));
}

int load_texts(PyObject* langfile) {
    Ref load = lookup_global(Name::load);
    if (!load) return -1;
    Ref texts = call(load.get(), langfile);
    if (!texts) return -1;
    return bind_global(Name::texts, texts.get());
}

PyObject* or_none(PyObject* part) { return part != nullptr ? part : Py_None; }

}  // namespace

Ref open_text(PyObject* path) {
    Ref arguments = Ref::steal(PyTuple_Pack(2, path, name(Name::r)));
    if (!arguments) return arguments;
    Ref keywords = Ref::steal(PyDict_New());
    if (!keywords || PyDict_SetItem(keywords.get(), name(Name::encoding), name(Name::utf_8)) < 0) {
        return Ref();
    }
    return Ref::steal(PyObject_Call(records::open.get(), arguments.get(), keywords.get()));
}

int run_load_block(PyObject* manager, const Site& body) {
    // __exit__ first: an object with neither method reports "__exit__".
    Ref exit = special_method(manager, Name::exit);
    if (!exit) return -1;
    Ref enter = special_method(manager, Name::enter);
    if (!enter) return -1;
    Ref langfile = call(enter.get());
    if (!langfile) return -1;
    enter.reset();

    HandledState before;
    if (load_texts(langfile.get()) == 0) {
        Ref ignored = Ref::steal(PyObject_Call(exit.get(), records::exit_triple.get(), nullptr));
        return ignored ? 0 : -1;
    }
    add_entry(body);
    // Caught as an except clause catches it: normalised and handled while
    // __exit__ runs.
    PendingError caught;
    caught.normalize();
    HandledState::handle(caught);
    Ref parts = Ref::steal(PyTuple_Pack(3, or_none(caught.type()), or_none(caught.value()),
                                        or_none(caught.traceback())));
    Ref verdict = Ref::steal(parts ? PyObject_Call(exit.get(), parts.get(), nullptr) : nullptr);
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
