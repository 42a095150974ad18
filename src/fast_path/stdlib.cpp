#include "fast_path/stdlib.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "fast_path/code_fingerprint.h"
#include "fast_path/names.h"
#include "fast_path/records.h"
#include "fast_path/stdlib_fingerprints.h"
#include "fast_path/stdlib_versions.h"
#include "interpreter/calls.h"
#include "interpreter/compat.h"
#include "interpreter/dict_stamps.h"
#include "interpreter/internals.h"
#include "interpreter/lookup.h"
#include "interpreter/records.h"
#include "interpreter/ref.h"

namespace langs::stdlib {
namespace {

// The modules whose namespaces os.walk, posixpath.splitext and what they call
// look their globals up in.
enum Module : int { os, posixpath, genericpath, stat, sys, builtins, module_count };

const char* const module_texts[module_count] = {"os",   "posixpath", "genericpath",
                                                "stat", "sys",       "builtins"};

// Each of these namespaces is watched beside the module's own, and one left
// unwatched would keep the native walk and split off.
static_assert(module_count + namespaces_watched <= stamps::capacity,
              "the namespace stamps' table holds every namespace the module watches");

// What a binding must hold for the function that looks it up to behave as
// the standard library defines it.
enum class Expect {
    own_function,    // a function defined in this module (or, for islink, in genericpath)
    c_function,      // the function of that name that a built-in module defines
    module_object,   // the module of that name
    exception,       // the interpreter's exception class of that name
    type,            // the interpreter's type of that name
    builtins_scope,  // a namespace's built-ins: the built-ins module or its dictionary
    marker,          // a plain object() that only identity tests use
};

// What the expectation names, for the kinds that name something.
struct Target {
    const char* home = nullptr;            // c_function: the defining module's name
    int module = -1;                       // module_object: a Module
    PyObject* const* exception = nullptr;  // exception: the interpreter's variable
    const PyTypeObject* type = nullptr;    // type
};

constexpr Target defined_by(const char* home) {
    Target target;
    target.home = home;
    return target;
}
constexpr Target module_named(Module module) {
    Target target;
    target.module = module;
    return target;
}
constexpr Target raised(PyObject* const* exception) {
    Target target;
    target.exception = exception;
    return target;
}
constexpr Target of_type(const PyTypeObject* type) {
    Target target;
    target.type = type;
    return target;
}

// The bindings whose objects the module itself calls.
enum Role : int { walk_role, scandir_role, lstat_role, is_link_mode_role, join_role, no_role };

struct Binding {
    Module module;
    const char* name;
    Expect expect;
    Target target;
    bool applies;  // whether this version's functions look it up
    Role role = no_role;
};

constexpr bool auditing_walk = walk.audit != WalkAudit::none;
constexpr bool steps_with_next = walk.read == FolderRead::next_in_with;

// clang-format off
constexpr Binding bindings[] = {
    // os.walk, and what it recurses through: itself up to 3.8, os._walk in 3.9 to 3.11
    {os, "walk", Expect::own_function, {}, true, walk_role},
    {os, "_walk", Expect::own_function, {}, walk.inner_walk},
    {os, "fspath", Expect::c_function, defined_by("posix"), true},
    {os, "scandir", Expect::c_function, defined_by("posix"), true, scandir_role},
    {os, "lstat", Expect::c_function, defined_by("posix"), true, lstat_role},
    {os, "path", Expect::module_object, module_named(posixpath), true},
    {os, "sys", Expect::module_object, module_named(sys), auditing_walk},
    {os, "_walk_symlinks_as_files", Expect::marker, {}, walk.symlinks_marker},
    {os, "__builtins__", Expect::builtins_scope, {}, true},
    {sys, "audit", Expect::c_function, defined_by("sys"), auditing_walk},
    // posixpath.splitext, join and islink, and what they reach
    {posixpath, "splitext", Expect::own_function, {}, true},
    {posixpath, "join", Expect::own_function, {}, true, join_role},
    {posixpath, "islink", Expect::own_function, {}, true},
    {posixpath, "_get_sep", Expect::own_function, {}, true},
    {posixpath, "os", Expect::module_object, module_named(os), true},
    {posixpath, "stat", Expect::module_object, module_named(stat), true},
    {posixpath, "genericpath", Expect::module_object, module_named(genericpath), true},
    {posixpath, "__builtins__", Expect::builtins_scope, {}, true},
    {genericpath, "_splitext", Expect::own_function, {}, true},
    {genericpath, "os", Expect::module_object, module_named(os), true},
    {genericpath, "stat", Expect::module_object, module_named(stat), true},
    {genericpath, "__builtins__", Expect::builtins_scope, {}, true},
    {stat, "S_ISLNK", Expect::c_function, defined_by("_stat"), true, is_link_mode_role},
    // the built-ins they use, on the versions that use them
    {builtins, "next", Expect::c_function, defined_by("builtins"), steps_with_next},
    {builtins, "StopIteration", Expect::exception, raised(&PyExc_StopIteration), steps_with_next},
    {builtins, "isinstance", Expect::c_function, defined_by("builtins"), true},
    {builtins, "OSError", Expect::exception, raised(&PyExc_OSError), true},
    {builtins, "ValueError", Expect::exception, raised(&PyExc_ValueError), true},
    {builtins, "AttributeError", Expect::exception, raised(&PyExc_AttributeError), true},
    {builtins, "TypeError", Expect::exception, raised(&PyExc_TypeError), true},
    {builtins, "BytesWarning", Expect::exception, raised(&PyExc_BytesWarning), true},
    {builtins, "bytes", Expect::type, of_type(&PyBytes_Type), true},
    {builtins, "tuple", Expect::type, of_type(&PyTuple_Type), !walk.recurses},
    {builtins, "reversed", Expect::type, of_type(&PyReversed_Type), !walk.recurses},
    {builtins, "map", Expect::type, of_type(&PyMap_Type), join_uses_map},
};
// clang-format on

constexpr int binding_count = sizeof bindings / sizeof bindings[0];

// The binding that plays `role`, found when compiling (a role that no
// binding plays runs off the table, which does not compile).
constexpr int binding_of(Role role) {
    int found = 0;
    while (bindings[found].role != role)
        ++found;
    return found;
}

// The strings the checks look names up by, made once.
struct Keys {
    Record module_names[module_count];
    Record binding_names[binding_count];
};

}  // namespace
}  // namespace langs::stdlib

namespace langs {

struct records::LibraryChecks {
    stdlib::Keys keys;
    bool standard_found = false;  // at the last search for the functions
    bool searching = false;       // a search is running (find_standard())
    Record modules[stdlib::module_count];
    PyObject* namespaces[stdlib::module_count] = {};  // the modules' dictionaries, borrowed
    Record expected[stdlib::binding_count];           // null for a binding that does not apply
    // Assigning a function's __code__ or __defaults__ changes no namespace,
    // so the code of every function found, and os.walk's defaults, are held
    // and compared on every check.
    struct HeldCode {
        int binding;
        Record code;
    };
    HeldCode codes[stdlib::binding_count];  // the first `code_count`
    int code_count = 0;
    Record walk_defaults;
    // sys.monitoring.get_tool, and the tool ids it is asked about; where a
    // tool's events outlive its id, get_events too.
    Record get_tool;
    bool get_tool_direct = false;  // the built-in's own C function may be called
    Record get_events;
    bool get_events_direct = false;
    Record tool_ids[stdlib::monitoring_tool_ids];
    // Each namespace's stamp when last checked, and what the check found.
    std::uint64_t checked[stdlib::module_count] = {};
    bool found_standard[stdlib::module_count] = {};
    std::uint64_t checked_epoch = 0;
    bool standard = false;  // all of them, at the epoch checked

    // Only a free-threaded build releases a thread's checks (compat::PerThread).
    void release() {
        standard_found = false;
        for (Record& key : keys.module_names)
            key.clear();
        for (Record& key : keys.binding_names)
            key.clear();
        for (Record& module : modules)
            module.clear();
        for (Record& object : expected)
            object.clear();
        for (HeldCode& held : codes)
            held.code.clear();
        walk_defaults.clear();
        get_tool.clear();
        get_events.clear();
        for (Record& id : tool_ids)
            id.clear();
    }
};

LANGS_PER_THREAD compat::PerThread<records::LibraryChecks> records::library_checks;

}  // namespace langs

namespace langs::stdlib {
namespace {

// This thread's checks, once an entry point below has got them.
records::LibraryChecks& checks() { return records::library_checks.made(); }

// The object found for the binding that plays `role`.
template <Role role>
PyObject* playing() {
    constexpr int binding = binding_of(role);
    return checks().expected[binding].get();
}

bool make_keys() {
    Keys& keys = checks().keys;
    if (keys.binding_names[binding_count - 1]) return true;
    auto make = [](Record& key, const char* text) {
        Ref made = Ref::steal(PyUnicode_InternFromString(text));
        if (!made) return false;
        key.replace(std::move(made));
        return true;
    };
    for (int m = 0; m < module_count; ++m) {
        if (!make(keys.module_names[m], module_texts[m])) return false;
    }
    for (int i = 0; i < binding_count; ++i) {
        if (!make(keys.binding_names[i], bindings[i].name)) return false;
    }
    return true;
}

// Whether `function` is a function defined in module `m`'s source: its
// globals are the module's, and its code comes from the module's file, or
// from the module frozen into the interpreter (3.11 on), "<frozen os>".
bool defined_in(PyObject* function, int m) {
    if (!PyFunction_Check(function) || PyFunction_GET_GLOBALS(function) != checks().namespaces[m]) {
        return false;
    }
    // Held: looking up __file__ may run code that replaces the function's code.
    Ref filename = Ref::borrow(internals::function_file(function));
    Ref file = Ref::steal(PyModule_GetFilenameObject(checks().modules[m].get()));
    Ref frozen = Ref::steal(PyUnicode_FromFormat("<frozen %s>", module_texts[m]));
    bool found = (file && PyUnicode_Compare(filename.get(), file.get()) == 0) ||
                 (frozen && PyUnicode_Compare(filename.get(), frozen.get()) == 0);
    PyErr_Clear();
    return found;
}

// Whether `object` is the built-in function `name` of the built-in module
// `home`: what the interpreter made from that module's own method table,
// bound to that module. Equality with whatever a module holds now proves
// nothing, as a host may have bound the same object into both.
bool is_c_function_of(PyObject* object, const char* home, const char* name) {
    if (!PyCFunction_Check(object)) return false;
    PyObject* self = PyCFunction_GET_SELF(object);
    PyModuleDef* definition =
        self != nullptr && PyModule_Check(self) ? PyModule_GetDef(self) : nullptr;
    if (definition == nullptr || definition->m_name == nullptr ||
        std::strcmp(definition->m_name, home) != 0 || definition->m_methods == nullptr) {
        return false;
    }
    const PyMethodDef* method = internals::c_function_method_def(object);
    for (const PyMethodDef* own = definition->m_methods; own->ml_name != nullptr; ++own) {
        if (own == method) return std::strcmp(own->ml_name, name) == 0;
    }
    return false;
}

// Whether `found`, bound as `binding` says, is what the standard library
// binds there.
bool expected_object(const Binding& binding, PyObject* found) {
    const Target& target = binding.target;
    switch (binding.expect) {
        case Expect::own_function:
            return defined_in(found, binding.module) ||
                   (std::strcmp(binding.name, "islink") == 0 && defined_in(found, genericpath));
        case Expect::c_function:
            return is_c_function_of(found, target.home, binding.name);
        case Expect::module_object:
            return found == checks().modules[target.module].get();
        case Expect::exception:
            return found == *target.exception;
        case Expect::type:
            return found == reinterpret_cast<const PyObject*>(target.type);
        case Expect::builtins_scope:
            return found == records::builtins.get() || found == checks().namespaces[builtins];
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

// sys.monitoring's function `which`, held in `function`, and whether its
// own C function of one argument may be called directly.
bool find_monitoring_function(PyObject* monitoring, LibraryName which, Record& function,
                              bool& direct) {
    Ref found = Ref::steal(PyObject_GetAttr(monitoring, name(which)));
    if (!found) return false;
    direct = is_c_function_of(found.get(), "sys.monitoring", PyUnicode_AsUTF8(name(which))) &&
             (PyCFunction_GET_FLAGS(found.get()) & ~METH_COEXIST) == METH_O;
    function.replace(std::move(found));
    return true;
}

// sys.monitoring.get_tool (and get_events, where a tool's events outlive its
// id) and the ids to ask them about, where there is sys.monitoring.
bool find_get_tool() {
    if (!has_monitoring) return true;
    Ref monitoring =
        Ref::steal(PyObject_GetAttr(checks().modules[sys].get(), name(LibraryName::monitoring)));
    if (!monitoring) return false;
    if (!find_monitoring_function(monitoring.get(), LibraryName::get_tool, checks().get_tool,
                                  checks().get_tool_direct) ||
        (freed_tools_keep_events &&
         !find_monitoring_function(monitoring.get(), LibraryName::get_events, checks().get_events,
                                   checks().get_events_direct))) {
        return false;
    }
    for (int tool = 0; tool < monitoring_tool_ids; ++tool) {
        if (checks().tool_ids[tool]) continue;
        Ref id = Ref::steal(PyLong_FromLong(tool));
        if (!id) return false;
        checks().tool_ids[tool].replace(std::move(id));
    }
    return true;
}

// Whether the code of the functions found is code that the native walk and
// split were checked against, for this version.
bool checked_code_found() {
    CodeFingerprint fingerprint;
    for (int n = 0; n < checks().code_count; ++n) {
        if (!fingerprint.add_code(checks().codes[n].code.get())) return false;
    }
    constexpr unsigned version = PY_VERSION_HEX >> 16;
    for (const CheckedCode& checked : checked_code) {
        if (checked.version == version && checked.fingerprint == fingerprint.value()) return true;
    }
    return false;
}

// Finds the modules, the functions and what they look up: whether the
// library at hand is the standard one. Called only by find_standard().
bool search_standard() {
    if (!make_keys()) return false;
    for (int m = 0; m < module_count; ++m) {
        Ref module = imported(checks().keys.module_names[m].get());
        // Only exact strings as keys: no lookup below runs a key's __eq__.
        if (!module || !has_only_string_keys(PyModule_GetDict(module.get()))) return false;
        checks().namespaces[m] = PyModule_GetDict(module.get());
        checks().modules[m].replace(std::move(module));
        checks().checked[m] = 0;
    }
    for (int n = 0; n < checks().code_count; ++n)
        checks().codes[n].code.clear();
    checks().code_count = 0;
    for (int i = 0; i < binding_count; ++i) {
        const Binding& binding = bindings[i];
        checks().expected[i].clear();
        if (!binding.applies) continue;
        PyObject* found = nullptr;
        if (PyDict_GetItemRef(checks().namespaces[binding.module],
                              checks().keys.binding_names[i].get(), &found) <= 0) {
            return false;
        }
        Ref held_found = Ref::steal(found);
        if (!expected_object(binding, found)) return false;
        if (binding.expect == Expect::own_function) {
            records::LibraryChecks::HeldCode& held = checks().codes[checks().code_count++];
            held.binding = i;
            held.code.replace(Ref::borrow(PyFunction_GET_CODE(found)));
        }
        checks().expected[i].replace(std::move(held_found));
    }
    if (!checked_code_found()) return false;
    // os.walk(top) is called with its own defaults: topdown, no onerror, no links followed.
    PyObject* walk = playing<walk_role>();
    PyObject* defaults = PyFunction_GET_DEFAULTS(walk);
    if (defaults == nullptr || PyTuple_GET_SIZE(defaults) != 3 ||
        PyTuple_GET_ITEM(defaults, 0) != Py_True || PyTuple_GET_ITEM(defaults, 1) != Py_None ||
        PyTuple_GET_ITEM(defaults, 2) != Py_False || PyFunction_GET_KW_DEFAULTS(walk) != nullptr) {
        return false;
    }
    checks().walk_defaults.replace(Ref::borrow(defaults));
    if (!find_get_tool()) return false;
    for (PyObject* dict : checks().namespaces) {
        if (!stamps::watch(dict)) return false;
    }
    checks().checked_epoch = 0;
    return true;
}

// Whether `m`'s namespace holds what it held when the library was found
// standard, with only exact strings as keys, so that the lookups run no code.
// The caller holds the namespace's critical section.
bool namespace_standard(int m) {
    PyObject* dict = checks().namespaces[m];
    bool standard = stamps::only_string_keys(dict);
    for (int i = 0; i < binding_count && standard; ++i) {
        if (bindings[i].module != m || !checks().expected[i]) continue;
        PyObject* found = nullptr;
        if (PyDict_GetItemRef(dict, checks().keys.binding_names[i].get(), &found) < 0) {
            PyErr_Clear();
        }
        standard = found == checks().expected[i].get();
        Py_XDECREF(found);
    }
    return standard;
}

// Whether every namespace is standard, each checked again only once its
// stamp has moved (docs/architecture.md).
bool bindings_standard() {
    std::uint64_t epoch = stamps::epoch();
    if (epoch != 0 && epoch == checks().checked_epoch) return checks().standard;
    bool standard = true;
    for (int m = 0; m < module_count; ++m) {
        // Under its critical section: a change announced is made by then.
        PyObject* dict = checks().namespaces[m];
        Py_BEGIN_CRITICAL_SECTION(dict);
        std::uint64_t stamp = stamps::of(dict);
        if (stamp != checks().checked[m]) {
            checks().found_standard[m] = namespace_standard(m);
            checks().checked[m] = stamp;
        }
        Py_END_CRITICAL_SECTION();
        standard = standard && checks().found_standard[m];
    }
    checks().standard = standard;
    checks().checked_epoch = epoch;
    return standard;
}

// What no namespace records: a module given another class, whose attribute
// reads then need not find its namespace, or a function given other code.
bool objects_standard() {
    for (const Record& module : checks().modules) {
        if (!PyModule_CheckExact(module.get())) return false;
    }
    for (int n = 0; n < checks().code_count; ++n) {
        const records::LibraryChecks::HeldCode& held = checks().codes[n];
        if (PyFunction_GET_CODE(checks().expected[held.binding].get()) != held.code.get()) {
            return false;
        }
    }
    return true;
}

bool standard() { return checks().standard_found && objects_standard() && bindings_standard(); }

// Whether the interpreter's own sys.monitoring function `function` answers
// something for some tool id, by `says_nothing`; true when that cannot be
// told.
template <class Answer>
bool any_tool_answers(const Record& function, bool direct, Answer says_nothing) {
    Ref held = Ref::borrow(function.get());
    if (!held || !direct) return true;
    PyCFunction ask = PyCFunction_GET_FUNCTION(held.get());
    for (const Record& id : checks().tool_ids) {
        Ref answer = Ref::steal(ask(PyCFunction_GET_SELF(held.get()), id.get()));
        if (!answer) {
            PyErr_Clear();
            return true;
        }
        if (!says_nothing(answer.get())) return true;
    }
    return false;
}

// Whether a sys.monitoring tool is registered, or events of a tool that gave
// its id back are still in force, as the interpreter decides when it
// instruments a code: a tool's global events, or its local events on the
// code of a function the walk or the split stands in for. Asked of the
// interpreter's own get_tool and get_events for every id, whatever
// sys.monitoring holds now; true when that cannot be told, as when they were
// not the interpreter's own when the library was found. Only while the
// library is standard.
bool monitored() {
    if (!has_monitoring) return false;
    auto no_tool = [](PyObject* tool) { return tool == Py_None; };
    if (any_tool_answers(checks().get_tool, checks().get_tool_direct, no_tool)) {
        return true;
    }
    if (!freed_tools_keep_events) return false;
    for (int n = 0; n < checks().code_count; ++n) {
        if (internals::has_local_events(checks().codes[n].code.get())) return true;
    }
    auto no_events = [](PyObject* events) {
        return PyLong_CheckExact(events) && PyObject_Not(events) == 1;
    };
    return any_tool_answers(checks().get_events, checks().get_events_direct, no_events);
}

// Searches the library again and records whether it is standard, a plain
// yes or no like every check here: a library that cannot be read (an error
// on the way, which is cleared) is not standard, and main() then calls its
// functions, which meet that error themselves. While the search runs the
// library counts as not found and is not searched again: what the search
// releases of the last one can run code (a weak reference's callback) that
// calls main() again, which must not walk with a half-made table.
void find_standard() {
    if (checks().searching) return;
    checks().searching = true;
    checks().standard_found = false;
    bool found = search_standard();
    PyErr_Clear();
    checks().standard_found = found;
    checks().searching = false;
}

}  // namespace

bool calls_watched() {
    // Without checks of this thread's own every call is made.
    if (records::library_checks.get() == nullptr) return true;
    // Found anew whenever found wanting: the host may have put the standard
    // functions back, or reloaded their modules.
    if (!standard()) find_standard();
    return internals::tracing_active() || monitoring_tool();
}

WalkTools standard_walk(PyObject* walk) {
    WalkTools tools;
    if (records::library_checks.get() == nullptr) return tools;
    PyObject* standard_walk = playing<walk_role>();
    if (walk != standard_walk || !standard() ||
        PyFunction_GET_DEFAULTS(walk) != checks().walk_defaults.get() ||
        PyFunction_GET_KW_DEFAULTS(walk) != nullptr) {
        return tools;
    }
    tools.scandir = Ref::borrow(playing<scandir_role>());
    tools.lstat = Ref::borrow(playing<lstat_role>());
    tools.is_link_mode = Ref::borrow(playing<is_link_mode_role>());
    tools.join = Ref::borrow(playing<join_role>());
    return tools;
}

bool is_path(PyObject* path) {
    return records::library_checks.get() != nullptr && path == checks().modules[posixpath].get() &&
           !internals::tracing_active() && standard();
}

bool monitoring_tool() {
    return records::library_checks.get() == nullptr || (checks().standard_found && monitored());
}

}  // namespace langs::stdlib
