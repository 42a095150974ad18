// The module definition and its create slot; the exec slot is in exec.cpp.
#include "interpreter/compat.h"
#include "interpreter/module_name.h"
#include "interpreter/records.h"
#include "interpreter/ref.h"
#include "module/exec.h"

namespace langs {
namespace {

// The import spec's attributes that the create slot copies into the new
// module's dictionary, in order. A missing attribute is skipped.
struct SpecAttribute {
    const char* attribute;
    const char* key;
    enum { none_stored, none_skipped } if_none;
};

const SpecAttribute spec_attributes[] = {
    {"loader", "__loader__", SpecAttribute::none_stored},
    {"origin", "__file__", SpecAttribute::none_stored},
    {"parent", "__package__", SpecAttribute::none_stored},
    {"submodule_search_locations", "__path__", SpecAttribute::none_skipped},
};

// -1 for any failure but a missing attribute.
int copy_spec_attribute(PyObject* spec, PyObject* dict, const SpecAttribute& copied) {
    Ref value = Ref::steal(PyObject_GetAttrString(spec, copied.attribute));
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return 0;
        }
        return -1;
    }
    if (value.get() == Py_None && copied.if_none == SpecAttribute::none_skipped) {
        return 0;
    }
    return PyDict_SetItemString(dict, copied.key, value.get());
}

// Run by Py_FinalizeEx. An embedding host may initialise the interpreter
// again, and the new one may get the old one's id; the records still belong
// to the finalised one, so the new one is refused like any other.
void interpreter_ended() { records::interpreter = records::ended_interpreter; }

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (records::interpreter == -1) {
        if (current == -1) {
            return nullptr;
        }
        records::interpreter = current;
        // Without a free exit slot the end goes unnoticed; nothing else fails.
        Py_AtExit(interpreter_ended);
    } else if (current != records::interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (records::stored_module) {
        return Ref::borrow(records::stored_module.get()).release();
    }

    Ref module_name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!module_name) return nullptr;
    Ref module = Ref::steal(PyModule_NewObject(module_name.get()));
    module_name.reset();
    if (!module) return nullptr;
    PyObject* dict = PyModule_GetDict(module.get());
    if (dict == nullptr) return nullptr;
    for (const SpecAttribute& copied : spec_attributes) {
        if (copy_spec_attribute(spec, dict, copied) < 0) return nullptr;
    }
    return module.release();
}

int exec_slot(PyObject* module) { return exec_module(module); }

// clang-format off
PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_slot)},
    // Every record says how it is safe between threads (records.h).
    LANGS_GIL_SLOT
    {0, nullptr},
};
// clang-format on

PyMethodDef no_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    LANGS_MODULE_NAME,  // m_name
    nullptr,            // m_doc: the module has no docstring
    0,                  // m_size: all state is process-wide
    no_methods,         // m_methods: the functions are bound by the module body
    module_slots,       // m_slots
    nullptr,            // m_traverse
    nullptr,            // m_clear
    nullptr,            // m_free
};

}  // namespace
}  // namespace langs

PyMODINIT_FUNC PyInit_langs() { return PyModuleDef_Init(&langs::module_definition); }
