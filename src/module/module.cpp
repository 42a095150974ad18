// The module definition and its create slot; the exec slot is in exec.cpp.
#include "module/compat.h"
#include "module/exec.h"
#include "module/records.h"
#include "module/ref.h"

namespace langs {
namespace {

// Copies one attribute of the import spec into the module's dictionary.
// A missing attribute is skipped; -1 for any other failure.
int copy_spec_attribute(PyObject* spec, PyObject* dict, const char* from, const char* to,
                        bool store_none) {
    Ref value(PyObject_GetAttrString(spec, from));
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return 0;
        }
        return -1;
    }
    if (value.get() == Py_None && !store_none) {
        return 0;
    }
    return PyDict_SetItemString(dict, to, value.get());
}

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    std::int64_t current = compat::current_interpreter_id();
    if (records::interpreter == -1) {
        if (current == -1) {
            return nullptr;
        }
        records::interpreter = current;
    } else if (current != records::interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (records::stored_module) {
        return Ref::borrowed(records::stored_module.get()).release();
    }

    Ref module_name(PyObject_GetAttrString(spec, "name"));
    if (!module_name) return nullptr;
    Ref module(PyModule_NewObject(module_name.get()));
    module_name.reset();
    if (!module) return nullptr;
    PyObject* dict = PyModule_GetDict(module.get());
    if (dict == nullptr) return nullptr;
    if (copy_spec_attribute(spec, dict, "loader", "__loader__", true) < 0 ||
        copy_spec_attribute(spec, dict, "origin", "__file__", true) < 0 ||
        copy_spec_attribute(spec, dict, "parent", "__package__", true) < 0 ||
        copy_spec_attribute(spec, dict, "submodule_search_locations", "__path__", false) < 0) {
        return nullptr;
    }
    return module.release();
}

int exec_slot(PyObject* module) { return exec_module(module); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_slot)},
    {0, nullptr},
};

PyMethodDef no_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "langs",        // m_name
    nullptr,        // m_doc: the module has no docstring
    0,              // m_size: all state is process-wide
    no_methods,     // m_methods: the functions are bound by the module body
    module_slots,   // m_slots
    nullptr,        // m_traverse
    nullptr,        // m_clear
    nullptr,        // m_free
};

}  // namespace
}  // namespace langs

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_langs() {
    return PyModuleDef_Init(&langs::module_definition);
}
