// Process-wide records: set up once by the exec slot and kept for the life of
// the process. There is one set per process, not per module object, because
// the module accepts one interpreter and one initialisation per process.
#pragma once

#include "interpreter/ref.h"

#include <cstdint>

namespace langs::records {

// Identity of the interpreter that first created the module; -1 until then,
// and ended_interpreter once the interpreter has been finalised.
extern std::int64_t interpreter;
inline constexpr std::int64_t ended_interpreter = -2;

extern Record stored_module;  // the module object being or having been executed
extern Record globals;        // its dictionary: module attributes and globals alike
extern Record builtins;       // the built-ins module, the fallback of global lookups
extern Record empty_tuple;
extern Record empty_bytes;
extern Record zero;           // the int 0, first argument of randint
extern Record open;           // the built-in open as it was at import
extern Record exit_triple;    // (None, None, None) for leaving a with-block normally
extern Record main_locals;    // local names reported by main's code metadata
extern Record pending_check;  // code run for what is pending (pending.h)

}  // namespace langs::records
