// The standard library functions that main() calls for every folder and file
// (os.walk and posixpath.splitext), and whether the objects at hand are still
// those functions as the interpreter's own library defines them, with nothing
// that they look up when they run rebound. While they are, the module may do
// their work natively (os_walk.h, splitext.h) with exactly their results.
#pragma once

#include "interpreter/python.h"

namespace langs::stdlib {

// Whether a debugger, profiler or coverage tool watches the calls of this
// thread (a trace or profile function, or a sys.monitoring tool): then every
// call must really be made. Asked once per walk.
bool calls_watched();

// Whether `walk` is the standard os.walk, still standard.
bool is_walk(PyObject* walk);

// Whether `path` is the standard posixpath module with its own splitext,
// still standard, and no trace or profile function has been set since.
bool is_path(PyObject* path);

// What the standard walk calls, valid while is_walk() holds: os.scandir,
// os.lstat, and the names of the directory entries' attributes.
PyObject* scandir();
PyObject* lstat();
PyObject* is_dir_name();
PyObject* entry_name_name();
PyObject* close_name();

}  // namespace langs::stdlib
