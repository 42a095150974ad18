#include "module/traceback.h"

#include "module/compat.h"
#include "module/line_cache.h"
#include "module/records.h"
#include "module/ref.h"

namespace langs {
namespace {

struct CodeTraits {
    static void* allocate(std::size_t bytes) { return PyMem_Malloc(bytes); }
    static void* reallocate(void* block, std::size_t bytes) { return PyMem_Realloc(block, bytes); }
    static void retain(PyCodeObject* code) { Py_INCREF(code); }
    static void release(PyCodeObject* code) { Py_DECREF(code); }
};

// Keyed by line alone: no line of the entry table belongs to two functions.
LineCache<PyCodeObject, CodeTraits> entry_codes;

// The caller's exception, put aside while the entry is built: making the
// code and the frame may run code (dictionary lookups, the collector), which
// must not see an error pending. It goes back unless an error made on the
// way is to take its place.
class SetAside {
public:
    SetAside() { PyErr_Fetch(&type_, &value_, &traceback_); }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
    ~SetAside() { restore(); }

    void restore() {
        if (held_) {
            held_ = false;
            PyErr_Restore(type_, value_, traceback_);
        }
    }
    void discard() {
        if (held_) {
            held_ = false;
            Py_XDECREF(type_);
            Py_XDECREF(value_);
            Py_XDECREF(traceback_);
        }
    }

private:
    PyObject* type_;
    PyObject* value_;
    PyObject* traceback_;
    bool held_ = true;
};

Ref make_entry_code(const Site& site) {
    Ref file_name(PyUnicode_FromString("langs"));
    if (!file_name) return file_name;
    Ref function_name(PyUnicode_FromString(site.function));
    if (!function_name) return function_name;
    return Ref(reinterpret_cast<PyObject*>(
        compat::new_entry_code(records::empty_bytes.get(), records::empty_tuple.get(),
                               file_name.get(), function_name.get(), site.line)));
}

}  // namespace

void add_entry(const Site& site) {
    PyThreadState* thread = PyThreadState_Get();
    SetAside pending;
    Ref code = Ref::borrowed(reinterpret_cast<PyObject*>(entry_codes.find(site.line)));
    if (!code) {
        code = make_entry_code(site);
        if (!code) {
            pending.discard();  // the memory error takes the exception's place
            return;
        }
        entry_codes.insert(site.line, reinterpret_cast<PyCodeObject*>(code.get()));
    }
    // As the interpreter does while an exception is pending, no frame is made
    // for a namespace without __builtins__: the earliest failures of the exec
    // slot carry no entry.
    PyObject* globals = records::globals.get();
    if (PyDict_GetItemString(globals, "__builtins__") == nullptr) {
        return;
    }
    Ref frame(reinterpret_cast<PyObject*>(PyFrame_New(
        thread, reinterpret_cast<PyCodeObject*>(code.get()), globals, nullptr)));
    if (!frame) {
        PyErr_Clear();  // no entry; the caller's exception stands
        return;
    }
    auto* entry = reinterpret_cast<PyFrameObject*>(frame.get());
    compat::set_frame_line(entry, site.line);
    pending.restore();
    PyTraceBack_Here(entry);
}

}  // namespace langs
