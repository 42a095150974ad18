// Traceback entries: native code has no frame of its own, so each failure adds
// a frame that names the module's source file, the failing function and line,
// and the host's traceback reads as if the module were interpreted code.
#pragma once

#include "interpreter/python.h"
#include "interpreter/sites.h"

namespace langs {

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
