// The benchmark's measuring stick for main(): the same catalogue of a folder
// tree made with the operating system's directory calls and nothing else,
// as a program in C++ would make it. It walks as os.walk does top-down
// (each folder's entries in the order the kernel lists them, its files
// handled before its subfolders are walked, links to folders not entered)
// and picks the language files by posixpath.splitext's rule. The only
// interpreter objects it makes are the result: the list of names and the
// path of the file to load.
//
// The module itself never reads a folder this way: it goes through the
// interpreter's own os.scandir, so this is a limit it does not reach by
// design. The distance between the two is what os.scandir costs per entry.
//
// Beside it, `constant` is the floor of a query: see Constant below.
//
// Like os.walk it opens each folder by its path from the top, which the
// kernel resolves component by component, so a folder at depth d costs
// O(d). Asked to, it opens each folder from its parent's descriptor
// instead, at a constant cost per level: that shows how much of a deep
// walk's cost is the kernel's resolving of paths.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char language_extension[] = ".vlang";
constexpr size_t extension_length = sizeof language_extension - 1;

// Where splitext(name)'s extension begins, the length of the name when it
// has none: at the last dot, unless only dots come before it.
size_t extension_start(const char* name, size_t length) {
    const void* last = memrchr(name, '.', length);
    if (last == nullptr) return length;
    size_t dot = static_cast<const char*>(last) - name;
    for (size_t i = 0; i < dot; ++i) {
        if (name[i] != '.') return dot;
    }
    return length;
}

struct Catalogue {
    PyObject* names;     // the language names, in walk order
    std::string wanted;  // the language to load, as the file system spells it
    bool by_descriptor;  // each folder opened from its parent's descriptor
    std::string chosen;  // where it was found last, empty when nowhere
};

// Whether the entry is a folder to list as one, and whether to enter it: a
// link to a folder is listed with the folders but not entered, as os.walk
// does by default.
bool is_folder(DIR* folder, const dirent* entry, bool& enter) {
    enter = entry->d_type == DT_DIR;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return enter;
    struct stat status;
    if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    enter = S_ISDIR(status.st_mode);
    if (!S_ISLNK(status.st_mode)) return enter;
    return fstatat(dirfd(folder), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

// Catalogues the files of `path`, then walks its subfolders. A folder that
// cannot be read is skipped and one whose listing fails part-way is dropped
// whole, as os.walk drops them. By descriptor, the folder is `name` in the
// folder `parent`. False with the error set when the interpreter cannot
// make the result.
bool walk(const std::string& path, int parent, const char* name, Catalogue& catalogue) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int descriptor =
        catalogue.by_descriptor ? openat(parent, name, flags) : open(path.c_str(), flags);
    DIR* folder = descriptor < 0 ? nullptr : fdopendir(descriptor);
    if (folder == nullptr) {
        if (descriptor >= 0) close(descriptor);
        return true;
    }
    Py_ssize_t listed = PyList_GET_SIZE(catalogue.names);
    std::string chosen = catalogue.chosen;
    std::vector<std::string> subfolders;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        const char* file = entry->d_name;
        if (file[0] == '.' && (file[1] == 0 || (file[1] == '.' && file[2] == 0))) continue;
        bool enter;
        if (is_folder(folder, entry, enter)) {
            if (enter) subfolders.emplace_back(file);
            continue;
        }
        size_t length = std::strlen(file);
        size_t stem = extension_start(file, length);
        if (length - stem != extension_length ||
            std::memcmp(file + stem, language_extension, extension_length) != 0) {
            continue;
        }
        PyObject* language = PyUnicode_DecodeFSDefaultAndSize(file, stem);
        if (language == nullptr || PyList_Append(catalogue.names, language) < 0) {
            Py_XDECREF(language);
            closedir(folder);
            return false;
        }
        Py_DECREF(language);
        if (catalogue.wanted.compare(0, std::string::npos, file, stem) == 0) {
            chosen = path + '/' + file;
        }
    }
    bool failed = errno != 0;
    // The listing is closed before the subfolders are walked, as os.walk
    // closes it; by descriptor the folder stays open for them to be opened from.
    int kept = catalogue.by_descriptor && !failed ? dup(dirfd(folder)) : -1;
    closedir(folder);
    if (failed) {
        return PyList_SetSlice(catalogue.names, listed, PY_SSIZE_T_MAX, nullptr) == 0;
    }
    catalogue.chosen = std::move(chosen);
    bool made = true;
    for (const std::string& subfolder : subfolders) {
        made = walk(path + '/' + subfolder, kept, subfolder.c_str(), catalogue);
        if (!made) break;
    }
    if (kept >= 0) close(kept);
    return made;
}

// catalogue(top, wanted, by_descriptor=False) -> (names, path): the
// language names under `top` in walk order, and the path of the last
// language file named `wanted` (None when there is none).
PyObject* catalogue(PyObject*, PyObject* const* args, Py_ssize_t count) {
    if (count != 2 && count != 3) {
        PyErr_SetString(PyExc_TypeError, "catalogue(top, wanted, by_descriptor=False)");
        return nullptr;
    }
    int by_descriptor = count == 3 ? PyObject_IsTrue(args[2]) : 0;
    if (by_descriptor < 0) return nullptr;
    PyObject* top = nullptr;
    PyObject* wanted = nullptr;
    if (!PyUnicode_FSConverter(args[0], &top)) return nullptr;
    if (!PyUnicode_FSConverter(args[1], &wanted)) {
        Py_DECREF(top);
        return nullptr;
    }
    Catalogue result{PyList_New(0), PyBytes_AS_STRING(wanted), by_descriptor != 0, {}};
    Py_DECREF(wanted);
    const char* start = PyBytes_AS_STRING(top);
    bool made = result.names != nullptr && walk(start, AT_FDCWD, start, result);
    Py_DECREF(top);
    if (!made) {
        Py_XDECREF(result.names);
        return nullptr;
    }
    PyObject* chosen = Py_None;
    Py_INCREF(chosen);
    if (!result.chosen.empty()) {
        Py_DECREF(chosen);
        chosen = PyUnicode_DecodeFSDefaultAndSize(result.chosen.data(), result.chosen.size());
    }
    PyObject* pair = chosen != nullptr ? PyTuple_Pack(2, result.names, chosen) : nullptr;
    Py_XDECREF(chosen);
    Py_DECREF(result.names);
    return pair;
}

// The floor of a query: an object of an extension's own type, called
// through the type's vectorcall slot, that returns a constant, with no
// lookup and no guard: what any call of a native function costs at least.
struct Constant {
    PyObject base;
    vectorcallfunc vectorcall;
};

PyObject* constant_call(PyObject*, PyObject* const*, size_t, PyObject*) {
    Py_INCREF(Py_True);
    return Py_True;
}

void constant_dealloc(PyObject* self) { PyObject_Free(self); }

// clang-format off
PyTypeObject constant_type = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "native_floor.Constant",                  // tp_name
    sizeof(Constant),                         // tp_basicsize
    0,                                        // tp_itemsize
    constant_dealloc,                         // tp_dealloc
    offsetof(Constant, vectorcall),           // tp_vectorcall_offset
    nullptr,                                  // tp_getattr
    nullptr,                                  // tp_setattr
    nullptr,                                  // tp_as_async
    nullptr,                                  // tp_repr
    nullptr,                                  // tp_as_number
    nullptr,                                  // tp_as_sequence
    nullptr,                                  // tp_as_mapping
    nullptr,                                  // tp_hash
    PyVectorcall_Call,                        // tp_call
    nullptr,                                  // tp_str
    nullptr,                                  // tp_getattro
    nullptr,                                  // tp_setattro
    nullptr,                                  // tp_as_buffer
#if PY_VERSION_HEX >= 0x03090000
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL,  // tp_flags
#else
    Py_TPFLAGS_DEFAULT | _Py_TPFLAGS_HAVE_VECTORCALL,
#endif
};
// clang-format on

// clang-format off
PyMethodDef methods[] = {
    {"catalogue", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(catalogue)),
     METH_FASTCALL, "catalogue(top, wanted, by_descriptor=False) -> (names, path or None)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "native_floor", "The benchmark's native floor for main().", -1,
    methods, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_native_floor() {
    if (PyType_Ready(&constant_type) < 0) return nullptr;
    PyObject* module = PyModule_Create(&definition);
    if (module == nullptr) return nullptr;
    Constant* constant = PyObject_New(Constant, &constant_type);
    if (constant == nullptr) {
        Py_DECREF(module);
        return nullptr;
    }
    constant->vectorcall = constant_call;
    if (PyModule_AddObject(module, "constant", reinterpret_cast<PyObject*>(constant)) < 0) {
        Py_DECREF(constant);
        Py_DECREF(module);
        return nullptr;
    }
#ifdef Py_GIL_DISABLED
    // It keeps no state of its own, and the constant never changes: importing
    // it must not turn the GIL on under the benchmark's threads.
    if (PyUnstable_Module_SetGIL(module, Py_MOD_GIL_NOT_USED) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
#endif
    return module;
}
