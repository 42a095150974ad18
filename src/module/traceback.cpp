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

// Builds the code object with the caller's exception put aside, so that the
// interpreter's calls run as they expect to; an error made here replaces it.
Ref make_entry_code(const Site& site) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    Ref file_name(PyUnicode_FromString("langs"));
    Ref function_name(file_name ? PyUnicode_FromString(site.function) : nullptr);
    Ref code(function_name ? reinterpret_cast<PyObject*>(compat::new_entry_code(
                                 records::empty_bytes.get(), records::empty_tuple.get(),
                                 file_name.get(), function_name.get(), site.line))
                           : nullptr);
    if (!code) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return code;
    }
    PyErr_Restore(type, value, traceback);
    return code;
}

}  // namespace

void add_entry(const Site& site) {
    PyThreadState* thread = PyThreadState_Get();
    Ref code = Ref::borrowed(reinterpret_cast<PyObject*>(entry_codes.find(site.line)));
    if (!code) {
        code = make_entry_code(site);
        if (!code) {
            return;
        }
        entry_codes.insert(site.line, reinterpret_cast<PyCodeObject*>(code.get()));
    }
    // Refused, with the exception left as it was, while the namespace has no
    // __builtins__ yet: the earliest failures of the exec slot carry no entry.
    PyFrameObject* frame = PyFrame_New(thread, reinterpret_cast<PyCodeObject*>(code.get()),
                                       records::globals.get(), nullptr);
    if (frame == nullptr) {
        return;
    }
    Ref owned_frame(reinterpret_cast<PyObject*>(frame));
    compat::set_frame_line(frame, site.line);
    PyTraceBack_Here(frame);
}

}  // namespace langs
