// The names of the module body: what it imports and binds, the functions it
// defines and main's local names in its code metadata (name table,
// interpreter/name_table.h).
#pragma once

#include "interpreter/module_name.h"
#include "interpreter/names.h"

namespace langs {

// clang-format off
#define LANGS_BODY_NAMES(X)                                         \
    X(CE, "CE", interned)                                           \
    X(configs, "configs", interned)                                 \
    X(files, "files", interned)                                     \
    X(json, "json", interned)                                       \
    X(lang, "lang", interned)                                       \
    X(lang_exist, "lang_exist", interned)                           \
    X(langexist, "langexist", interned)                             \
    X(langfile, "langfile", interned)                               \
    X(langlist, "langlist", interned)                               \
    X(langname, "langname", interned)                               \
    X(source_file, LANGS_MODULE_NAME, plain) /* code's file name */ \
    X(main, "main", interned)                                       \
    X(open, "open", interned)                                       \
    X(os, "os", interned)                                           \
    X(random, "random", interned)                                   \
    X(test, "__test__", interned)
// clang-format on

LANGS_NAME_TABLE(BodyName, LANGS_BODY_NAMES);

}  // namespace langs
