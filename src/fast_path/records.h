// What the fast path keeps between calls, by the rules of
// interpreter/records.h.
#pragma once

#include "interpreter/compat.h"
#include "interpreter/ref.h"

namespace langs::records {

// Made by the exec slot's first step of the body (make_pending_check(),
// pending.cpp): the code run for what is pending. Made by exec.
extern Record pending_check;

// stdlib.cpp: whether os.walk and posixpath.splitext are still the standard
// library's own: the modules and functions found by the last search, the
// codes and defaults held to compare, and the namespace stamps last checked.
// Each walk takes its own references to the functions it calls. Per thread:
// each thread searches the library for itself.
struct LibraryChecks;
extern LANGS_PER_THREAD compat::PerThread<LibraryChecks> library_checks;

// os_walk.cpp: the type of os.lstat's results, with the attribute version
// at which its st_mode was still its own field. Written once, by the one
// thread that claims it, and read once its compat::Shared state says
// published: immutable from then on.
struct StatusType;
extern StatusType status_type;

}  // namespace langs::records
