#include "interpreter/stdlib.h"

#include <cstdint>
#include <cstring>

#include "interpreter/calls.h"
#include "interpreter/compat.h"
#include "interpreter/lookup.h"
#include "interpreter/records.h"
#include "interpreter/ref.h"

namespace langs::stdlib {
namespace {

// The modules whose namespaces os.walk, posixpath.splitext and what they call
// look their globals up in.
enum Module : int { os, posixpath, genericpath, stat, sys, builtins, module_count };

const char* const module_names[module_count] = {"os",   "posixpath", "genericpath",
                                                "stat", "sys",       "builtins"};

// What a binding must hold for the function that looks it up to behave as
// the standard library defines it.
enum class Expect {
    own_function,    // a function defined in this module (or, for islink, in genericpath)
    posix_function,  // the posix module's own function of that name
    module_object,   // the module of that name
    builtin,         // a built-in function of that name
    exception,       // the interpreter's exception class of that name
    type,            // the interpreter's type of that name
    builtins_scope,  // a namespace's built-ins: the built-ins module or its dictionary
    marker,          // a plain object() that only identity tests use
};

// The bindings the module itself calls or compares.
enum Role : int { walk_role, scandir_role, lstat_role, role_count, no_role = role_count };

struct Binding {
    Module module;
    const char* name;
    Expect expect;
    const void* object;  // the module's index, the exception's variable or the type
    bool applies;        // whether this version's functions look it up
    Role role = no_role;
};

constexpr bool auditing_walk = compat::walk_audit != compat::WalkAudit::none;
constexpr Module module_posixpath = posixpath, module_os = os, module_stat = stat, module_sys = sys,
                 module_genericpath = genericpath;

// clang-format off
const Binding bindings[] = {
    // os.walk, and what it recurses through: itself up to 3.8, os._walk in 3.9 to 3.11
    {os, "walk", Expect::own_function, nullptr, true, walk_role},
    {os, "_walk", Expect::own_function, nullptr, compat::walk_uses_inner_walk},
    {os, "fspath", Expect::posix_function, nullptr, true},
    {os, "scandir", Expect::posix_function, nullptr, true, scandir_role},
    {os, "lstat", Expect::posix_function, nullptr, true, lstat_role},
    {os, "path", Expect::module_object, &module_posixpath, true},
    {os, "sys", Expect::module_object, &module_sys, auditing_walk},
    {os, "_walk_symlinks_as_files", Expect::marker, nullptr, compat::walk_uses_symlinks_marker},
    {os, "__builtins__", Expect::builtins_scope, nullptr, true},
    {sys, "audit", Expect::builtin, nullptr, auditing_walk},
    // posixpath.splitext, join and islink, and what they reach
    {posixpath, "splitext", Expect::own_function, nullptr, true},
    {posixpath, "join", Expect::own_function, nullptr, true},
    {posixpath, "islink", Expect::own_function, nullptr, true},
    {posixpath, "_get_sep", Expect::own_function, nullptr, true},
    {posixpath, "os", Expect::module_object, &module_os, true},
    {posixpath, "stat", Expect::module_object, &module_stat, true},
    {posixpath, "genericpath", Expect::module_object, &module_genericpath, true},
    {posixpath, "__builtins__", Expect::builtins_scope, nullptr, true},
    {genericpath, "_splitext", Expect::own_function, nullptr, true},
    {genericpath, "os", Expect::module_object, &module_os, true},
    {genericpath, "stat", Expect::module_object, &module_stat, true},
    {genericpath, "__builtins__", Expect::builtins_scope, nullptr, true},
    {stat, "S_ISLNK", Expect::builtin, nullptr, true},
    // the built-ins they use, on the versions that use them
    {builtins, "next", Expect::builtin, nullptr, compat::walk_uses_next},
    {builtins, "StopIteration", Expect::exception, &PyExc_StopIteration, compat::walk_uses_next},
    {builtins, "isinstance", Expect::builtin, nullptr, true},
    {builtins, "OSError", Expect::exception, &PyExc_OSError, true},
    {builtins, "ValueError", Expect::exception, &PyExc_ValueError, true},
    {builtins, "AttributeError", Expect::exception, &PyExc_AttributeError, true},
    {builtins, "TypeError", Expect::exception, &PyExc_TypeError, true},
    {builtins, "BytesWarning", Expect::exception, &PyExc_BytesWarning, true},
    {builtins, "bytes", Expect::type, &PyBytes_Type, true},
    {builtins, "tuple", Expect::type, &PyTuple_Type, !compat::walk_recurses},
    {builtins, "reversed", Expect::type, &PyReversed_Type, !compat::walk_recurses},
    {builtins, "map", Expect::type, &PyMap_Type, compat::join_uses_map},
};
// clang-format on

constexpr int binding_count = sizeof bindings / sizeof bindings[0];

// The strings the checks look names up by, made once.
struct Keys {
    Record modules[module_count];
    Record bindings[binding_count];
    Record posix, dir_entry, is_dir, name, close, monitoring, get_tool;
};

struct State {
    Keys keys;
    bool standard_found = false;  // at the last search for the functions
    Record modules[module_count];
    PyObject* namespaces[module_count] = {};  // the modules' dictionaries, borrowed
    Record expected[binding_count];           // null for a binding that does not apply
    // Assigning a function's __code__ or __defaults__ changes no namespace,
    // so the code of every function found, and os.walk's defaults, are held
    // and compared on every check.
    Record codes[binding_count];
    Record walk_defaults;
    PyObject* roles[role_count] = {};  // borrowed from `expected`
    Record dir_entry_type, monitoring_get_tool;
    // Each namespace's stamp when last checked, and what the check found.
    std::uint64_t checked[module_count] = {};
    bool found_standard[module_count] = {};
    std::uint64_t checked_epoch = 0;
    bool standard = false;  // all of them, at the epoch checked
};

State state;

bool make_keys() {
    Keys& keys = state.keys;
    if (keys.get_tool) return true;
    auto make = [](Record& key, const char* text) {
        Ref made = Ref::steal(PyUnicode_InternFromString(text));
        if (!made) return false;
        key.replace(std::move(made));
        return true;
    };
    for (int m = 0; m < module_count; ++m) {
        if (!make(keys.modules[m], module_names[m])) return false;
    }
    for (int i = 0; i < binding_count; ++i) {
        if (!make(keys.bindings[i], bindings[i].name)) return false;
    }
    return make(keys.posix, "posix") && make(keys.dir_entry, "DirEntry") &&
           make(keys.is_dir, "is_dir") && make(keys.name, "name") && make(keys.close, "close") &&
           make(keys.monitoring, "monitoring") && make(keys.get_tool, "get_tool");
}

// Whether `function` is a function defined in module `m`'s source: its
// globals are the module's, and its code comes from the module's file, or
// from the module frozen into the interpreter (3.11 on), "<frozen os>".
bool defined_in(PyObject* function, int m) {
    if (!PyFunction_Check(function) || PyFunction_GET_GLOBALS(function) != state.namespaces[m]) {
        return false;
    }
    PyObject* filename =
        reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(function))->co_filename;
    Ref file = Ref::steal(PyModule_GetFilenameObject(state.modules[m].get()));
    Ref frozen = Ref::steal(PyUnicode_FromFormat("<frozen %s>", module_names[m]));
    bool found = (file && PyUnicode_Compare(filename, file.get()) == 0) ||
                 (frozen && PyUnicode_Compare(filename, frozen.get()) == 0);
    PyErr_Clear();
    return found;
}

bool is_builtin_named(PyObject* object, const char* name) {
    return PyCFunction_Check(object) &&
           std::strcmp(reinterpret_cast<PyCFunctionObject*>(object)->m_ml->ml_name, name) == 0;
}

// Whether `found`, bound under `key` as `binding` says, is what the standard
// library binds there.
bool expected_object(const Binding& binding, PyObject* key, PyObject* found, PyObject* posix) {
    switch (binding.expect) {
        case Expect::own_function:
            return defined_in(found, binding.module) ||
                   (std::strcmp(binding.name, "islink") == 0 && defined_in(found, genericpath));
        case Expect::posix_function:
            return PyDict_GetItemWithError(PyModule_GetDict(posix), key) == found;
        case Expect::module_object:
            return found == state.modules[*static_cast<const Module*>(binding.object)].get();
        case Expect::builtin:
            return is_builtin_named(found, binding.name);
        case Expect::exception:
            return found == *static_cast<PyObject* const*>(binding.object);
        case Expect::type:
            return found == static_cast<const PyObject*>(binding.object);
        case Expect::builtins_scope:
            return found == records::builtins.get() || found == state.namespaces[builtins];
        case Expect::marker:
            return Py_TYPE(found) == &PyBaseObject_Type;
    }
    return false;
}

Ref imported(PyObject* key) {
    Ref module = Ref::steal(PyImport_GetModule(key));
    if (module && !PyModule_CheckExact(module.get())) return Ref();
    return module;
}

// Finds the modules, the functions and what they look up. Returns false,
// with no error set or one to clear, when the library at hand is not the
// standard one or cannot be read: main() then calls it.
bool find_standard() {
    for (PyObject*& role : state.roles)
        role = nullptr;
    if (!make_keys()) return false;
    for (int m = 0; m < module_count; ++m) {
        Ref module = imported(state.keys.modules[m].get());
        if (!module) return false;
        state.namespaces[m] = PyModule_GetDict(module.get());
        state.modules[m].replace(std::move(module));
        state.checked[m] = 0;
    }
    Ref posix = imported(state.keys.posix.get());
    if (!posix) return false;
    PyObject* dir_entry =
        PyDict_GetItemWithError(PyModule_GetDict(posix.get()), state.keys.dir_entry.get());
    if (dir_entry == nullptr || !PyType_Check(dir_entry)) return false;
    state.dir_entry_type.replace(Ref::borrow(dir_entry));

    for (int i = 0; i < binding_count; ++i) {
        const Binding& binding = bindings[i];
        state.expected[i].clear();
        state.codes[i].clear();
        if (!binding.applies) continue;
        PyObject* key = state.keys.bindings[i].get();
        PyObject* found = PyDict_GetItemWithError(state.namespaces[binding.module], key);
        if (found == nullptr || !expected_object(binding, key, found, posix.get())) return false;
        state.expected[i].replace(Ref::borrow(found));
        if (binding.expect == Expect::own_function) {
            state.codes[i].replace(Ref::borrow(PyFunction_GET_CODE(found)));
        }
        if (binding.role != no_role) state.roles[binding.role] = found;
    }
    // os.walk(top) is called with its own defaults: topdown, no onerror, no links followed.
    PyObject* walk = state.roles[walk_role];
    PyObject* defaults = PyFunction_GET_DEFAULTS(walk);
    if (defaults == nullptr || PyTuple_GET_SIZE(defaults) != 3 ||
        PyTuple_GET_ITEM(defaults, 0) != Py_True || PyTuple_GET_ITEM(defaults, 1) != Py_None ||
        PyTuple_GET_ITEM(defaults, 2) != Py_False || PyFunction_GET_KW_DEFAULTS(walk) != nullptr) {
        return false;
    }
    state.walk_defaults.replace(Ref::borrow(defaults));

    if (compat::has_monitoring) {
        Ref monitoring =
            Ref::steal(PyObject_GetAttr(state.modules[sys].get(), state.keys.monitoring.get()));
        if (!monitoring) return false;
        Ref get_tool = Ref::steal(PyObject_GetAttr(monitoring.get(), state.keys.get_tool.get()));
        if (!get_tool) return false;
        state.monitoring_get_tool.replace(std::move(get_tool));
    }
    for (PyObject* dict : state.namespaces) {
        if (!compat::watch_dict(dict)) return false;
    }
    state.checked_epoch = 0;
    return true;
}

// Whether `m`'s namespace holds what it held when the library was found
// standard, with only exact strings as keys, so that the lookups run no code.
bool namespace_standard(int m) {
    PyObject* dict = state.namespaces[m];
    bool standard = has_only_string_keys(dict);
    for (int i = 0; i < binding_count && standard; ++i) {
        if (bindings[i].module != m || !state.expected[i]) continue;
        standard =
            PyDict_GetItemWithError(dict, state.keys.bindings[i].get()) == state.expected[i].get();
    }
    if (PyErr_Occurred()) {
        PyErr_Clear();
        standard = false;
    }
    return standard;
}

// Whether every namespace is standard: a namespace is checked again only
// when its stamp has moved, either way, and none is while no watched
// namespace has changed at all.
bool bindings_standard() {
    std::uint64_t epoch = compat::stamps_epoch();
    if (epoch != 0 && epoch == state.checked_epoch) return state.standard;
    bool standard = true;
    for (int m = 0; m < module_count; ++m) {
        std::uint64_t stamp = compat::dict_stamp(state.namespaces[m]);
        if (stamp != state.checked[m]) {
            state.found_standard[m] = namespace_standard(m);
            state.checked[m] = stamp;
        }
        standard = standard && state.found_standard[m];
    }
    state.standard = standard;
    state.checked_epoch = epoch;
    return standard;
}

// What no namespace records: a module given another class, whose attribute
// reads then need not find its namespace, or a function given other code.
bool objects_standard() {
    for (const Record& module : state.modules) {
        if (!PyModule_CheckExact(module.get())) return false;
    }
    for (int i = 0; i < binding_count; ++i) {
        if (state.codes[i] &&
            PyFunction_GET_CODE(state.expected[i].get()) != state.codes[i].get()) {
            return false;
        }
    }
    return true;
}

bool standard() { return state.standard_found && objects_standard() && bindings_standard(); }

}  // namespace

bool calls_watched() {
    // Found anew whenever found wanting: the host may have put the standard
    // functions back, or reloaded their modules.
    if (!standard()) {
        state.standard_found = find_standard();
        PyErr_Clear();
    }
    if (compat::tracing_active()) return true;
    if (!compat::has_monitoring || !state.standard_found) return false;
    for (int tool = 0; tool < compat::monitoring_tool_ids; ++tool) {
        Ref id = Ref::steal(PyLong_FromLong(tool));
        Ref user = id ? call(state.monitoring_get_tool.get(), id.get()) : Ref();
        if (!user) {
            PyErr_Clear();
            return true;
        }
        if (user.get() != Py_None) return true;
    }
    return false;
}

bool is_walk(PyObject* walk) {
    return walk == state.roles[walk_role] && standard() &&
           PyFunction_GET_DEFAULTS(walk) == state.walk_defaults.get() &&
           PyFunction_GET_KW_DEFAULTS(walk) == nullptr;
}

bool is_path(PyObject* path) {
    return path == state.modules[posixpath].get() && !compat::tracing_active() && standard();
}

PyObject* scandir() { return state.roles[scandir_role]; }
PyObject* lstat() { return state.roles[lstat_role]; }
PyTypeObject* dir_entry_type() {
    return reinterpret_cast<PyTypeObject*>(state.dir_entry_type.get());
}
PyObject* is_dir_name() { return state.keys.is_dir.get(); }
PyObject* entry_name_name() { return state.keys.name.get(); }
PyObject* close_name() { return state.keys.close.get(); }

}  // namespace langs::stdlib
