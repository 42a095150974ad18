// The names the fast path asks of the standard library's objects (name
// table, interpreter/name_table.h).
#pragma once

#include "interpreter/names.h"

namespace langs {

// clang-format off
#define LANGS_LIBRARY_NAMES(X)                                      \
    X(is_dir, "is_dir", interned) /* asked of listed items */       \
    X(name_attribute, "name", interned)                             \
    X(st_mode, "st_mode", interned)                                 \
    X(separator, "/", plain) /* posixpath's, between two parts */   \
    X(monitoring, "monitoring", interned) /* sys.monitoring */      \
    X(get_tool, "get_tool", interned)                               \
    X(get_events, "get_events", interned)
// clang-format on

LANGS_NAME_TABLE(LibraryName, LANGS_LIBRARY_NAMES);

}  // namespace langs
