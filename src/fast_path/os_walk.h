// os.walk(top), top-down and following no links, done natively the way the
// standard library's own function does it on this version: the same folders
// listed through os.scandir in the same order, the same names, the same
// links checked at the same moments, the same audit event. Only with the
// tools that stdlib::standard_walk() gives for the walk it stands in for.
#pragma once

#include "fast_path/stdlib.h"
#include "interpreter/ref.h"

#include <utility>

namespace langs {

class StandardWalk {
public:
    StandardWalk(PyObject* top, stdlib::WalkTools tools)
        : top_(Ref::borrow(top)), tools_(std::move(tools)) {}

    // What the call os.walk(top) itself does; -1 with the error set.
    int on_call();

    // The next (dirpath, dirnames, filenames): null at the end, or with the
    // error set on failure. As with os.walk, a folder is read only when the
    // one before it has been handled: the walk resumes on this call.
    Ref next();

private:
    int start();
    Ref join(PyObject* top, PyObject* name);
    Ref prefix(PyObject* top);
    int push_subfolders();
    int entered(PyObject* waiting, Ref& path);
    int is_link(PyObject* path);
    int list_folder(PyObject* path, Ref& listed);
    int read_in_with(PyObject* path, PyObject* dirs, PyObject* nondirs);
    int read_in_with_as(PyObject* path, PyObject* dirs, PyObject* nondirs);

    Ref top_;
    stdlib::WalkTools tools_;
    bool started_ = false;
    Ref stack_;   // folders still to walk, the next last (see start())
    Ref handed_;  // the folder's triple handed out last, whose subfolders come next
};

}  // namespace langs
