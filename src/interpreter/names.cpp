#include "interpreter/names.h"

#include <cstring>
#include <utility>

#include "interpreter/ref.h"

namespace langs {

int make_names(const NameRow* rows, int count, Record* made) {
    for (int i = 0; i < count; ++i) {
        const char* text = rows[i].text;
        Ref string = Ref::steal(
            rows[i].kind == NameKind::interned
                ? PyUnicode_InternFromString(text)
                : PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(std::strlen(text))));
        // Hashing now stores the hash in the string, so that every dictionary
        // lookup with this key later skips computing it.
        if (!string || PyObject_Hash(string.get()) == -1) {
            return -1;
        }
        made[i].replace(std::move(string));
    }
    return 0;
}

}  // namespace langs
