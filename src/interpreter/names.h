// The name constants: every identifier and text literal of the module's own
// code, made once at import as a hashed string object, each in the table of
// the layer that uses it (name_table.h). Here the reading and making of any
// table's names, and the interpreter's own. (The names of the modules and
// bindings that the fast path checks are made from stdlib.cpp's binding
// table, which names each once.)
#pragma once

#include "interpreter/module_name.h"
#include "interpreter/name_table.h"
#include "interpreter/python.h"
#include "interpreter/records.h"

namespace langs {

// clang-format off
#define LANGS_INTERPRETER_NAMES(X)                                  \
    X(builtins_key, "__builtins__", interned)                       \
    X(enter, "__enter__", interned)                                 \
    X(exit, "__exit__", interned)                                   \
    X(aenter, "__aenter__", interned) /* with's hint at async */    \
    X(aexit, "__aexit__", interned)                                 \
    X(langs, LANGS_MODULE_NAME, interned) /* the module's name */
// clang-format on

LANGS_NAME_TABLE(Name, LANGS_INTERPRETER_NAMES);

template <class Names>
constexpr const char* text_of(Names which) {
    return NameTable<Names>::rows[static_cast<int>(which)].text;
}

// Whether two texts are the same, at compile time: tables that name a
// constant beside its text check the two agree.
constexpr bool same_text(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || same_text(a + 1, b + 1));
}

// Makes the `count` constants of `rows` into `made`, every one again (a
// failed import may have left older ones); -1 with the interpreter's error
// set.
int make_names(const NameRow* rows, int count, Record* made);

template <class Names>
int make_names() {
    return make_names(NameTable<Names>::rows, NameTable<Names>::count, records::names<Names>);
}

// A borrowed reference; valid once make_names<Names>() has succeeded.
template <class Names>
PyObject* name(Names which) {
    return records::names<Names>[static_cast<int>(which)].get();
}

}  // namespace langs
