// The standard library functions that main() calls for every folder and file
// (os.walk and posixpath.splitext), and whether the objects at hand are still
// those functions as the interpreter's own library defines them, with nothing
// that they look up when they run rebound. While they are, the module may do
// their work natively (os_walk.h, splitext.h) with exactly their results.
#pragma once

#include "interpreter/ref.h"

namespace langs::stdlib {

// Once per walk, before it starts: finds the standard library's functions
// anew when they were not found standard before, and says whether a
// debugger, profiler or coverage tool watches the calls of this thread (a
// trace or profile function, or a sys.monitoring tool), in which case every
// call must really be made.
bool calls_watched();

// What a native walk calls: the interpreter's own built-in os.scandir,
// os.lstat and stat.S_ISLNK, and the standard posixpath.join. The walk owns them for as long as it
// runs, so that nothing another call does (rebinding them, or a search of the library that fails)
// reaches a walk already running.
struct WalkTools {
    Ref scandir;
    Ref lstat;
    Ref is_link_mode;
    Ref join;

    explicit operator bool() const { return static_cast<bool>(scandir); }
};

// The tools when `walk` is the standard os.walk, still standard; empty
// otherwise.
WalkTools standard_walk(PyObject* walk);

// Whether `path` is the standard posixpath module with its own splitext,
// still standard, and no trace or profile function is set now.
bool is_path(PyObject* path);

// Whether a sys.monitoring tool is registered now (3.12 on), or events of
// one that gave its id back are still in force (3.12, 3.13), asked of the
// interpreter's own sys.monitoring; true when that cannot be told.
bool monitoring_tool();

}  // namespace langs::stdlib
