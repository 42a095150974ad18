// The names of the module's job: the globals its functions read and write,
// the methods and items they ask for, and the texts of main (name table,
// interpreter/name_table.h).
#pragma once

#include "interpreter/names.h"

namespace langs {

// clang-format off
#define LANGS_CATALOGUE_NAMES(X)                                    \
    X(ConfigEditor, "ConfigEditor", interned)                       \
    X(english, "English (Google Translate)", plain)                 \
    X(append, "append", interned)                                   \
    X(configs_json, "configs.json", plain)                          \
    X(editors, "editors", interned)                                 \
    X(encoding, "encoding", interned)                               \
    X(lang_list, "lang_list", interned)                             \
    X(language_folder, "language", interned) /* walk("language") */ \
    X(language_key, "language", interned) /* configs["language"] */ \
    X(language_prefix, "language/", plain)                          \
    X(load, "load", interned)                                       \
    X(path, "path", interned)                                       \
    X(r, "r", interned)                                             \
    X(randint, "randint", interned)                                 \
    X(read, "read", interned)                                       \
    X(splitext, "splitext", interned)                               \
    X(texts, "texts", interned)                                     \
    X(utf_8, "utf-8", plain)                                        \
    X(vlang, ".vlang", plain)                                       \
    X(walk, "walk", interned)                                       \
    X(write, "write", interned)                                     \
    X(slash, "/", plain) /* joins a walked folder and a file name */
// clang-format on

LANGS_NAME_TABLE(CatalogueName, LANGS_CATALOGUE_NAMES);

}  // namespace langs
