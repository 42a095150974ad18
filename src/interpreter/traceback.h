// Traceback entries: native code has no frame of its own, so each failure adds
// a frame that names the module's source file, the failing function and line,
// and the host's traceback reads as if the module were interpreted code.
#pragma once

#include "interpreter/python.h"

namespace langs {

// Where a traceback entry points: the function it names and the line of the
// module's source that failed. The layer whose functions add the entries
// lists them (sites.h in its folder), each row X(site, function, line)
// naming a function of its namespace entry_function; docs/langs.py holds, at
// each line, the statement the entry stands for, and a test keeps the two in
// step.
struct Site {
    const char* function;
    int line;
};

#define LANGS_SITE(site, function, line) inline constexpr Site site{entry_function::function, line};

// Adds the entry for `site` to the pending exception. It never raises an error
// of its own; at worst the entry is missing, or an error made while building
// it (a memory error) replaces the pending one.
void add_entry(const Site& site);

// The failure helpers of the module's function bodies: add the entry, then
// return the failure value, so that a failing operation reads as one line.
inline PyObject* fail(const Site& site) {
    add_entry(site);
    return nullptr;
}

inline int fail_status(const Site& site) {
    add_entry(site);
    return -1;
}

}  // namespace langs
