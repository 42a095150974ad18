#include "interpreter/stdlib.h"

#include <cstdint>
#include <cstring>

#include "interpreter/calls.h"
#include "interpreter/compat.h"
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

// The bindings the module itself calls or checks on every use.
enum Role : int {
    walk_role,
    splitext_role,
    inner_splitext_role,
    scandir_role,
    lstat_role,
    role_count,
    no_role = role_count
};

struct Binding {
    Module module;
    const char* name;
    Expect expect;
    const void* object;  // the module's name, the exception's variable or the type
    bool applies;        // whether this version's functions look it up
    Role role = no_role;
};

constexpr bool recursing_walk = compat::walk_uses_inner_walk;
constexpr bool auditing_walk = compat::walk_audit != compat::WalkAudit::none;

// clang-format off
const Binding bindings[] = {
    // os.walk itself, and the recursion of 3.8 through os.walk, 3.9 to 3.11 through os._walk
    {os, "walk", Expect::own_function, nullptr, true, walk_role},
    {os, "_walk", Expect::own_function, nullptr, recursing_walk},
    {os, "fspath", Expect::posix_function, nullptr, true},
    {os, "scandir", Expect::posix_function, nullptr, true, scandir_role},
    {os, "lstat", Expect::posix_function, nullptr, true, lstat_role},
    {os, "path", Expect::module_object, "posixpath", true},
    {os, "sys", Expect::module_object, "sys", auditing_walk},
    {os, "_walk_symlinks_as_files", Expect::marker, nullptr, compat::walk_uses_symlinks_marker},
    {os, "__builtins__", Expect::builtins_scope, nullptr, true},
    {sys, "audit", Expect::builtin, nullptr, auditing_walk},
    // posixpath.splitext, join and islink, and what they reach
    {posixpath, "splitext", Expect::own_function, nullptr, true, splitext_role},
    {posixpath, "join", Expect::own_function, nullptr, true},
    {posixpath, "islink", Expect::own_function, nullptr, true},
    {posixpath, "_get_sep", Expect::own_function, nullptr, true},
    {posixpath, "os", Expect::module_object, "os", true},
    {posixpath, "stat", Expect::module_object, "stat", true},
    {posixpath, "genericpath", Expect::module_object, "genericpath", true},
    {posixpath, "__builtins__", Expect::builtins_scope, nullptr, true},
    {genericpath, "_splitext", Expect::own_function, nullptr, true, inner_splitext_role},
    {genericpath, "os", Expect::module_object, "os", true},
    {genericpath, "stat", Expect::module_object, "stat", true},
    {genericpath, "__builtins__", Expect::builtins_scope, nullptr, true},
    {stat, "S_ISLNK", Expect::builtin, nullptr, true},
    // the built-ins they use
    {builtins, "next", Expect::builtin, nullptr, true},
    {builtins, "isinstance", Expect::builtin, nullptr, true},
    {builtins, "OSError", Expect::exception, &PyExc_OSError, true},
    {builtins, "StopIteration", Expect::exception, &PyExc_StopIteration, true},
    {builtins, "ValueError", Expect::exception, &PyExc_ValueError, true},
    {builtins, "AttributeError", Expect::exception, &PyExc_AttributeError, true},
    {builtins, "TypeError", Expect::exception, &PyExc_TypeError, true},
    {builtins, "BytesWarning", Expect::exception, &PyExc_BytesWarning, true},
    {builtins, "bytes", Expect::type, &PyBytes_Type, true},
    {builtins, "tuple", Expect::type, &PyTuple_Type, true},
    {builtins, "reversed", Expect::type, &PyReversed_Type, true},
    {builtins, "map", Expect::type, &PyMap_Type, true},
};
// clang-format on

constexpr int binding_count = sizeof bindings / sizeof bindings[0];

struct State {
    bool ready = false;
    Record modules[module_count];
    PyObject* namespaces[module_count] = {};   // the modules' dictionaries, borrowed
    std::uint64_t checked[module_count] = {};  // each namespace's stamp when last checked
    bool found_standard[module_count] = {};
    std::uint64_t checked_epoch = 0;
    bool standard = false;  // all of them, at the epoch checked
    Record keys[binding_count];
    Record expected[binding_count];    // null for a binding that does not apply
    PyObject* roles[role_count] = {};  // borrowed from `expected`
    // Read on every check: assigning a function's __code__ or __defaults__
    // changes no namespace.
    PyObject* codes[role_count] = {};
    PyObject* walk_defaults = nullptr;
    Record is_dir, name, close, monitoring_get_tool;
};

State state;

// Whether `function` is a function defined in `module`'s source: its globals
// are the module's, and its code comes from the module's file, or from the
// module frozen into the interpreter (3.11 on), as "<frozen os>".
bool defined_in(PyObject* function, PyObject* module) {
    if (!PyFunction_Check(function) ||
        PyFunction_GET_GLOBALS(function) != PyModule_GetDict(module)) {
        return false;
    }
    PyObject* filename =
        reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(function))->co_filename;
    Ref file = Ref::steal(PyModule_GetFilenameObject(module));
    Ref frozen = Ref::steal(PyUnicode_FromFormat("<frozen %s>", PyModule_GetName(module)));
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
            return defined_in(found, state.modules[binding.module].get()) ||
                   (std::strcmp(binding.name, "islink") == 0 &&
                    defined_in(found, state.modules[genericpath].get()));
        case Expect::posix_function:
            return PyDict_GetItemWithError(PyModule_GetDict(posix), key) == found;
        case Expect::module_object:
            for (int i = 0; i < module_count; ++i) {
                if (std::strcmp(module_names[i], static_cast<const char*>(binding.object)) == 0) {
                    return found == state.modules[i].get();
                }
            }
            return false;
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

Ref interned(const char* text) { return Ref::steal(PyUnicode_InternFromString(text)); }

// Finds the modules, the functions and what they look up, once. Returns false,
// with no error set, when the library at hand is not the standard one (or
// cannot be read); the module then always calls it.
bool set_up() {
    for (int i = 0; i < module_count; ++i) {
        Ref key = interned(module_names[i]);
        if (!key) return false;
        Ref module = Ref::steal(PyImport_GetModule(key.get()));
        if (!module || !PyModule_CheckExact(module.get())) return false;
        state.namespaces[i] = PyModule_GetDict(module.get());
        state.modules[i].replace(std::move(module));
    }
    Ref posix_name = interned("posix");
    if (!posix_name) return false;
    Ref posix = Ref::steal(PyImport_GetModule(posix_name.get()));
    if (!posix || !PyModule_CheckExact(posix.get())) return false;

    for (int i = 0; i < binding_count; ++i) {
        const Binding& binding = bindings[i];
        if (!binding.applies) continue;
        Ref key = interned(binding.name);
        if (!key) return false;
        PyObject* found = PyDict_GetItemWithError(state.namespaces[binding.module], key.get());
        if (found == nullptr || !expected_object(binding, key.get(), found, posix.get())) {
            return false;
        }
        state.keys[i].replace(std::move(key));
        state.expected[i].replace(Ref::borrow(found));
        if (binding.role != no_role) {
            state.roles[binding.role] = found;
            if (PyFunction_Check(found)) state.codes[binding.role] = PyFunction_GET_CODE(found);
        }
    }
    // os.walk(top) is called with its own defaults: topdown, no onerror, no links followed.
    PyObject* walk = state.roles[walk_role];
    PyObject* defaults = PyFunction_GET_DEFAULTS(walk);
    if (defaults == nullptr || PyTuple_GET_SIZE(defaults) != 3 ||
        PyTuple_GET_ITEM(defaults, 0) != Py_True || PyTuple_GET_ITEM(defaults, 1) != Py_None ||
        PyTuple_GET_ITEM(defaults, 2) != Py_False || PyFunction_GET_KW_DEFAULTS(walk) != nullptr) {
        return false;
    }
    state.walk_defaults = defaults;

    Ref is_dir = interned("is_dir");
    Ref name = interned("name");
    Ref close = interned("close");
    if (!is_dir || !name || !close) return false;
    state.is_dir.replace(std::move(is_dir));
    state.name.replace(std::move(name));
    state.close.replace(std::move(close));

    if (compat::has_monitoring) {
        Ref monitoring = Ref::steal(PyObject_GetAttrString(state.modules[sys].get(), "monitoring"));
        if (!monitoring) return false;
        Ref get_tool = Ref::steal(PyObject_GetAttrString(monitoring.get(), "get_tool"));
        if (!get_tool) return false;
        state.monitoring_get_tool.replace(std::move(get_tool));
    }
    for (int i = 0; i < module_count; ++i) {
        if (i != builtins && !compat::watch_dict(state.namespaces[i])) return false;
    }
    // The built-ins change more often (the interactive `_`), and are watched
    // by the global-name lookup's own use.
    if (!compat::watch_dict(state.namespaces[builtins])) return false;
    return true;
}

bool ready() {
    if (!state.ready) {
        state.ready = true;  // tried once; a library found wanting stays so
        if (!set_up()) {
            PyErr_Clear();
            for (Record& module : state.modules)
                module.clear();
            return false;
        }
    }
    return state.modules[os].get() != nullptr;
}

// Whether `m`'s namespace holds what it held when the library was found
// standard, with only exact strings as keys, so that the lookups run no code.
bool namespace_standard(int m) {
    PyObject* dict = state.namespaces[m];
    bool standard = true;
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (standard && PyDict_Next(dict, &position, &key, &value)) {
        standard = PyUnicode_CheckExact(key);
    }
    for (int i = 0; i < binding_count && standard; ++i) {
        if (bindings[i].module != m || !state.expected[i]) continue;
        standard = PyDict_GetItemWithError(dict, state.keys[i].get()) == state.expected[i].get();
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

bool code_unchanged(Role role) {
    return PyFunction_GET_CODE(state.roles[role]) == state.codes[role];
}

}  // namespace

bool calls_watched() {
    if (compat::tracing_active()) return true;
    if (!compat::has_monitoring || !ready()) return false;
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
    return ready() && walk == state.roles[walk_role] && bindings_standard() &&
           code_unchanged(walk_role) && PyFunction_GET_DEFAULTS(walk) == state.walk_defaults &&
           PyFunction_GET_KW_DEFAULTS(walk) == nullptr;
}

bool is_path(PyObject* path) {
    return ready() && path == state.modules[posixpath].get() && PyModule_CheckExact(path) &&
           !compat::tracing_active() && bindings_standard() && code_unchanged(splitext_role) &&
           code_unchanged(inner_splitext_role);
}

PyObject* scandir() { return state.roles[scandir_role]; }
PyObject* lstat() { return state.roles[lstat_role]; }
PyObject* is_dir_name() { return state.is_dir.get(); }
PyObject* entry_name_name() { return state.name.get(); }
PyObject* close_name() { return state.close.get(); }

}  // namespace langs::stdlib
