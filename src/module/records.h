// What the module's definition keeps between calls, by the rules of
// interpreter/records.h.
#pragma once

#include "interpreter/ref.h"
#include "module/methods.h"

namespace langs::records {

// Made by the exec slot's first step of the body (exec.cpp); made by exec:
extern Record main_locals;  // local names reported by main's code metadata
// The functions' code metadata, in the order of function_definitions; each
// function object holds its own reference as well.
extern Record function_codes[function_count];
// Whether the exec running now entered the module in sys.modules as "langs",
// for its failure to undo; set and read within one exec (exec.cpp).
extern bool entered_as_langs;

}  // namespace langs::records
