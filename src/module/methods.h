// The module's functions as the exec slot defines them.
#pragma once

#include "module/entries.h"
#include "module/names.h"
#include "module/python.h"

namespace langs {

struct FunctionDefinition {
    PyMethodDef* record;
    Name name;         // its qualified name and the global it is bound to
    Site definition;   // the body line that defines it, also its first line
    bool has_locals;   // whether its code metadata lists main's local names
};

inline constexpr int function_count = 4;

// In the order the module body defines them.
extern const FunctionDefinition function_definitions[function_count];

}  // namespace langs
