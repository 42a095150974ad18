#include "interpreter/names.h"

#include <cstring>
#include <utility>

#include "interpreter/records.h"
#include "interpreter/ref.h"

namespace langs {
namespace {

// Identifiers are interned; other texts are plain strings.
enum Kind : bool { plain = false, interned = true };

const Kind name_kinds[name_count] = {
#define LANGS_NAME_KIND(name, text, kind) kind,
    LANGS_NAMES(LANGS_NAME_KIND)
#undef LANGS_NAME_KIND
};

}  // namespace

int make_names() {
    for (int i = 0; i < name_count; ++i) {
        const char* text = name_texts[i];
        Ref made = Ref::steal(
            name_kinds[i] == interned
                ? PyUnicode_InternFromString(text)
                : PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(std::strlen(text))));
        // Hashing now stores the hash in the string, so that every dictionary
        // lookup with this key later skips computing it.
        if (!made || PyObject_Hash(made.get()) == -1) {
            return -1;
        }
        records::names[i].replace(std::move(made));
    }
    return 0;
}

PyObject* name(Name which) { return records::names[static_cast<int>(which)].get(); }

}  // namespace langs
