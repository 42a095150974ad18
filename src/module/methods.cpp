/*
 * Expands LANGS_FUNCTIONS twice, first into compile-time checks of the names and then into the
 * rows of function_definitions. Both the rows and FunctionIndex follow the order of that one list,
 * so an index from the enum picks the matching row.
 */
#include "module/methods.h"

#include "catalogue/catalogue.h"
#include "interpreter/function_type.h"

namespace langs {

// A function's method def names it by its name constant's text.
#define LANGS_FUNCTION_NAME_CHECK(function, body, has_locals)        \
    static_assert(same_text(text_of(BodyName::function), #function), \
                  "the name constant of " #function " has another text");
// A mismatch stops the build.
LANGS_FUNCTIONS(LANGS_FUNCTION_NAME_CHECK)
#undef LANGS_FUNCTION_NAME_CHECK

FunctionDefinition function_definitions[function_count] = {
#define LANGS_FUNCTION_ROW(function, body, has_locals) \
    {{#function, body, METH_NOARGS, nullptr},          \
     vectorcall_noargs<body>,                          \
     site::define_##function,                          \
     BodyName::function,                               \
     has_locals},
    LANGS_FUNCTIONS(LANGS_FUNCTION_ROW)
#undef LANGS_FUNCTION_ROW
};

}  // namespace langs
