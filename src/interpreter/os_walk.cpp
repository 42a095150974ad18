#include "interpreter/os_walk.h"

#include <sys/stat.h>

#include <initializer_list>

#include "interpreter/calls.h"
#include "interpreter/compat.h"
#include "interpreter/error_state.h"
#include "interpreter/names.h"
#include "interpreter/stdlib.h"

namespace langs {
namespace {

// Clears the pending error when it is one of `kinds` (an except clause that
// names them); false when another error is pending.
bool caught(std::initializer_list<PyObject*> kinds) {
    for (PyObject* kind : kinds) {
        if (PyErr_ExceptionMatches(kind)) {
            PyErr_Clear();
            return true;
        }
    }
    return false;
}

// posixpath.join(a, b) for two strings.
Ref joined(PyObject* a, PyObject* b) {
    Py_ssize_t length = PyUnicode_GET_LENGTH(a);
    if (PyUnicode_GET_LENGTH(b) > 0 && PyUnicode_READ_CHAR(b, 0) == '/') return Ref::borrow(b);
    if (length == 0) return Ref::borrow(b);
    if (PyUnicode_READ_CHAR(a, length - 1) == '/') return Ref::steal(PyUnicode_Concat(a, b));
    Ref with_slash = Ref::steal(PyUnicode_Concat(a, name(Name::slash)));
    if (!with_slash) return with_slash;
    return Ref::steal(PyUnicode_Concat(with_slash.get(), b));
}

// posixpath.islink(path): 1, 0, or -1 with the error set.
int is_link(PyObject* path) {
    Ref status = call(stdlib::lstat(), path);
    if (!status) {
        return caught({PyExc_OSError, PyExc_ValueError, PyExc_AttributeError}) ? 0 : -1;
    }
    // st_mode is the first field of the status.
    long mode = PyLong_AsLong(PyStructSequence_GET_ITEM(status.get(), 0));
    if (mode == -1 && PyErr_Occurred()) return -1;
    return S_ISLNK(mode) ? 1 : 0;
}

// entry.is_dir() and entry.name for the entries that os.scandir gives, with
// the method and the attribute found on the entries' type once a listing:
// nothing runs between two entries that could change the type, which up to
// 3.9 takes new attributes like any class.
class EntryType {
public:
    EntryType() {
        PyTypeObject* type = stdlib::dir_entry_type();
        PyObject* is_dir = _PyType_Lookup(type, stdlib::is_dir_name());
        PyObject* name = _PyType_Lookup(type, stdlib::entry_name_name());
        if (is_dir != nullptr && PyObject_TypeCheck(is_dir, &PyMethodDescr_Type) &&
            name != nullptr && Py_TYPE(name)->tp_descr_get != nullptr) {
            type_ = type;
            is_dir_ = is_dir;
            name_ = name;
        }
    }
    Ref is_dir(PyObject* entry) const {
        if (type_ == nullptr) {
            return Ref::steal(compat::call_method_noargs(entry, stdlib::is_dir_name()));
        }
        return call(is_dir_, entry);
    }
    Ref name(PyObject* entry) const {
        if (type_ == nullptr) return Ref::steal(PyObject_GetAttr(entry, stdlib::entry_name_name()));
        return Ref::steal(
            Py_TYPE(name_)->tp_descr_get(name_, entry, reinterpret_cast<PyObject*>(type_)));
    }

private:
    // Borrowed, for the listing: the type holds its attributes. Null when
    // the attributes are not the plain descriptors: then they are looked up
    // for every entry.
    PyTypeObject* type_ = nullptr;
    PyObject* is_dir_ = nullptr;
    PyObject* name_ = nullptr;
};

// Closes the folder's iterator, as leaving `with scandir(top)` does, with the
// error that ends the listing (if any) set aside meanwhile.
void close(PyObject* iterator) {
    PendingError pending;
    Ref closed = Ref::steal(compat::call_method_noargs(iterator, stdlib::close_name()));
    if (!closed) PyErr_Clear();
}

// os.walk's audit event, "os.walk" with its arguments.
int audit_walk(PyObject* top) {
    return PySys_Audit("os.walk", "OOOO", top, Py_True, Py_None, Py_False);
}

}  // namespace

// (path, dirs, nondirs) of one folder, every entry a directory or (a link
// to one) in dirs, all else in nondirs. Null with `dropped` set when the
// folder cannot be read or its listing fails part-way (an OSError, which
// os.walk drops silently); null with the error set for anything else.
Ref StandardWalk::list_folder(PyObject* path, bool& dropped) {
    dropped = false;
    Ref dirs = Ref::steal(PyList_New(0));
    if (!dirs) return dirs;
    Ref nondirs = Ref::steal(PyList_New(0));
    if (!nondirs) return nondirs;
    Ref entries = call(stdlib::scandir(), path);
    if (!entries) {
        dropped = caught({PyExc_OSError});
        return entries;
    }
    EntryType type;
    for (;;) {
        Ref entry = Ref::steal(PyIter_Next(entries.get()));
        if (!entry) {
            if (!PyErr_Occurred()) break;
            close(entries.get());
            dropped = caught({PyExc_OSError});
            return entry;
        }
        Ref is_dir = type.is_dir(entry.get());
        int directory = is_dir ? PyObject_IsTrue(is_dir.get()) : caught({PyExc_OSError}) ? 0 : -1;
        Ref name;
        if (directory >= 0) name = type.name(entry.get());
        if (!name || PyList_Append(directory ? dirs.get() : nondirs.get(), name.get()) < 0) {
            close(entries.get());
            return Ref();
        }
    }
    close(entries.get());
    return Ref::steal(PyTuple_Pack(3, path, dirs.get(), nondirs.get()));
}

int StandardWalk::called() {
    return compat::walk_audit == compat::WalkAudit::at_call ? audit_walk(top_.get()) : 0;
}

int StandardWalk::start() {
    started_ = true;
    if (compat::walk_audit == compat::WalkAudit::at_first_step && audit_walk(top_.get()) < 0) {
        return -1;
    }
    stack_ = Ref::steal(PyList_New(0));
    if (!stack_ || PyList_Append(stack_.get(), top_.get()) < 0) return -1;
    return 0;
}

// What os.walk does once the folder it handed out has been handled: up to
// 3.11 it will check each subfolder for a link just before entering it, from
// 3.12 on it checks them all now, the last first.
int StandardWalk::push_subfolders() {
    Ref handed = std::move(handed_);
    PyObject* top = PyTuple_GET_ITEM(handed.get(), 0);
    PyObject* dirs = PyTuple_GET_ITEM(handed.get(), 1);
    for (Py_ssize_t i = PyList_GET_SIZE(dirs) - 1; i >= 0; --i) {
        Ref path = joined(top, PyList_GET_ITEM(dirs, i));
        if (!path) return -1;
        if (!compat::walk_recurses) {
            int link = is_link(path.get());
            if (link < 0) return -1;
            if (link) continue;
        }
        if (PyList_Append(stack_.get(), path.get()) < 0) return -1;
    }
    return 0;
}

Ref StandardWalk::next() {
    if (!started_ && start() < 0) return Ref();
    if (handed_ && push_subfolders() < 0) return Ref();
    while (PyList_GET_SIZE(stack_.get()) > 0) {
        Py_ssize_t last = PyList_GET_SIZE(stack_.get()) - 1;
        Ref path = Ref::borrow(PyList_GET_ITEM(stack_.get(), last));
        if (PyList_SetSlice(stack_.get(), last, last + 1, nullptr) < 0) return Ref();
        // The top folder is walked whatever it is, as os.walk does.
        if (compat::walk_recurses && path.get() != top_.get()) {
            int link = is_link(path.get());
            if (link < 0) return Ref();
            if (link) continue;
        }
        bool dropped;
        Ref entry = list_folder(path.get(), dropped);
        if (!entry) {
            if (dropped) continue;
            return entry;
        }
        handed_ = Ref::borrow(entry.get());
        return entry;
    }
    return Ref();
}

}  // namespace langs
