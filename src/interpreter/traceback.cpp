#include "interpreter/traceback.h"

#include <cstdint>
#include <utility>

#include "interpreter/compat.h"
#include "interpreter/error_state.h"
#include "interpreter/internals.h"
#include "interpreter/line_cache.h"
#include "interpreter/module_name.h"
#include "interpreter/names.h"
#include "interpreter/records.h"
#include "interpreter/ref.h"

namespace langs {
namespace {

struct CodeTraits {
    static void* allocate(std::size_t bytes) { return PyMem_Malloc(bytes); }
    static void* reallocate(void* block, std::size_t bytes) { return PyMem_Realloc(block, bytes); }
    static void retain(PyCodeObject* code) { Py_INCREF(code); }
};

}  // namespace

// Keyed by line alone: no line of the entry table belongs to two functions.
// Shared by every thread, under its mutex; nothing that may run code is done
// while it is held, as a row is added once and never replaced.
struct records::EntryCodes : LineCache<PyCodeObject, CodeTraits> {
    compat::Mutex mutex;
};

records::EntryCodes records::entry_codes;

namespace {

Ref cached_entry_code(std::int32_t line) {
    compat::Locked locked(records::entry_codes.mutex);
    return Ref::borrow(reinterpret_cast<PyObject*>(records::entry_codes.find(line)));
}

// The code kept for `line`: `made`, unless another thread (or code run while
// it was made) kept one first.
Ref kept_entry_code(std::int32_t line, Ref made) {
    compat::Locked locked(records::entry_codes.mutex);
    return Ref::borrow(reinterpret_cast<PyObject*>(
        records::entry_codes.insert(line, reinterpret_cast<PyCodeObject*>(made.get()))));
}

// As the interpreter's own traceback entries of native code are made
// (_PyTraceback_Add): code that puts its every instruction on the entry's
// line, which the frame reports.
Ref make_entry_code(const Site& site) {
    return Ref::steal(
        reinterpret_cast<PyObject*>(PyCode_NewEmpty(LANGS_MODULE_NAME, site.function, site.line)));
}

// As the interpreter does while an exception is pending, no frame is made
// for a namespace without __builtins__: the earliest failures of the exec
// slot carry no entry. The key exists once the exec slot has bound it.
bool namespace_has_builtins(PyObject* globals) {
    PyObject* key = name(Name::builtins_key);
    if (key == nullptr) return false;
    PyObject* found = nullptr;
    int status = PyDict_GetItemRef(globals, key, &found);
    Py_XDECREF(found);
    if (status < 0) PyErr_Clear();
    return status > 0;
}

}  // namespace

void add_entry(const Site& site) {
    PyThreadState* thread = PyThreadState_Get();
    // Making the code and the frame may run code (dictionary lookups, the
    // collector), which must not see the caller's exception pending.
    PendingError pending;
    Ref code = cached_entry_code(site.line);
    if (!code) {
        code = make_entry_code(site);
        if (!code) {
            pending.discard();  // the memory error takes the exception's place
            return;
        }
        code = kept_entry_code(site.line, std::move(code));
    }
    PyObject* globals = records::globals.get();
    if (!namespace_has_builtins(globals)) {
        return;
    }
    Ref frame = Ref::steal(reinterpret_cast<PyObject*>(
        PyFrame_New(thread, reinterpret_cast<PyCodeObject*>(code.get()), globals, nullptr)));
    if (!frame) {
        PyErr_Clear();  // no entry; the caller's exception stands
        return;
    }
    auto* entry = reinterpret_cast<PyFrameObject*>(frame.get());
    internals::set_frame_line(entry, site.line);
    pending.restore();
    PyTraceBack_Here(entry);
}

}  // namespace langs
