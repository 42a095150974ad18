// The module's functions as the exec slot defines them.
#pragma once

#include "interpreter/names.h"
#include "interpreter/python.h"
#include "interpreter/sites.h"

namespace langs {

struct FunctionDefinition {
    PyMethodDef record;  // what the function object calls and names in its errors
    Name name;           // its qualified name and the global it is bound to
    Site definition;     // the body line that defines it, also its first line
    bool has_locals;     // whether its code metadata lists main's local names
};

// function, body, has_locals; in the order the module body defines them.
#define LANGS_FUNCTIONS(X)                 \
    X(main, main_body, true)               \
    X(langexist, langexist_body, false)    \
    X(lang, lang_body, false)              \
    X(langlist, langlist_body, false)

inline constexpr int function_count = 0
#define LANGS_FUNCTION_COUNT(function, body, has_locals) +1
    LANGS_FUNCTIONS(LANGS_FUNCTION_COUNT)
#undef LANGS_FUNCTION_COUNT
    ;

// The function objects keep pointers to the records, so the table is static
// and never moves.
extern FunctionDefinition function_definitions[function_count];

}  // namespace langs
