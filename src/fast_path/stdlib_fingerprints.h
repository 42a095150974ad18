// The code that the native walk and split were checked against: for each
// release whose os.walk, posixpath.splitext and what they call were read and
// followed (stdlib_versions.h), the fingerprint of their code
// (code_fingerprint.h). Only where the running interpreter's fingerprint is
// listed here for its version do main()'s walk and split run natively;
// anything else, a release that changed them or a distribution's patched
// library, takes the generic path. The row for the running interpreter:
//     scripts/python X.Y tests/python/code_fingerprint.py
#pragma once

#include <cstdint>

namespace langs::stdlib {

struct CheckedCode {
    unsigned version;  // 0xMMmm, major and minor
    std::uint64_t fingerprint;
    const char* release;  // where it was taken
};

// clang-format off
inline constexpr CheckedCode checked_code[] = {
    {0x0308, 0xeeb48c1ff8d7936fu, "3.8.18 pyenv"},
    {0x0309, 0xde432dbf949c0cdeu, "3.9.18 pyenv"},
    {0x030A, 0xbd604ed87f6c6306u, "3.10.13 pyenv"},
    {0x030B, 0x0676de063afb28aau, "3.11.7 pyenv, 3.11.2 Debian 12 and its debug build"},
    {0x030C, 0xfaca998834a647efu, "3.12.1 pyenv"},
    {0x030D, 0x2fb9a04742bf8e67u, "3.13.0 pyenv"},
    {0x030D, 0x0eac6277b77fa944u, "3.13.15 built here (musl), 3.13.18 Debian sid arm64: 3.13.0's code, os.walk's docstring reflowed"},
    {0x030E, 0xc4607061685101c5u, "3.14.10 Debian sid"},
    {0x030F, 0x93525d8229403c22u, "3.15.2 Debian sid"},
};
// clang-format on

}  // namespace langs::stdlib
