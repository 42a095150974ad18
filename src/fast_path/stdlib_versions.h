// How the interpreter's own standard library behaves where that differs
// between versions: one description of os.walk for each version that
// changed it, which both the binding table (stdlib.cpp) and the native walk
// (os_walk.cpp) read, so that each fact holds for both or for neither.
#pragma once

#include "interpreter/python.h"

namespace langs::stdlib {

// When the walk raises its audit event: 3.8 raises none, 3.9 to 3.11 raise
// it when walk() is called, 3.12 on when the walk takes its first step.
enum class WalkAudit { none, at_call, at_first_step };

// How the walk reads one folder:
//  - next_in_with (up to 3.13): `with scandir_it:`, dropping what __enter__
//    returns, and `next(scandir_it)` until StopIteration; only an OSError of
//    next() drops the folder, any other error leaves the walk;
//  - for_in_with_as (3.14 on): `with scandir(top) as entries:` and `for entry
//    in entries`, all inside `try ... except OSError`, so that an OSError
//    anywhere in the statement (__enter__, __exit__, iter(), an item's name,
//    the truth of its is_dir()) drops the folder.
enum class FolderRead { next_in_with, for_in_with_as };

// How the walk makes the paths of a folder's subfolders: join(top, name) for
// each (up to 3.14), or, when there are any, join(top, top[:0]) once, to
// which each name is added (3.15 on).
enum class SubfolderPaths { joined, prefixed };

struct WalkShape {
    WalkAudit audit;
    // Up to 3.11 the walk recurses, checking each subfolder for a link just
    // before entering it; from 3.12 on it keeps a stack (isinstance(top,
    // tuple) and reversed(dirs)) and checks all of a folder's subfolders,
    // last first, right after handing the folder out.
    bool recurses;
    // 3.9 to 3.11 recurse through os._walk rather than os.walk itself.
    bool inner_walk;
    FolderRead read;
    SubfolderPaths subfolder_paths;
    // 3.13 added the marker os._walk_symlinks_as_files, which every listed
    // item is checked against.
    bool symlinks_marker;
};

// One row for each version whose walk differs from the one before.
struct WalkRelease {
    unsigned long first_version;  // PY_VERSION_HEX of its first release
    WalkShape shape;
};

// clang-format off
inline constexpr WalkRelease walk_releases[] = {
    {0x03080000, {WalkAudit::none,          true,  false, FolderRead::next_in_with,   SubfolderPaths::joined,   false}},
    {0x03090000, {WalkAudit::at_call,       true,  true,  FolderRead::next_in_with,   SubfolderPaths::joined,   false}},
    {0x030C0000, {WalkAudit::at_first_step, false, false, FolderRead::next_in_with,   SubfolderPaths::joined,   false}},
    {0x030D0000, {WalkAudit::at_first_step, false, false, FolderRead::next_in_with,   SubfolderPaths::joined,   true}},
    {0x030E0000, {WalkAudit::at_first_step, false, false, FolderRead::for_in_with_as, SubfolderPaths::joined,   true}},
    {0x030F0000, {WalkAudit::at_first_step, false, false, FolderRead::for_in_with_as, SubfolderPaths::prefixed, true}},
};
// clang-format on

constexpr WalkShape shape_of(unsigned long version) {
    int row = 0;
    for (int i = 0; i < static_cast<int>(sizeof walk_releases / sizeof walk_releases[0]); ++i) {
        if (walk_releases[i].first_version <= version) row = i;
    }
    return walk_releases[row].shape;
}

// The walk of the running interpreter.
inline constexpr WalkShape walk = shape_of(PY_VERSION_HEX);

// Up to 3.12 posixpath.join maps os.fspath over its parts.
inline constexpr bool join_uses_map = PY_VERSION_HEX < 0x030D0000;

// sys.monitoring (3.12) lets tools watch calls without a trace function; the
// ids that tools other than the interpreter's own tracing may hold.
inline constexpr bool has_monitoring = PY_VERSION_HEX >= 0x030C0000;
inline constexpr int monitoring_tool_ids = 6;
// 3.12 and 3.13 leave a tool's events, global and local, in force when the
// tool gives its id back (free_tool_id); 3.14 clears them with the id.
inline constexpr bool freed_tools_keep_events =
    PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030E0000;

}  // namespace langs::stdlib
