// The module's globals as its functions read them: through the lookup cache
// of the catalogue's names (lookup.h).
#pragma once

#include "catalogue/names.h"
#include "catalogue/records.h"
#include "interpreter/lookup.h"

namespace langs {

inline Ref lookup_global(CatalogueName which) {
    return lookup_global(records::globals_cache, which);
}

inline PyObject* cached_global(CatalogueName which) {
    return cached_global(records::globals_cache, which);
}

}  // namespace langs
