#include "fast_path/os_walk.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "fast_path/names.h"
#include "fast_path/pending.h"
#include "fast_path/records.h"
#include "fast_path/stdlib_versions.h"
#include "interpreter/attributes.h"
#include "interpreter/calls.h"
#include "interpreter/compat.h"
#include "interpreter/error_state.h"
#include "interpreter/internals.h"
#include "interpreter/records.h"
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
    Ref with_slash = Ref::steal(PyUnicode_Concat(a, name(LibraryName::separator)));
    if (!with_slash) return with_slash;
    return Ref::steal(PyUnicode_Concat(with_slash.get(), b));
}

// prefix + name, natively for two exact strings, else as `+` adds them.
Ref added(PyObject* prefix, PyObject* name) {
    if (PyUnicode_CheckExact(prefix) && PyUnicode_CheckExact(name)) {
        return Ref::steal(PyUnicode_Concat(prefix, name));
    }
    return Ref::steal(PyNumber_Add(prefix, name));
}

// os.walk's audit event, "os.walk" with its arguments.
int audit_walk(PyObject* top) {
    return PySys_Audit("os.walk", "OOOO", top, Py_True, Py_None, Py_False);
}

// The items of one folder's listing until it ends, each name in dirs when
// it is a directory (or a link to one), in nondirs otherwise: up to 3.13
// `next(scandir_it)`, which asks at every call whether the listing is an
// iterator (code run for an item may have taken __next__ off its type) and
// drops the folder on an OSError; from 3.14 on `for entry in entries`, over
// what iter() gave once. 1 when the listing ended; 0 when next() failed with
// an OSError, which os.walk drops silently; -1 with the error set.
int read_items(PyObject* items, PyObject* dirs, PyObject* nondirs) {
    constexpr bool by_next = stdlib::walk.read == stdlib::FolderRead::next_in_with;
    for (;;) {
        if (by_next && !PyIter_Check(items)) {
            PyErr_Format(PyExc_TypeError, "'%.200s' object is not an iterator",
                         Py_TYPE(items)->tp_name);
            return -1;
        }
        Ref item = Ref::steal(PyIter_Next(items));
        if (!item) {
            if (!PyErr_Occurred()) return 1;
            return by_next && caught({PyExc_OSError}) ? 0 : -1;
        }
        // Asked of each item as os.walk asks it: the host may replace the
        // method on the items' type between two items, from another thread
        // while the folder is read.
        Ref is_dir = call_method(item.get(), name(LibraryName::is_dir));
        int directory = is_dir ? PyObject_IsTrue(is_dir.get()) : caught({PyExc_OSError}) ? 0 : -1;
        if (directory < 0) return -1;
        Ref item_name = attribute(item.get(), name(LibraryName::name_attribute));
        if (!item_name || PyList_Append(directory ? dirs : nondirs, item_name.get()) < 0) {
            return -1;
        }
    }
}

// The exceptions posixpath.islink catches from os.lstat and st_mode.
bool caught_by_is_link() { return caught({PyExc_OSError, PyExc_ValueError, PyExc_AttributeError}); }

}  // namespace

// os.lstat(path).st_mode is the mode lstat(2) gives for as long as the
// results' type reads st_mode as posix made it: its own field, through the
// generic attribute fetch. That is learnt from a result the walk read, and
// the type's attribute version says whether it still holds. Written once by
// the one thread that claims it, read once published; the type is held for
// good.
struct records::StatusType {
    enum State : int { empty, claimed, published };
    compat::Shared<int> state{empty};
    PyTypeObject* type = nullptr;
    unsigned version = 0;
};
records::StatusType records::status_type;

namespace {

// What os.lstat returned is of a type whose st_mode is its own field: learnt
// when nothing is yet, and when the type's version is the same before and
// after the look, so that no change came between.
void learn_status_type(PyObject* status) {
    records::StatusType& learnt = records::status_type;
    if (learnt.state.load() != learnt.empty) return;
    PyTypeObject* type = Py_TYPE(status);
    unsigned version = internals::type_version(type);
    if (version == 0 || type->tp_getattro != PyObject_GenericGetAttr) return;
    Ref held = Ref::steal(internals::type_lookup(type, name(LibraryName::st_mode)));
    PyObject* field = held.get();
    if (!field || Py_TYPE(field) != &PyMemberDescr_Type || internals::member_owner(field) != type ||
        std::strcmp(internals::member_name(field), "st_mode") != 0 ||
        internals::type_version(type) != version) {
        return;
    }
    if (!learnt.state.replace(learnt.empty, learnt.claimed)) return;
    learnt.type = reinterpret_cast<PyTypeObject*>(Py_NewRef(reinterpret_cast<PyObject*>(type)));
    learnt.version = version;
    learnt.state.store(learnt.published);
}

// Whether posixpath.islink(path) may ask lstat(2) itself: an exact str, and
// os.lstat's results still read st_mode as posix made them.
bool status_mode_is_own(PyObject* path) {
    const records::StatusType& learnt = records::status_type;
    return PyUnicode_CheckExact(path) && learnt.state.load() == learnt.published &&
           internals::type_version(learnt.type) == learnt.version;
}

// posixpath.islink(path) without os.lstat's result made: readlink(2)
// succeeds on a link and only there, where lstat(2) succeeds with a link's
// mode, and fails as lstat does for a path that cannot be reached. (glibc's
// own lstat symbol is newer than the wheels' oldest glibc; readlink is not.)
int is_link_natively(PyObject* path) {
    // As os.lstat converts its path: the file system's encoding, and a
    // ValueError for what it cannot encode or an embedded null, which
    // islink catches.
    Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(path));
    if (!encoded) return caught_by_is_link() ? 0 : -1;
    const char* bytes = PyBytes_AS_STRING(encoded.get());
    if (std::strlen(bytes) != static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get()))) return 0;
    char target;
    // Other threads run meanwhile, as they do while os.lstat waits.
    PyThreadState* saved = PyEval_SaveThread();
    ssize_t read = ::readlink(bytes, &target, 1);
    PyEval_RestoreThread(saved);
    return read >= 0 ? 1 : 0;
}

}  // namespace

// posixpath.islink(path): 1, 0, or -1 with the error set.
int StandardWalk::is_link(PyObject* path) {
    if (status_mode_is_own(path)) return is_link_natively(path);
    Ref status = call(tools_.lstat.get(), path);
    if (!status) return caught_by_is_link() ? 0 : -1;
    learn_status_type(status.get());
    Ref mode = attribute(status.get(), name(LibraryName::st_mode));
    if (!mode) return -1;
    Ref link = call(tools_.is_link_mode.get(), mode.get());
    return link ? PyObject_IsTrue(link.get()) : -1;
}

// The listing of one folder as this version's os.walk makes it: 1 with
// `listed` set to (path, dirs, nondirs); 0 when os.walk drops the folder;
// -1 with the error set when the error leaves the walk.
int StandardWalk::list_folder(PyObject* path, Ref& listed) {
    Ref dirs = Ref::steal(PyList_New(0));
    if (!dirs) return -1;
    Ref nondirs = Ref::steal(PyList_New(0));
    if (!nondirs) return -1;
    int read = stdlib::walk.read == stdlib::FolderRead::next_in_with
                   ? read_in_with(path, dirs.get(), nondirs.get())
                   : read_in_with_as(path, dirs.get(), nondirs.get());
    if (read <= 0) return read;
    listed = Ref::steal(PyTuple_Pack(3, path, dirs.get(), nondirs.get()));
    return listed ? 1 : -1;
}

// Up to 3.13: `scandir_it = scandir(top)` in a try that drops the folder on
// an OSError, then `with scandir_it:` around next() until it ends, where
// only next()'s OSError drops the folder. 1, 0 or -1 as list_folder().
int StandardWalk::read_in_with(PyObject* path, PyObject* dirs, PyObject* nondirs) {
    Ref listing = call(tools_.scandir.get(), path);
    if (!listing) return caught({PyExc_OSError}) ? 0 : -1;
    Ref enter;
    Ref exit;
    if (statement_methods(listing.get(), enter, exit) < 0) return -1;
    // `with scandir_it:` names nothing: what __enter__ returns is dropped.
    if (!call(enter.get())) return -1;
    enter.reset();
    int read = read_items(listing.get(), dirs, nondirs);
    if (leave_with(exit.get(), read < 0 ? -1 : 0) < 0) return -1;
    return read == 0 ? 0 : 1;
}

// 3.14 on: `with scandir(top) as entries: for entry in entries:` inside a
// try whose `except OSError` drops the folder, whatever in it raised. 1, 0
// or -1 as list_folder().
int StandardWalk::read_in_with_as(PyObject* path, PyObject* dirs, PyObject* nondirs) {
    Ref listing = call(tools_.scandir.get(), path);
    Ref enter;
    Ref exit;
    Ref entries;
    int read = -1;
    if (listing && statement_methods(listing.get(), enter, exit) == 0) {
        entries = call(enter.get());
        enter.reset();
        if (entries) {
            // The body: iter(entries), and the loop, which lets go of the
            // iterator before __exit__ runs.
            Ref items = Ref::steal(PyObject_GetIter(entries.get()));
            int body = items ? read_items(items.get(), dirs, nondirs) : -1;
            items.reset();
            read = leave_with(exit.get(), body < 0 ? -1 : 0) < 0 ? -1 : 1;
        }
    }
    if (read < 0) return caught({PyExc_OSError}) ? 0 : -1;
    return 1;
}

int StandardWalk::on_call() {
    return stdlib::walk.audit == stdlib::WalkAudit::at_call ? audit_walk(top_.get()) : 0;
}

int StandardWalk::start() {
    started_ = true;
    if (stdlib::walk.audit == stdlib::WalkAudit::at_first_step && audit_walk(top_.get()) < 0) {
        return -1;
    }
    stack_ = Ref::steal(PyList_New(0));
    // Up to 3.11 a folder waits on the stack as (folder, name), joined when
    // it is entered; the top as (None, top).
    Ref first = stdlib::walk.recurses ? Ref::steal(PyTuple_Pack(2, Py_None, top_.get()))
                                      : Ref::borrow(top_.get());
    if (!stack_ || !first || PyList_Append(stack_.get(), first.get()) < 0) return -1;
    return 0;
}

// join(top, name) as os.walk calls it: natively for two exact strings, else
// through posixpath.join itself, errors and all.
Ref StandardWalk::join(PyObject* top, PyObject* name) {
    if (PyUnicode_CheckExact(top) && PyUnicode_CheckExact(name)) return joined(top, name);
    return call(tools_.join.get(), top, name);
}

// join(top, top[:0]), the path that 3.15's walk adds each subfolder's name
// to.
Ref StandardWalk::prefix(PyObject* top) {
    Ref none_of_it;
    if (PyUnicode_CheckExact(top)) {
        none_of_it = Ref::steal(PyUnicode_Substring(top, 0, 0));
    } else {
        Ref slice = Ref::steal(PySlice_New(Py_None, records::zero.get(), Py_None));
        if (!slice) return slice;
        none_of_it = Ref::steal(PyObject_GetItem(top, slice.get()));
    }
    if (!none_of_it) return none_of_it;
    return join(top, none_of_it.get());
}

// What os.walk does once the folder it handed out has been handled: up to
// 3.11 it will join each subfolder's path and check it for a link just
// before entering it, from 3.12 on it does both for all of them now, the
// last first.
int StandardWalk::push_subfolders() {
    Ref handed = std::move(handed_);
    PyObject* top = PyTuple_GET_ITEM(handed.get(), 0);
    PyObject* dirs = PyTuple_GET_ITEM(handed.get(), 1);
    constexpr bool prefixed = stdlib::walk.subfolder_paths == stdlib::SubfolderPaths::prefixed;
    Ref path_prefix;
    if (prefixed && PyList_GET_SIZE(dirs) > 0) {
        path_prefix = prefix(top);
        if (!path_prefix) return -1;
    }
    for (Py_ssize_t i = PyList_GET_SIZE(dirs) - 1; i >= 0; --i) {
        // As reversed(dirs) goes: code run meanwhile may have shortened the
        // list, and one that no longer reaches this far ends the loop.
        if (i >= PyList_GET_SIZE(dirs)) break;
        Ref dir_name = Ref::borrow(PyList_GET_ITEM(dirs, i));
        Ref waiting;
        if (stdlib::walk.recurses) {
            waiting = Ref::steal(PyTuple_Pack(2, top, dir_name.get()));
        } else {
            // Each link check can take long on a slow disk.
            if (run_pending() < 0) return -1;
            waiting =
                prefixed ? added(path_prefix.get(), dir_name.get()) : join(top, dir_name.get());
            int link = waiting ? is_link(waiting.get()) : -1;
            if (link < 0) return -1;
            if (link) continue;
        }
        if (!waiting || PyList_Append(stack_.get(), waiting.get()) < 0) return -1;
    }
    return 0;
}

// The path of a folder taken off the stack: up to 3.11 joined now, as
// os.walk enters it, and checked for a link then (the top is walked
// whatever it is). 1 with `path` set, 0 for a link, -1 with the error set.
int StandardWalk::entered(PyObject* waiting, Ref& path) {
    if (!stdlib::walk.recurses) {
        path = Ref::borrow(waiting);
        return 1;
    }
    // The stack is the walk's own list, but code run meanwhile can find it.
    if (!PyTuple_CheckExact(waiting) || PyTuple_GET_SIZE(waiting) != 2) {
        PyErr_SetString(PyExc_SystemError, "the native walk's stack was changed");
        return -1;
    }
    PyObject* folder = PyTuple_GET_ITEM(waiting, 0);
    PyObject* name = PyTuple_GET_ITEM(waiting, 1);
    if (folder == Py_None) {
        path = Ref::borrow(name);
        return 1;
    }
    path = join(folder, name);
    int link = path ? is_link(path.get()) : -1;
    return link < 0 ? -1 : !link;
}

Ref StandardWalk::next() {
    if (!started_ && start() < 0) return Ref();
    if (handed_ && push_subfolders() < 0) return Ref();
    for (;;) {
        // Where os.walk runs its next instruction: before each folder it
        // enters or passes over, and at its end.
        if (run_pending() < 0) return Ref();
        Py_ssize_t size = PyList_GET_SIZE(stack_.get());
        if (size == 0) return Ref();
        Ref waiting = Ref::borrow(PyList_GET_ITEM(stack_.get(), size - 1));
        if (PyList_SetSlice(stack_.get(), size - 1, size, nullptr) < 0) return Ref();
        Ref path;
        int status = entered(waiting.get(), path);
        if (status < 0) return Ref();
        if (status == 0) continue;
        Ref listed;
        status = list_folder(path.get(), listed);
        if (status < 0) return Ref();
        if (status == 0) continue;
        handed_ = Ref::borrow(listed.get());
        return listed;
    }
}

}  // namespace langs
