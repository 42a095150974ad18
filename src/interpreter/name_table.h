// The mechanism of the name constants: a table of rows, each a name in the
// code, its text and whether it is an interned identifier or a plain
// string, made once at import into a hashed string object apiece. Each
// layer declares the table of the names it uses (names.h in its folder),
// one row per name.
#pragma once

namespace langs {

enum class NameKind : bool { plain, interned };

struct NameRow {
    const char* text;
    NameKind kind;
};

// The rows of the table whose enumeration is `Names`, and their count:
// declared for each table by LANGS_NAME_TABLE.
template <class Names>
struct NameTable;

#define LANGS_NAME_ENUMERATOR(name, text, kind) name,
#define LANGS_NAME_ROW(name, text, kind) NameRow{text, NameKind::kind},

// The enumeration `Names` of the rows that ROWS(X) lists as X(name, text,
// kind), in the order in which they are made, and its table.
#define LANGS_NAME_TABLE(Names, ROWS)                              \
    enum class Names : int { ROWS(LANGS_NAME_ENUMERATOR) };        \
    template <>                                                    \
    struct NameTable<Names> {                                      \
        static constexpr NameRow rows[] = {ROWS(LANGS_NAME_ROW)};  \
        static constexpr int count = sizeof rows / sizeof rows[0]; \
    }

}  // namespace langs
