// The exec slot: sets up the process-wide records and runs the module body.
#include "module/exec.h"

#include <utility>

#include "catalogue/names.h"
#include "catalogue/records.h"
#include "fast_path/names.h"
#include "fast_path/pending.h"
#include "interpreter/compat.h"
#include "interpreter/error_state.h"
#include "interpreter/function_type.h"
#include "interpreter/lookup.h"
#include "interpreter/module_name.h"
#include "interpreter/names.h"
#include "interpreter/records.h"
#include "interpreter/traceback.h"
#include "interpreter/version_check.h"
#include "module/methods.h"
#include "module/names.h"
#include "module/records.h"
#include "module/sites.h"

namespace langs {

namespace {

// The code flags of a function's own frame: fast locals, a fresh namespace.
inline constexpr int function_code_flags = CO_OPTIMIZED | CO_NEWLOCALS;

// main's local names, in the order its code metadata reports them.
const BodyName main_local_names[] = {BodyName::CE,    BodyName::configs,  BodyName::lang_exist,
                                     BodyName::files, BodyName::langfile, BodyName::langname,
                                     BodyName::lang};

// Undoes the exec's "langs" item in sys.modules after a failure. The import
// system removes the name it imported by, but when that was another name
// ("pkg.langs") the "langs" item would stay behind, and the next `import
// langs` would hand out the failed, half-made module instead of starting
// afresh. The import's own exception is set aside meanwhile, and nothing
// here allocates.
void leave_modules(PyObject* module) {
    if (!records::entered_as_langs) return;
    records::entered_as_langs = false;
    PendingError pending;
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* key = name(Name::langs);
    if (PyDict_GetItemWithError(modules, key) == module && PyDict_DelItem(modules, key) == 0) {
        return;
    }
    PyErr_Clear();
}

// Warns when the running interpreter is not the one the module was built for;
// -1 when a warning filter turned that warning into an error.
int check_version() {
    char compiled[16];
    char running[16];
    PyOS_snprintf(compiled, sizeof compiled, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    major_minor(Py_GetVersion(), running, sizeof running);
    if (!versions_differ(compiled, running)) {
        return 0;
    }
    char message[200];
    PyOS_snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  compiled, LANGS_MODULE_NAME, running);
    return PyErr_WarnEx(nullptr, message, 1);
}

// An absolute import straight through the import machinery, with the module
// namespace as the importing globals.
Ref import_module(PyObject* module, PyObject* from_list) {
    Ref names = from_list ? Ref::borrow(from_list) : Ref::steal(PyList_New(0));
    if (!names) return names;
    Ref locals = Ref::steal(PyDict_New());
    if (!locals) return locals;
    return Ref::steal(PyImport_ImportModuleLevelObject(module, records::globals.get(), locals.get(),
                                                       names.get(), 0));
}

// `from module import attribute`, minus the second try through sys.modules.
Ref from_import(PyObject* module, CatalogueName attribute) {
    Ref value = Ref::steal(PyObject_GetAttr(module, name(attribute)));
    if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name %S", name(attribute));
    }
    return value;
}

int import_from(BodyName module, CatalogueName attribute, const Site& line) {
    Ref from_list = Ref::steal(PyList_New(1));
    if (!from_list) return fail_status(line);
    PyList_SET_ITEM(from_list.get(), 0, Py_NewRef(name(attribute)));
    Ref imported = import_module(name(module), from_list.get());
    if (!imported) return fail_status(line);
    Ref value = from_import(imported.get(), attribute);
    if (!value) return fail_status(line);
    if (bind_global(attribute, value.get()) < 0) return fail_status(line);
    return 0;
}

Ref make_code(const FunctionDefinition& function) {
    PyObject* locals =
        function.has_locals ? records::main_locals.get() : records::empty_tuple.get();
    // Never executed: no bytecode, an empty line table.
    PyObject* empty_bytes = records::empty_bytes.get();
    PyObject* empty_tuple = records::empty_tuple.get();
    return Ref::steal(reinterpret_cast<PyObject*>(PyUnstable_Code_New(
        0, 0, static_cast<int>(PyTuple_GET_SIZE(locals)), 0, function_code_flags, empty_bytes,
        empty_tuple, empty_tuple, locals, empty_tuple, empty_tuple, name(BodyName::source_file),
        name(function.name), name(function.name), function.definition.line, empty_bytes,
        empty_bytes)));
}

// Enters the module in sys.modules as "langs" unless that name is taken.
int enter_modules(PyObject* module) {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* key = name(Name::langs);
    if (PyDict_GetItemWithError(modules, key) != nullptr) return 0;
    if (PyErr_Occurred() || PyDict_SetItem(modules, key, module) < 0) return -1;
    records::entered_as_langs = true;
    return 0;
}

// The records the functions rely on, made before the body runs.
int make_records(PyObject* module) {
    const Site& line = site::init_records;

    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero) return fail_status(line);
    records::zero.replace(std::move(zero));

    if (enter_modules(module) < 0) return fail_status(line);

    Ref open = Ref::steal(PyObject_GetAttr(records::builtins.get(), name(BodyName::open)));
    if (!open) {
        PyErr_Clear();
        raise_name_error(BodyName::open);
        return fail_status(line);
    }
    records::open.replace(std::move(open));

    Ref exit_triple = Ref::steal(PyTuple_Pack(3, Py_None, Py_None, Py_None));
    if (!exit_triple) return fail_status(line);
    records::exit_triple.replace(std::move(exit_triple));

    const Py_ssize_t local_count = sizeof main_local_names / sizeof main_local_names[0];
    Ref locals = Ref::steal(PyTuple_New(local_count));
    if (!locals) return fail_status(line);
    for (Py_ssize_t i = 0; i < local_count; ++i) {
        PyTuple_SET_ITEM(locals.get(), i, Py_NewRef(name(main_local_names[i])));
    }
    records::main_locals.replace(std::move(locals));
    if (make_pending_check() < 0) return fail_status(line);

    for (int i = 0; i < function_count; ++i) {
        Ref code = make_code(function_definitions[i]);
        if (!code) return fail_status(line);
        records::function_codes[i].replace(std::move(code));
    }
    return 0;
}

// The module body, statement by statement.
int run_body() {
    if (import_from(BodyName::os, CatalogueName::walk, site::import_walk) < 0) return -1;
    if (import_from(BodyName::os, CatalogueName::path, site::import_path) < 0) return -1;
    if (import_from(BodyName::json, CatalogueName::load, site::import_load) < 0) return -1;
    if (import_from(BodyName::random, CatalogueName::randint, site::import_randint) < 0) return -1;

    Ref editors = import_module(name(CatalogueName::editors), nullptr);
    if (!editors || bind_global(CatalogueName::editors, editors.get()) < 0) {
        return fail_status(site::import_editors);
    }

    for (int i = 0; i < function_count; ++i) {
        FunctionDefinition& function = function_definitions[i];
        Ref made =
            Ref::steal(new_module_function(&function.method_def, name(function.name),
                                           records::function_codes[i].get(), function.vectorcall));
        if (!made || bind_global(function.name, made.get()) < 0) {
            return fail_status(function.definition);
        }
    }

    Ref test = Ref::steal(PyDict_New());
    if (!test || bind_global(BodyName::test, test.get()) < 0) return fail_status(site::bind_test);
    return 0;
}

// Everything after the module is stored. Failures add their own entries.
int set_up(PyObject* module) {
    records::stored_module.replace(Ref::borrow(module));

    PyObject* globals = PyModule_GetDict(module);
    if (globals == nullptr) return -1;
    enter_namespace(globals);

    // Until __builtins__ is bound the interpreter makes no frame while an
    // exception is pending, so these entries are asked for but not made.
    PyObject* builtins = PyImport_AddModule("builtins");
    if (builtins == nullptr) return fail_status(site::init_records);
    records::builtins.replace(Ref::borrow(builtins));
    if (make_names<Name>() < 0 || make_names<LibraryName>() < 0 ||
        make_names<CatalogueName>() < 0 || make_names<BodyName>() < 0) {
        return fail_status(site::init_records);
    }
    if (PyObject_SetAttr(module, name(Name::builtins_key), builtins) < 0) {
        return fail_status(site::init_records);
    }

    if (make_records(module) < 0) return -1;
    return run_body();
}

// The steps before the module is stored; their failures carry no entry.
int prepare() {
    if (check_version() < 0) return -1;
    Ref empty_tuple = Ref::steal(PyTuple_New(0));
    if (!empty_tuple) return -1;
    Ref empty_bytes = Ref::steal(PyBytes_FromStringAndSize("", 0));
    if (!empty_bytes) return -1;
    records::empty_tuple.replace(std::move(empty_tuple));
    records::empty_bytes.replace(std::move(empty_bytes));
    return ready_function_type();
}

}  // namespace

int exec_module(PyObject* module) {
    if (records::stored_module) {
        if (records::stored_module.get() == module) {
            return 0;
        }
        PyErr_SetString(PyExc_RuntimeError,
                        "Module '" LANGS_MODULE_NAME
                        "' has already been imported. Re-initialisation is not supported.");
        return -1;
    }

    if (prepare() < 0) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_ImportError, "init " LANGS_MODULE_NAME);
        }
        return -1;
    }

    records::entered_as_langs = false;
    if (set_up(module) == 0) {
        return 0;
    }
    // Give the module up, so that the next import attempt starts afresh.
    leave_modules(module);
    leave_namespace();
    records::stored_module.clear();
    return -1;
}

}  // namespace langs
