// How the interpreter's own standard library behaves where that differs
// between versions: the facts that the binding table (stdlib.cpp) and the
// native walk (os_walk.cpp) follow.
#pragma once

#include "interpreter/python.h"

namespace langs::stdlib {

// How the interpreter's own os.walk goes about a top-down walk, where that
// differs between versions: 3.8 raises no audit event, 3.9 to 3.11 raise it
// when walk() is called, 3.12 on when the walk takes its first step; up to
// 3.11 it recurses, checking each subfolder for a link just before entering
// it, from 3.12 on it keeps a stack and checks all of a folder's subfolders,
// last first, right after handing the folder out.
enum class WalkAudit { none, at_call, at_first_step };

#if PY_VERSION_HEX >= 0x030C0000
inline constexpr WalkAudit walk_audit = WalkAudit::at_first_step;
inline constexpr bool walk_recurses = false;
#elif PY_VERSION_HEX >= 0x03090000
inline constexpr WalkAudit walk_audit = WalkAudit::at_call;
inline constexpr bool walk_recurses = true;
#else
inline constexpr WalkAudit walk_audit = WalkAudit::none;
inline constexpr bool walk_recurses = true;
#endif

// The names the interpreter's own walk and path functions look up as
// globals, where that differs between versions.
// 3.9 to 3.11 recurse through os._walk rather than os.walk itself.
inline constexpr bool walk_uses_inner_walk =
    PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030C0000;
// Up to 3.13 the walk steps through a folder with next(); 3.14 loops over it.
inline constexpr bool walk_uses_next = PY_VERSION_HEX < 0x030E0000;
// 3.13 added the marker os._walk_symlinks_as_files, which every listed item is checked against.
inline constexpr bool walk_uses_symlinks_marker = PY_VERSION_HEX >= 0x030D0000;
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
