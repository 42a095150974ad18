// Laid out as the interpreter's own function objects are: slot functions,
// then the attribute tables, then the type.
#include "interpreter/function_type.h"

#include <cstddef>

#include "interpreter/compat.h"
#include "interpreter/internals.h"
#include "interpreter/module_name.h"
#include "interpreter/names.h"
#include "interpreter/records.h"
#include "interpreter/ref.h"

namespace langs {
namespace {

ModuleFunction* as_function(PyObject* object) { return reinterpret_cast<ModuleFunction*>(object); }

PyMethodDef* method_def_of(PyObject* self) {
    return internals::method_def_of(as_function(self)->head);
}

// Stores a new reference to `value` (or null), dropping the old one only once
// the field holds the new.
void store(PyObject*& field, PyObject* value) { Py_XSETREF(field, Py_XNewRef(value)); }

// ---- calling ---------------------------------------------------------------
// The rules every calling convention applies are in function_type.h.

using calling::guarded;
using calling::refuse_keywords;

PyObject* run_body(PyMethodDef* method_def, PyObject* self, PyObject* argument) {
    return guarded([&] { return method_def->ml_meth(self, argument); });
}

PyObject* call_noargs(PyObject* self, Py_ssize_t nargs) {
    if (nargs != 0) return calling::refuse_arguments(self, nargs);
    return run_body(method_def_of(self), self, nullptr);
}

PyObject* call_o(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    PyMethodDef* method_def = method_def_of(self);
    if (nargs != 1) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)",
                     method_def->ml_name, nargs);
        return nullptr;
    }
    return run_body(method_def, self, args[0]);
}

int convention(PyMethodDef* method_def) {
    return method_def->ml_flags & (METH_VARARGS | METH_KEYWORDS | METH_NOARGS | METH_O);
}

PyObject* function_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyMethodDef* method_def = method_def_of(self);
    bool keywords = kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0;
    switch (convention(method_def)) {
        case METH_NOARGS:
            if (keywords) return refuse_keywords(self);
            return call_noargs(self, PyTuple_GET_SIZE(args));
        case METH_O:
            if (keywords) return refuse_keywords(self);
            return call_o(self, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
        case METH_VARARGS:
            if (keywords) return refuse_keywords(self);
            return run_body(method_def, self, args);
        case METH_VARARGS | METH_KEYWORDS:
            return guarded([&] {
                return reinterpret_cast<PyCFunctionWithKeywords>(
                    reinterpret_cast<void (*)(void)>(method_def->ml_meth))(self, args, kwargs);
            });
        default:
            PyErr_SetString(PyExc_SystemError, "Bad call flags in ModuleFunction call");
            return nullptr;
    }
}

// ---- lifecycle -------------------------------------------------------------

// Every object field of function `f`, for traversal and clearing alike.
#define LANGS_FUNCTION_OBJECTS(X, f)   \
    X(internals::module_of((f)->head)) \
    X((f)->dict)                       \
    X((f)->name)                       \
    X((f)->qualname)                   \
    X((f)->doc)                        \
    X((f)->globals)                    \
    X((f)->code)                       \
    X((f)->closure)                    \
    X((f)->defaults)                   \
    X((f)->kwdefaults)                 \
    X((f)->annotations)

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    ModuleFunction* f = as_function(self);
#define LANGS_VISIT(field) Py_VISIT(field);
    LANGS_FUNCTION_OBJECTS(LANGS_VISIT, f)
#undef LANGS_VISIT
    return 0;
}

int function_clear(PyObject* self) {
    ModuleFunction* f = as_function(self);
#define LANGS_CLEAR(field) Py_CLEAR(field);
    LANGS_FUNCTION_OBJECTS(LANGS_CLEAR, f)
#undef LANGS_CLEAR
    return 0;
}

void function_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    // Weak-reference callbacks may still look at the object, so they run
    // while everything it holds is intact.
    if (internals::has_weak_references(as_function(self)->head)) {
        PyObject_ClearWeakRefs(self);
    }
    function_clear(self);
    PyObject_GC_Del(self);
}

PyObject* function_repr(PyObject* self) {
    PyObject* qualname;
    Py_BEGIN_CRITICAL_SECTION(self);
    qualname = Py_XNewRef(as_function(self)->qualname);
    Py_END_CRITICAL_SECTION();
    if (qualname != nullptr) {
        PyObject* repr = PyUnicode_FromFormat("<function %U at %p>", qualname, self);
        Py_DECREF(qualname);
        return repr;
    }
    return PyUnicode_FromFormat("<function %s at %p>", method_def_of(self)->ml_name, self);
}

// Binding: read through an instance, the function becomes a bound method.
PyObject* function_descr_get(PyObject* self, PyObject* instance, PyObject* /*owner*/) {
    if (instance == nullptr || instance == Py_None) {
        return Py_NewRef(self);
    }
    return PyMethod_New(self, instance);
}

// Pickling refers to the function by its module and its method def's name.
PyObject* function_reduce(PyObject* self, PyObject* /*args*/) {
    return PyUnicode_FromString(method_def_of(self)->ml_name);
}

// ---- attributes ------------------------------------------------------------

PyObject* none_if_null(PyObject* value) { return Py_NewRef(value != nullptr ? value : Py_None); }

PyObject* get_name(PyObject* self, void*) {
    ModuleFunction* f = as_function(self);
    if (f->name == nullptr) {
        f->name = PyUnicode_InternFromString(method_def_of(self)->ml_name);
        if (f->name == nullptr) {
            return nullptr;
        }
    }
    return Py_NewRef(f->name);
}

int set_string(PyObject*& field, PyObject* value, const char* message) {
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

PyObject* get_module(PyObject* self, void*) {
    return none_if_null(internals::module_of(as_function(self)->head));
}

// Any object is stored; deleting leaves nothing, which reads as None.
int set_module(PyObject* self, PyObject* value, void*) {
    store(internals::module_of(as_function(self)->head), value);
    return 0;
}

PyObject* get_doc(PyObject* self, void*) {
    ModuleFunction* f = as_function(self);
    const char* def_doc = method_def_of(self)->ml_doc;
    if (f->doc == nullptr && def_doc != nullptr) {
        f->doc = PyUnicode_FromString(def_doc);
        if (f->doc == nullptr) {
            return nullptr;
        }
    }
    return none_if_null(f->doc);
}

int set_doc(PyObject* self, PyObject* value, void*) {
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
    return Py_NewRef(field);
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
    if (value != Py_None && !accepts(value)) {
        PyErr_SetString(PyExc_TypeError, message);
        return -1;
    }
    store(field, value);
    return 0;
}

int is_tuple(PyObject* value) { return PyTuple_Check(value); }

int is_dict(PyObject* value) { return PyDict_Check(value); }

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

// Each attribute is read and set under the function's critical section, as
// the interpreter's own functions do without the interpreter lock: a reader
// takes its reference before another thread's store can release the value.
template <getter get>
PyObject* locked_get(PyObject* self, void* closure) {
    PyObject* value;
    Py_BEGIN_CRITICAL_SECTION(self);
    value = get(self, closure);
    Py_END_CRITICAL_SECTION();
    return value;
}

template <setter set>
int locked_set(PyObject* self, PyObject* value, void* closure) {
    int status;
    Py_BEGIN_CRITICAL_SECTION(self);
    status = set(self, value, closure);
    Py_END_CRITICAL_SECTION();
    return status;
}

// __module__ is an attribute here rather than a member: the member kind that
// reads a missing value as None is deprecated from 3.12 on. Each func_* name
// is a second name of the attribute above it, the name that functions had in
// Python 2 and that older introspection code still asks for.
PyGetSetDef function_getset[] = {
    {"__name__", locked_get<get_name>, locked_set<set_name>, nullptr, nullptr},
    {"func_name", locked_get<get_name>, locked_set<set_name>, nullptr, nullptr},
    {"__qualname__", locked_get<get_qualname>, locked_set<set_qualname>, nullptr, nullptr},
    {"__module__", locked_get<get_module>, locked_set<set_module>, nullptr, nullptr},
    {"__doc__", locked_get<get_doc>, locked_set<set_doc>, nullptr, nullptr},
    {"func_doc", locked_get<get_doc>, locked_set<set_doc>, nullptr, nullptr},
    {"__dict__", locked_get<get_dict>, locked_set<set_dict>, nullptr, nullptr},
    {"func_dict", locked_get<get_dict>, locked_set<set_dict>, nullptr, nullptr},
    {"__globals__", locked_get<get_globals>, nullptr, nullptr, nullptr},
    {"func_globals", locked_get<get_globals>, nullptr, nullptr, nullptr},
    {"__closure__", locked_get<get_closure>, nullptr, nullptr, nullptr},
    {"func_closure", locked_get<get_closure>, nullptr, nullptr, nullptr},
    {"__self__", locked_get<get_closure>, nullptr, nullptr, nullptr},
    {"__code__", locked_get<get_code>, nullptr, nullptr, nullptr},
    {"func_code", locked_get<get_code>, nullptr, nullptr, nullptr},
    {"__defaults__", locked_get<get_defaults>, locked_set<set_defaults>, nullptr, nullptr},
    {"func_defaults", locked_get<get_defaults>, locked_set<set_defaults>, nullptr, nullptr},
    {"__kwdefaults__", locked_get<get_kwdefaults>, locked_set<set_kwdefaults>, nullptr, nullptr},
    {"__annotations__", locked_get<get_annotations>, locked_set<set_annotations>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// ---- the type --------------------------------------------------------------

// clang-format off
PyTypeObject ModuleFunction_Type = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    LANGS_MODULE_NAME ".ModuleFunction",                      // tp_name
    sizeof(ModuleFunction),                                   // tp_basicsize
    0,                                                        // tp_itemsize
    function_dealloc,                                         // tp_dealloc
    offsetof(ModuleFunction, head) + internals::c_function_vectorcall_offset,  // tp_vectorcall_offset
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
    // NOLINTNEXTLINE(misc-redundant-expression): some versions' flag macros overlap
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,  // tp_flags
    nullptr,                                                  // tp_doc
    function_traverse,                                        // tp_traverse
    function_clear,                                           // tp_clear
    nullptr,                                                  // tp_richcompare
    offsetof(ModuleFunction, head) + internals::c_function_weaklist_offset,  // tp_weaklistoffset
    nullptr,                                                  // tp_iter
    nullptr,                                                  // tp_iternext
    function_methods,                                         // tp_methods
    nullptr,                                                  // tp_members
    function_getset,                                          // tp_getset
    nullptr,                                                  // tp_base
    nullptr,                                                  // tp_dict
    function_descr_get,                                       // tp_descr_get
    nullptr,                                                  // tp_descr_set
    offsetof(ModuleFunction, dict),                           // tp_dictoffset
};
// clang-format on

namespace calling {

PyObject* refuse_keywords(PyObject* self) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments",
                 method_def_of(self)->ml_name);
    return nullptr;
}

PyObject* refuse_arguments(PyObject* self, Py_ssize_t nargs) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)",
                 method_def_of(self)->ml_name, nargs);
    return nullptr;
}

}  // namespace calling

int ready_function_type() {
    // Readying once is enough: the type is static and shared by every import.
    if (ModuleFunction_Type.tp_flags & Py_TPFLAGS_READY) {
        return 0;
    }
    return PyType_Ready(&ModuleFunction_Type);
}

PyObject* new_module_function(PyMethodDef* method_def, PyObject* qualname, PyObject* code,
                              vectorcallfunc vectorcall) {
    ModuleFunction* f = PyObject_GC_New(ModuleFunction, &ModuleFunction_Type);
    if (f == nullptr) {
        return nullptr;
    }
    PyObject* self = reinterpret_cast<PyObject*>(f);
    internals::make_c_function_head(f->head, method_def, self, Py_NewRef(name(Name::langs)),
                                    vectorcall);
    f->dict = nullptr;
    f->name = nullptr;
    f->qualname = Py_NewRef(qualname);
    f->doc = nullptr;
    f->globals = Py_NewRef(records::globals.get());
    f->code = Py_NewRef(code);
    f->closure = nullptr;
    f->flags = 0;
    f->defaults = nullptr;
    f->kwdefaults = nullptr;
    f->annotations = nullptr;
    // Every call from a host's code takes a reference to the function; on a
    // free-threaded build a count that other threads share would make every
    // call of every thread write one word. The interpreter defers the counts
    // of its own functions (and 3.13 makes them immortal once a second
    // thread starts), and so do these, while no other thread can see them.
    PyUnstable_Object_EnableDeferredRefcount(self);
    internals::follow_immortalization(self, f->globals);
    PyObject_GC_Track(self);
    return self;
}

}  // namespace langs
