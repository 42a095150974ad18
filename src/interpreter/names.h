// The module's name constants: every identifier and text literal of its own
// code, made once at import as a hashed string object. (The names of the
// modules and bindings that the fast path checks are made from stdlib.cpp's
// binding table, which names each once.)
#pragma once

#include "interpreter/module_name.h"
#include "interpreter/python.h"

namespace langs {

// One row per constant, in the order in which they are made: its name here,
// its text, and whether it is an interned identifier or a plain string.
// clang-format off
#define LANGS_NAMES(X)                                              \
    X(CE, "CE", interned)                                           \
    X(ConfigEditor, "ConfigEditor", interned)                       \
    X(english, "English (Google Translate)", plain)                 \
    X(append, "append", interned)                                   \
    X(builtins_key, "__builtins__", interned)                       \
    X(configs, "configs", interned)                                 \
    X(configs_json, "configs.json", plain)                          \
    X(editors, "editors", interned)                                 \
    X(encoding, "encoding", interned)                               \
    X(enter, "__enter__", interned)                                 \
    X(exit, "__exit__", interned)                                   \
    X(aenter, "__aenter__", interned) /* with's hint at async */    \
    X(aexit, "__aexit__", interned)                                 \
    X(files, "files", interned)                                     \
    X(is_dir, "is_dir", interned) /* asked of listed items */      \
    X(json, "json", interned)                                       \
    X(lang, "lang", interned)                                       \
    X(lang_exist, "lang_exist", interned)                           \
    X(lang_list, "lang_list", interned)                             \
    X(langexist, "langexist", interned)                             \
    X(langfile, "langfile", interned)                               \
    X(langlist, "langlist", interned)                               \
    X(langname, "langname", interned)                               \
    X(langs, LANGS_MODULE_NAME, interned)                           \
    X(source_file, LANGS_MODULE_NAME, plain) /* code's file name */ \
    X(language, "language", interned)                               \
    X(language_prefix, "language/", plain)                          \
    X(load, "load", interned)                                       \
    X(main, "main", interned)                                       \
    X(monitoring, "monitoring", interned) /* sys.monitoring */      \
    X(get_tool, "get_tool", interned)                               \
    X(get_events, "get_events", interned)                           \
    X(name_attribute, "name", interned)                             \
    X(open, "open", interned)                                       \
    X(os, "os", interned)                                           \
    X(path, "path", interned)                                       \
    X(r, "r", interned)                                             \
    X(randint, "randint", interned)                                 \
    X(random, "random", interned)                                   \
    X(read, "read", interned)                                       \
    X(splitext, "splitext", interned)                               \
    X(st_mode, "st_mode", interned)                                 \
    X(test, "__test__", interned)                                   \
    X(texts, "texts", interned)                                     \
    X(utf_8, "utf-8", plain)                                        \
    X(vlang, ".vlang", plain)                                       \
    X(walk, "walk", interned)                                       \
    X(write, "write", interned)                                     \
    X(slash, "/", plain) /* joins a walked folder and a file name */
// clang-format on

enum class Name : int {
#define LANGS_NAME_ENUM(name, text, kind) name,
    LANGS_NAMES(LANGS_NAME_ENUM)
#undef LANGS_NAME_ENUM
};

inline constexpr const char* name_texts[] = {
#define LANGS_NAME_TEXT(name, text, kind) text,
    LANGS_NAMES(LANGS_NAME_TEXT)
#undef LANGS_NAME_TEXT
};

inline constexpr int name_count = sizeof name_texts / sizeof name_texts[0];

constexpr const char* text_of(Name which) { return name_texts[static_cast<int>(which)]; }

// Whether two texts are the same, at compile time: tables that name a
// constant beside its text check the two agree.
constexpr bool same_text(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || same_text(a + 1, b + 1));
}

// Makes every constant again (a failed import may have left older ones);
// returns -1 with the interpreter's error set.
int make_names();

// A borrowed reference; valid once make_names() has succeeded.
PyObject* name(Name which);

}  // namespace langs
