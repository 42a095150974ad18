// How the interpreter itself behaves where that differs between the versions
// the module builds for: facts that code standing in for the interpreter's
// own follows, one row each. (How the standard library's functions behave
// is stdlib_versions.h; how the C API is spelt, compat.h.)
#pragma once

#include "interpreter/python.h"

namespace langs::interpreter {

// How a with-statement finds its manager's methods, and its error when the
// type lacks one: up to 3.10 __enter__ first, AttributeError naming the
// method; 3.11 to 3.13 __enter__ first, TypeError naming the type, and the
// method only when __exit__ is missed; from 3.14 on __exit__ first, the
// missed method always named, with a hint at `async with` when the type has
// __aenter__ and __aexit__.
enum class WithLookup { enter_first_attribute_error, enter_first_type_error, exit_first_named };
inline constexpr WithLookup with_lookup =
    PY_VERSION_HEX >= 0x030E0000   ? WithLookup::exit_first_named
    : PY_VERSION_HEX >= 0x030B0000 ? WithLookup::enter_first_type_error
                                   : WithLookup::enter_first_attribute_error;

// Code objects have an exception table from 3.11 on.
inline constexpr bool code_has_exception_table = PY_VERSION_HEX >= 0x030B0000;

}  // namespace langs::interpreter
