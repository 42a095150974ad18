#include "catalogue/load_block.h"

#include "catalogue/calls.h"
#include "catalogue/lookup.h"
#include "module/records.h"
#include "module/traceback.h"

namespace langs {
namespace {

// A special method as the interpreter finds one: on the type, bound to the
// object through its descriptor when it has one.
Ref special_method(PyObject* object, Name which) {
    Ref found = Ref::borrowed(_PyType_Lookup(Py_TYPE(object), name(which)));
    if (!found) {
        PyErr_SetObject(PyExc_AttributeError, name(which));
        return found;
    }
    descrgetfunc get = Py_TYPE(found.get())->tp_descr_get;
    if (get == nullptr) {
        return found;
    }
    return Ref(get(found.get(), object, reinterpret_cast<PyObject*>(Py_TYPE(object))));
}

int load_texts(PyObject* langfile) {
    Ref load = lookup_global(Name::load);
    if (!load) return -1;
    Ref texts = call(load.get(), langfile);
    if (!texts) return -1;
    return bind_global(Name::texts, texts.get());
}

// The pending exception, normalised and made the handled one, as an except
// clause sees it.
struct CaughtError {
    Ref type, value, traceback;

    static CaughtError take() {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        if (traceback != nullptr && value != nullptr) {
            PyException_SetTraceback(value, traceback);
        }
        Py_XINCREF(type);
        Py_XINCREF(value);
        Py_XINCREF(traceback);
        PyErr_SetExcInfo(type, value, traceback);
        return CaughtError{Ref(type), Ref(value), Ref(traceback)};
    }
    static PyObject* or_none(const Ref& part) { return part ? part.get() : Py_None; }
    void raise_again() { PyErr_Restore(type.release(), value.release(), traceback.release()); }
};

}  // namespace

Ref open_text(PyObject* path) {
    Ref arguments(PyTuple_Pack(2, path, name(Name::r)));
    if (!arguments) return arguments;
    Ref keywords(PyDict_New());
    if (!keywords || PyDict_SetItem(keywords.get(), name(Name::encoding), name(Name::utf_8)) < 0) {
        return Ref();
    }
    return Ref(PyObject_Call(records::open.get(), arguments.get(), keywords.get()));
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

    HandledState before = HandledState::save();
    if (load_texts(langfile.get()) == 0) {
        Ref ignored(PyObject_Call(exit.get(), records::exit_triple.get(), nullptr));
        return ignored ? 0 : -1;
    }
    add_entry(body);
    CaughtError caught = CaughtError::take();
    Ref parts(PyTuple_Pack(3, CaughtError::or_none(caught.type), CaughtError::or_none(caught.value),
                           CaughtError::or_none(caught.traceback)));
    Ref verdict(parts ? PyObject_Call(exit.get(), parts.get(), nullptr) : nullptr);
    int swallowed = verdict ? PyObject_IsTrue(verdict.get()) : -1;
    before.restore();
    if (swallowed < 0) {
        return -1;  // __exit__'s own error replaces the body's
    }
    if (swallowed) {
        return 0;
    }
    caught.raise_again();
    return -1;
}

}  // namespace langs
