// The module's functions as the exec slot defines them.
#pragma once

#include "interpreter/python.h"
#include "module/names.h"
#include "module/sites.h"

namespace langs {

struct FunctionDefinition {
    PyMethodDef method_def;     // what the function object calls and names in its errors
    vectorcallfunc vectorcall;  // its calls, with the method def's body compiled in
    Site definition;            // the body line that defines it, also its first line
    BodyName name;              // its qualified name and the global it is bound to
    bool has_locals;            // whether its code metadata lists main's local names
};

// function, body, has_locals; in the order the module body defines them.
#define LANGS_FUNCTIONS(X)              \
    X(main, main_body, true)            \
    X(langexist, langexist_body, false) \
    X(lang, lang_body, false)           \
    X(langlist, langlist_body, false)

enum FunctionIndex : int {
#define LANGS_FUNCTION_INDEX(function, body, has_locals) function##_index,
    LANGS_FUNCTIONS(LANGS_FUNCTION_INDEX)
#undef LANGS_FUNCTION_INDEX
        function_count
};

// The function objects keep pointers to the method defs, so the table is
// static and never moves.
extern FunctionDefinition function_definitions[function_count];

}  // namespace langs
