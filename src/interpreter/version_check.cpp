/*
 * Reduces two version texts to their leading digits and first dot and compares those as text, so
 * patch level and build details never count.
 */
#include "interpreter/version_check.h"

#include <cctype>
#include <cstring>

namespace langs {

void major_minor(const char* version, char* out, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t length = 0;
    int dots = 0;
    // Stopping at size - 1 characters leaves room for the NUL: with size 4, "3.10" becomes "3.1".
    for (const char* c = version; *c != '\0' && length + 1 < size; ++c) {
        if (*c == '.') {
            if (++dots == 2) {
                break;
            }
        } else if (!std::isdigit(static_cast<unsigned char>(*c))) {
            break;
        }
        out[length++] = *c;
    }
    out[length] = '\0';
}

bool versions_differ(const char* compiled, const char* running) {
    char a[16];
    char b[16];
    major_minor(compiled, a, sizeof a);
    major_minor(running, b, sizeof b);
    return std::strcmp(a, b) != 0;
}

}  // namespace langs
