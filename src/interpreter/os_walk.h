// os.walk(top), top-down and following no links, done natively the way the
// standard library's own function does it on this version: the same folders
// listed through os.scandir in the same order, the same names, the same
// links checked at the same moments, the same audit event. Only while
// stdlib::is_walk() holds for the walk that it stands in for.
#pragma once

#include "interpreter/ref.h"

namespace langs {

class StandardWalk {
public:
    explicit StandardWalk(PyObject* top) : top_(Ref::borrow(top)) {}

    // What the call os.walk(top) itself does; -1 with the error set.
    int called();

    // The next (dirpath, dirnames, filenames): null at the end, or with the
    // error set on failure. As with os.walk, a folder is read only when the
    // one before it has been handled: the walk resumes on this call.
    Ref next();

private:
    int start();
    int push_subfolders();
    Ref list_folder(PyObject* path, bool& dropped);

    Ref top_;
    bool started_ = false;
    Ref stack_;   // folders still to walk, the next last
    Ref handed_;  // the entry handed out last, whose subfolders come next
};

}  // namespace langs
