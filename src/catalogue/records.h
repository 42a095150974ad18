// What the module's job keeps between calls, by the rules of
// interpreter/records.h.
#pragma once

#include "catalogue/names.h"
#include "interpreter/compat.h"
#include "interpreter/lookup.h"
#include "interpreter/ref.h"

namespace langs::records {

// Made by the exec slot's first step of the body (module/exec.cpp): the
// built-in open as it was at import. Made by exec.
extern Record open;

// What the namespace held under each of the catalogue's names at one of its
// stamps, and whether at the stamp last checked it held only string keys,
// read from the namespace under its critical section (lookup.h). Per thread.
extern LANGS_PER_THREAD GlobalsCaches<CatalogueName> globals_cache;

}  // namespace langs::records
