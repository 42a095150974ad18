/*
 * Implements a callable Python object that wraps one PyMethodDef record and carries the attributes
 * of a plain Python function. ready_function_type has to succeed before new_module_function makes
 * instances; an instance keeps a pointer to its record and takes its call convention and the name
 * in its error messages from there. Calls arrive through function_vectorcall or function_call, and
 * the first hands over to the second when the convention needs a tuple. Attributes live in fields
 * of the instance, where null stands for unset: some getters then build the value, the others
 * report None.
 */
#include "module/function_type.h"

#include <cstddef>
#include <structmember.h>

#include "module/compat.h"
#include "module/names.h"
#include "module/records.h"
#include "module/ref.h"

namespace langs {
namespace {

ModuleFunction* as_function(PyObject* object) { return reinterpret_cast<ModuleFunction*>(object); }

// The text belongs to the record, which function_clear leaves alone, so it can still be read after
// the object's own name fields are gone.
const char* record_name(PyObject* self) { return as_function(self)->head.m_ml->ml_name; }

// Stores a new value, dropping the old one only once the field holds the new.
void store(PyObject*& field, PyObject* value) {
    PyObject* old = field;
    // Taking the new reference first also covers storing the object already held: a count of 1
    // goes to 2 and back to 1, never to 0.
    Py_XINCREF(value);
    field = value;
    // Dropping the old value can run a destructor that reads this very field, which by now holds
    // the new value.
    Py_XDECREF(old);
}

// ---- calling ---------------------------------------------------------------
// Both entry points apply the same rules, in this order: keywords are refused
// first, then the positional count is checked, then the body runs. The
// messages name the record, whatever __name__ has been set to since.

PyObject* refuse_keywords(PyObject* self) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", record_name(self));
    return nullptr;
}

// The two conventions whose arguments need no tuple: no arguments, or one.
PyObject* call_positional(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    PyMethodDef* record = as_function(self)->head.m_ml;
    if ((record->ml_flags & METH_O) != 0) {
        // The count is checked before args[0] is read, so args may point at an empty array.
        if (nargs != 1) {
            PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)",
                         record->ml_name, nargs);
            return nullptr;
        }
        // The body receives the function object itself as its first argument, not the module.
        return record->ml_meth(self, args[0]);
    }
    if (nargs != 0) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)",
                     record->ml_name, nargs);
        return nullptr;
    }
    return record->ml_meth(self, nullptr);
}

// Serves tp_call and the tuple-building end of function_vectorcall. args must be a tuple; kwargs
// is a dictionary or null. The result is a new reference, or null with an error set.
PyObject* function_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyMethodDef* record = as_function(self)->head.m_ml;
    // An empty dictionary counts as no keywords, so it does not trip the conventions that refuse
    // them.
    bool keywords = kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0;
    // The mask keeps the convention bits alone, so any other flag in the record cannot send a
    // valid convention to the default case.
    switch (record->ml_flags & (METH_VARARGS | METH_KEYWORDS | METH_NOARGS | METH_O)) {
    case METH_NOARGS:
    case METH_O:
        if (keywords) {
            return refuse_keywords(self);
        }
        // Passes the tuple's own item array without copying; args keeps the items alive during the
        // call.
        return call_positional(self, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
    case METH_VARARGS:
        if (keywords) {
            return refuse_keywords(self);
        }
        return record->ml_meth(self, args);
    case METH_VARARGS | METH_KEYWORDS:
        // ml_meth is declared with two parameters, but a body of this convention takes three, so
        // the pointer must get its real type back before the call. Going through void (*)(void)
        // avoids compiler warnings about mismatched function types.
        return reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)(void)>(
            record->ml_meth))(self, args, kwargs);
    default:
        PyErr_SetString(PyExc_SystemError, "Bad call flags in ModuleFunction call");
        return nullptr;
    }
}

// The fast path the interpreter takes for an ordinary call.
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames) {
    // nargsf can carry the PY_VECTORCALL_ARGUMENTS_OFFSET bit beside the count, and the macro
    // strips it. Keyword values are not part of this count.
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    Py_ssize_t nkeywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    int convention = as_function(self)->head.m_ml->ml_flags &
                     (METH_VARARGS | METH_KEYWORDS | METH_NOARGS | METH_O);
    // These two conventions finish here without allocating a tuple or a dictionary.
    if (convention == METH_NOARGS || convention == METH_O) {
        if (nkeywords != 0) {
            return refuse_keywords(self);
        }
        return call_positional(self, args, nargs);
    }
    Ref tuple(PyTuple_New(nargs));
    if (!tuple) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        // PyTuple_SET_ITEM takes over a reference, while args are only borrowed from the caller,
        // so each item needs one of its own.
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(tuple.get(), i, args[i]);
    }
    Ref kwargs;
    if (nkeywords != 0) {
        kwargs.reset(PyDict_New());
        if (!kwargs) {
            return nullptr;
        }
        for (Py_ssize_t i = 0; i < nkeywords; ++i) {
            // Keyword values follow the positional ones in args. For f(1, 2, k=3), nargs is 2,
            // kwnames is ("k",) and the value for k is args[2 + 0], which is 3.
            if (PyDict_SetItem(kwargs.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) {
                return nullptr;
            }
        }
    }
    // A keyword given to a METH_VARARGS record is refused in there, so that rule is not repeated
    // here. Without keywords kwargs is null.
    return function_call(self, tuple.get(), kwargs.get());
}

// ---- lifecycle -------------------------------------------------------------

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    // Reports the references the object owns, so that the collector can find cycles through them.
    // head.m_self is left out because it points back at the object without owning a reference. A
    // new owning field needs a line both here and in function_clear.
    ModuleFunction* f = as_function(self);
    Py_VISIT(f->head.m_module);
    Py_VISIT(f->dict);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->doc);
    Py_VISIT(f->globals);
    Py_VISIT(f->code);
    Py_VISIT(f->closure);
    Py_VISIT(f->defaults);
    Py_VISIT(f->kwdefaults);
    Py_VISIT(f->annotations);
    return 0;
}

// Runs from the collector to break a cycle and again from function_dealloc. Py_CLEAR nulls a field
// before dropping its object, so a second run finds nulls and does nothing, and code started by a
// destructor never meets a dangling pointer.
int function_clear(PyObject* self) {
    ModuleFunction* f = as_function(self);
    Py_CLEAR(f->head.m_module);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->code);
    Py_CLEAR(f->closure);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->kwdefaults);
    Py_CLEAR(f->annotations);
    return 0;
}

// Untracking comes first, so that a collection started by the steps below does not traverse an
// object that is half torn down.
void function_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    // Weak-reference callbacks may still look at the object, so they run
    // while everything it holds is intact.
    if (as_function(self)->head.m_weakreflist != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    function_clear(self);
    PyObject_GC_Del(self);
}

PyObject* function_repr(PyObject* self) {
    ModuleFunction* f = as_function(self);
    // qualname is null only after function_clear, since set_qualname refuses deletion; the
    // record's name then stands in.
    if (f->qualname != nullptr) {
        return PyUnicode_FromFormat("<function %U at %p>", f->qualname, self);
    }
    return PyUnicode_FromFormat("<function %s at %p>", record_name(self), self);
}

// Binding: read through an instance, the function becomes a bound method.
PyObject* function_descr_get(PyObject* self, PyObject* instance, PyObject* /*owner*/) {
    // Without an instance, as when read from a class, there is nothing to bind and the function
    // itself is returned as a new reference.
    if (instance == nullptr || instance == Py_None) {
        Py_INCREF(self);
        return self;
    }
    // A call through the bound method puts the instance in front of the arguments, so a
    // METH_NOARGS function called as x.f() sees nargs 1 and raises "takes no arguments (1 given)".
    return PyMethod_New(self, instance);
}

// Pickling refers to the function by its module and record name.
PyObject* function_reduce(PyObject* self, PyObject* /*args*/) {
    return PyUnicode_FromString(record_name(self));
}

// ---- attributes ------------------------------------------------------------

PyObject* none_if_null(PyObject* value) {
    // Getters must return a new reference, so None is counted like any other value.
    PyObject* result = value != nullptr ? value : Py_None;
    Py_INCREF(result);
    return result;
}

PyObject* get_name(PyObject* self, void*) {
    ModuleFunction* f = as_function(self);
    // Made from the record on first read and then kept; a name set earlier is returned as it is.
    if (f->name == nullptr) {
        f->name = PyUnicode_InternFromString(record_name(self));
        if (f->name == nullptr) {
            return nullptr;
        }
    }
    // One reference stays with the field and this one goes to the caller.
    Py_INCREF(f->name);
    return f->name;
}

int set_string(PyObject*& field, PyObject* value, const char* message) {
    // A null value means the attribute is being deleted, which is refused with the same message as
    // a wrong type.
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, message);
        return -1;
    }
    store(field, value);
    return 0;
}

int set_name(PyObject* self, PyObject* value, void*) {
    return set_string(as_function(self)->name, value, "__name__ must be set to a string object");
}

PyObject* get_qualname(PyObject* self, void*) { return none_if_null(as_function(self)->qualname); }

int set_qualname(PyObject* self, PyObject* value, void*) {
    return set_string(as_function(self)->qualname, value,
                      "__qualname__ must be set to a string object");
}

PyObject* get_doc(PyObject* self, void*) {
    ModuleFunction* f = as_function(self);
    const char* record_doc = f->head.m_ml->ml_doc;
    // A null field means that nothing was stored yet. If the record has no text either, the field
    // stays null and the caller gets None.
    if (f->doc == nullptr && record_doc != nullptr) {
        f->doc = PyUnicode_FromString(record_doc);
        if (f->doc == nullptr) {
            return nullptr;
        }
    }
    return none_if_null(f->doc);
}

int set_doc(PyObject* self, PyObject* value, void*) {
    // Deletion stores None rather than null; with null, the next get_doc would bring the record's
    // text back.
    store(as_function(self)->doc, value != nullptr ? value : Py_None);
    return 0;
}

// A dictionary attribute made on first read and kept from then on.
PyObject* lazy_dict(PyObject*& field) {
    if (field == nullptr) {
        field = PyDict_New();
        if (field == nullptr) {
            return nullptr;
        }
    }
    // The caller gets the stored dictionary itself, so changes made to it show in later reads.
    Py_INCREF(field);
    return field;
}

PyObject* get_dict(PyObject* self, void*) { return lazy_dict(as_function(self)->dict); }

int set_dict(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_TypeError, "function's dictionary may not be deleted");
        return -1;
    }
    if (!PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "setting function's dictionary to a non-dict");
        return -1;
    }
    // The given dictionary is shared, not copied.
    store(as_function(self)->dict, value);
    return 0;
}

PyObject* get_globals(PyObject* self, void*) { return none_if_null(as_function(self)->globals); }

PyObject* get_closure(PyObject* self, void*) { return none_if_null(as_function(self)->closure); }

PyObject* get_code(PyObject* self, void*) { return none_if_null(as_function(self)->code); }

PyObject* get_defaults(PyObject* self, void*) { return none_if_null(as_function(self)->defaults); }

// Defaults accept None or one kind of container; deleting stores None.
int set_optional(PyObject*& field, PyObject* value, int (*accepts)(PyObject*),
                 const char* message) {
    if (value == nullptr) {
        value = Py_None;
    }
    // None passes before the type test, so accepts never sees it. On a refusal the field keeps its
    // old value.
    if (value != Py_None && !accepts(value)) {
        PyErr_SetString(PyExc_TypeError, message);
        return -1;
    }
    store(field, value);
    return 0;
}

// set_optional needs a function pointer, which the PyTuple_Check macro cannot supply; is_dict
// exists for the same reason. Subclasses pass both tests.
int is_tuple(PyObject* value) { return PyTuple_Check(value); }

int is_dict(PyObject* value) { return PyDict_Check(value); }

// The value is only stored for readers: neither call path consults it to fill in arguments.
int set_defaults(PyObject* self, PyObject* value, void*) {
    return set_optional(as_function(self)->defaults, value, is_tuple,
                        "__defaults__ must be set to a tuple object");
}

PyObject* get_kwdefaults(PyObject* self, void*) {
    return none_if_null(as_function(self)->kwdefaults);
}

int set_kwdefaults(PyObject* self, PyObject* value, void*) {
    return set_optional(as_function(self)->kwdefaults, value, is_dict,
                        "__kwdefaults__ must be set to a dict object");
}

PyObject* get_annotations(PyObject* self, void*) {
    return lazy_dict(as_function(self)->annotations);
}

int set_annotations(PyObject* self, PyObject* value, void*) {
    // None and deletion both store null, so the next get_annotations starts a fresh empty
    // dictionary instead of returning None.
    if (value == Py_None) {
        value = nullptr;
    }
    if (value != nullptr && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    store(as_function(self)->annotations, value);
    return 0;
}

// ---- tables ----------------------------------------------------------------

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Flags of 0 make __module__ writable, and T_OBJECT reads a null field as None.
PyMemberDef function_members[] = {
    {const_cast<char*>("__module__"), T_OBJECT, offsetof(ModuleFunction, head.m_module), 0,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// The func_ names share their functions with the dunder names, so both spellings see the same
// field. An entry without a setter is read-only.
PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"func_name", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"func_doc", get_doc, set_doc, nullptr, nullptr},
    {"__dict__", get_dict, set_dict, nullptr, nullptr},
    {"func_dict", get_dict, set_dict, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"func_globals", get_globals, nullptr, nullptr, nullptr},
    {"__closure__", get_closure, nullptr, nullptr, nullptr},
    {"func_closure", get_closure, nullptr, nullptr, nullptr},
    {"__self__", get_closure, nullptr, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"func_code", get_code, nullptr, nullptr, nullptr},
    {"__defaults__", get_defaults, set_defaults, nullptr, nullptr},
    {"func_defaults", get_defaults, set_defaults, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, set_kwdefaults, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// ---- the type --------------------------------------------------------------

PyTypeObject ModuleFunction_Type = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "langs.ModuleFunction",                                   // tp_name
    sizeof(ModuleFunction),                                   // tp_basicsize
    0,                                                        // tp_itemsize
    function_dealloc,                                         // tp_dealloc
    offsetof(ModuleFunction, head.vectorcall),                // tp_vectorcall_offset
    nullptr,                                                  // tp_getattr
    nullptr,                                                  // tp_setattr
    nullptr,                                                  // tp_as_async
    function_repr,                                            // tp_repr
    nullptr,                                                  // tp_as_number
    nullptr,                                                  // tp_as_sequence
    nullptr,                                                  // tp_as_mapping
    nullptr,                                                  // tp_hash
    function_call,                                            // tp_call
    nullptr,                                                  // tp_str
    nullptr,                                                  // tp_getattro
    nullptr,                                                  // tp_setattro
    nullptr,                                                  // tp_as_buffer
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | compat::vectorcall_flag,  // tp_flags
    nullptr,                                                  // tp_doc
    function_traverse,                                        // tp_traverse
    function_clear,                                           // tp_clear
    nullptr,                                                  // tp_richcompare
    offsetof(ModuleFunction, head.m_weakreflist),             // tp_weaklistoffset
    nullptr,                                                  // tp_iter
    nullptr,                                                  // tp_iternext
    function_methods,                                         // tp_methods
    function_members,                                         // tp_members
    function_getset,                                          // tp_getset
    nullptr,                                                  // tp_base
    nullptr,                                                  // tp_dict
    function_descr_get,                                       // tp_descr_get
    nullptr,                                                  // tp_descr_set
    offsetof(ModuleFunction, dict),                           // tp_dictoffset
};

// Returns 0, or -1 with the interpreter's error set.
int ready_function_type() {
    // Readying once is enough: the type is static and shared by every import.
    if (ModuleFunction_Type.tp_flags & Py_TPFLAGS_READY) {
        return 0;
    }
    return PyType_Ready(&ModuleFunction_Type);
}

// Returns a new reference, or null on failure. record is kept as a bare pointer and must outlive
// the function; qualname and code must not be null. The name constants and records::globals must
// already be in place, because their counts are raised without a check.
PyObject* new_module_function(PyMethodDef* record, PyObject* qualname, PyObject* code) {
    // The allocation sets up the object header only, so every other field holds garbage until it
    // is assigned below.
    ModuleFunction* f = PyObject_GC_New(ModuleFunction, &ModuleFunction_Type);
    if (f == nullptr) {
        return nullptr;
    }
    PyObject* self = reinterpret_cast<PyObject*>(f);
    f->head.m_ml = record;
    // No reference is taken: an object that owned itself would never reach a count of zero.
    f->head.m_self = self;
    f->head.m_module = name(Name::langs);
    Py_INCREF(f->head.m_module);
    f->head.m_weakreflist = nullptr;
    // The interpreter finds this pointer through tp_vectorcall_offset.
    f->head.vectorcall = function_vectorcall;
    f->dict = nullptr;
    f->name = nullptr;
    Py_INCREF(qualname);
    f->qualname = qualname;
    f->doc = nullptr;
    f->globals = records::globals.get();
    Py_INCREF(f->globals);
    Py_INCREF(code);
    f->code = code;
    f->closure = nullptr;
    f->flags = 0;
    f->defaults = nullptr;
    f->kwdefaults = nullptr;
    f->annotations = nullptr;
    // Tracking comes last, because from here on a collection may call function_traverse, which
    // reads all the owning fields.
    PyObject_GC_Track(self);
    return self;
}

}  // namespace langs
