// The standard library functions that main() calls for every folder and file
// (os.walk and posixpath.splitext), and whether the objects at hand are still
// those functions as the interpreter's own library defines them, with nothing
// that they look up when they run rebound. While they are, the module may do
// their work natively (os_walk.h, splitext.h) with exactly their results.
#pragma once

#include "interpreter/python.h"

namespace langs::stdlib {

// Once per walk, before it starts: finds the standard library's functions
// anew when they were not found standard before, and says whether a
// debugger, profiler or coverage tool watches the calls of this thread (a
// trace or profile function, or a sys.monitoring tool), in which case every
// call must really be made.
bool calls_watched();

// Whether `walk` is the standard os.walk, still standard.
bool is_walk(PyObject* walk);

// Whether `path` is the standard posixpath module with its own splitext,
// still standard, and no trace or profile function is set now.
bool is_path(PyObject* path);

// What the standard walk uses, valid while is_walk() holds: os.scandir,
// os.lstat, the type of the entries that os.scandir gives, and the names of
// their attributes and of the listing's close().
PyObject* scandir();
PyObject* lstat();
PyTypeObject* dir_entry_type();
PyObject* is_dir_name();
PyObject* entry_name_name();
PyObject* close_name();

}  // namespace langs::stdlib
