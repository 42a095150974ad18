// The check that the running interpreter is the one the module was built for.
// Pure C++, so that the comparison is tested on its own.
#pragma once

#include <cstddef>

namespace langs {

// Copies the leading "major.minor" of a version text ("3.10.13 (main, ...)"
// gives "3.10") into `out`, cut to fit; `out` always ends with a NUL.
void major_minor(const char* version, char* out, std::size_t size);

// Whether two version texts name different major.minor versions.
bool versions_differ(const char* compiled, const char* running);

}  // namespace langs
