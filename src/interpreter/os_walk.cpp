#include "interpreter/os_walk.h"

#include <initializer_list>

#include "interpreter/calls.h"
#include "interpreter/compat.h"
#include "interpreter/error_state.h"
#include "interpreter/names.h"
#include "interpreter/pending.h"
#include "interpreter/stdlib_versions.h"
#include "interpreter/with_block.h"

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

// posixpath.join(a, b) for two exact strings.
Ref joined(PyObject* a, PyObject* b) {
    Py_ssize_t length = PyUnicode_GET_LENGTH(a);
    if (PyUnicode_GET_LENGTH(b) > 0 && PyUnicode_READ_CHAR(b, 0) == '/') return Ref::borrow(b);
    if (length == 0) return Ref::borrow(b);
    if (PyUnicode_READ_CHAR(a, length - 1) == '/') return Ref::steal(PyUnicode_Concat(a, b));
    Ref with_slash = Ref::steal(PyUnicode_Concat(a, name(Name::slash)));
    if (!with_slash) return with_slash;
    return Ref::steal(PyUnicode_Concat(with_slash.get(), b));
}

// os.walk's audit event, "os.walk" with its arguments.
int audit_walk(PyObject* top) {
    return PySys_Audit("os.walk", "OOOO", top, Py_True, Py_None, Py_False);
}

// The entries of one folder's listing, `next(scandir_it)` until it ends:
// every entry a directory or (a link to one) in dirs, all else in nondirs.
// 1 when the listing ended; 0 when it failed part-way with an OSError,
// which os.walk drops silently; -1 with the error set for anything else.
int read_entries(PyObject* entries, PyObject* dirs, PyObject* nondirs) {
    if (!PyIter_Check(entries)) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not an iterator",
                     Py_TYPE(entries)->tp_name);
        return -1;
    }
    for (;;) {
        Ref entry = Ref::steal(PyIter_Next(entries));
        if (!entry) {
            if (!PyErr_Occurred()) return 1;
            return caught({PyExc_OSError}) ? 0 : -1;
        }
        // Asked of each entry as os.walk asks it: the host may replace the
        // method on the entries' type between two entries, from another
        // thread while the folder is read.
        Ref is_dir = Ref::steal(compat::call_method_noargs(entry.get(), name(Name::is_dir)));
        int directory = is_dir ? PyObject_IsTrue(is_dir.get()) : caught({PyExc_OSError}) ? 0 : -1;
        if (directory < 0) return -1;
        Ref entry_name = Ref::steal(PyObject_GetAttr(entry.get(), name(Name::name_attribute)));
        if (!entry_name || PyList_Append(directory ? dirs : nondirs, entry_name.get()) < 0) {
            return -1;
        }
    }
}

}  // namespace

// posixpath.islink(path): 1, 0, or -1 with the error set.
int StandardWalk::is_link(PyObject* path) {
    Ref status = call(tools_.lstat.get(), path);
    if (!status) {
        return caught({PyExc_OSError, PyExc_ValueError, PyExc_AttributeError}) ? 0 : -1;
    }
    Ref mode = Ref::steal(PyObject_GetAttr(status.get(), name(Name::st_mode)));
    if (!mode) return -1;
    Ref link = call(tools_.is_link_mode.get(), mode.get());
    return link ? PyObject_IsTrue(link.get()) : -1;
}

// `with scandir(top) as scandir_it:` and the listing inside it: 1 with
// `listed` set to (path, dirs, nondirs); 0 when os.walk drops the folder,
// which cannot be listed or whose listing fails part-way (an OSError); -1
// with the error set for anything else.
int StandardWalk::list_folder(PyObject* path, Ref& listed) {
    Ref dirs = Ref::steal(PyList_New(0));
    if (!dirs) return -1;
    Ref nondirs = Ref::steal(PyList_New(0));
    if (!nondirs) return -1;
    Ref entries = call(tools_.scandir.get(), path);
    if (!entries) return caught({PyExc_OSError}) ? 0 : -1;
    Ref exit = special_method(entries.get(), Name::exit);
    if (!exit) return -1;
    Ref enter = special_method(entries.get(), Name::enter);
    if (!enter || !call(enter.get())) return -1;
    enter.reset();
    int read = read_entries(entries.get(), dirs.get(), nondirs.get());
    if (leave_with(exit.get(), read < 0 ? -1 : 0) < 0) return -1;
    if (read == 0) return 0;
    listed = Ref::steal(PyTuple_Pack(3, path, dirs.get(), nondirs.get()));
    return listed ? 1 : -1;
}

int StandardWalk::on_call() {
    return stdlib::walk_audit == stdlib::WalkAudit::at_call ? audit_walk(top_.get()) : 0;
}

int StandardWalk::start() {
    started_ = true;
    if (stdlib::walk_audit == stdlib::WalkAudit::at_first_step && audit_walk(top_.get()) < 0) {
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
        PyObject* dir_name = PyList_GET_ITEM(dirs, i);
        // A name is a string unless the entries' type was given another
        // `name`; join() then has the say, errors and all.
        Ref path = PyUnicode_CheckExact(dir_name) ? joined(top, dir_name)
                                                  : call(tools_.join.get(), top, dir_name);
        if (!path) return -1;
        if (!stdlib::walk_recurses) {
            int link = is_link(path.get());
            if (link < 0) return -1;
            if (link) continue;
        }
        if (PyList_Append(stack_.get(), path.get()) < 0) return -1;
    }
    return 0;
}

Ref StandardWalk::next() {
    // Where os.walk runs its next instruction; folders can take long to list.
    if (run_pending() < 0) return Ref();
    if (!started_ && start() < 0) return Ref();
    if (handed_ && push_subfolders() < 0) return Ref();
    while (PyList_GET_SIZE(stack_.get()) > 0) {
        Py_ssize_t last = PyList_GET_SIZE(stack_.get()) - 1;
        Ref path = Ref::borrow(PyList_GET_ITEM(stack_.get(), last));
        if (PyList_SetSlice(stack_.get(), last, last + 1, nullptr) < 0) return Ref();
        // The top folder is walked whatever it is, as os.walk does.
        if (stdlib::walk_recurses && path.get() != top_.get()) {
            int link = is_link(path.get());
            if (link < 0) return Ref();
            if (link) continue;
        }
        Ref listed;
        int status = list_folder(path.get(), listed);
        if (status < 0) return Ref();
        if (status == 0) continue;
        handed_ = Ref::borrow(listed.get());
        return listed;
    }
    return Ref();
}

}  // namespace langs
