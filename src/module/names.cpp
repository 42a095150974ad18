/*
 * Turns a fixed table of texts into Python string objects and hands them out by Name. make_names
 * fills the slots, and name reads them by the same index, so the table's rows must keep the order
 * of the enum.
 */
#include "module/names.h"

#include <cstring>

#include "module/ref.h"

namespace langs {
namespace {

struct NameRecord {
    const char* text;
    bool interned;  // identifiers are interned, other texts are plain strings
};

// Indexed by Name.
const NameRecord name_table[name_count] = {
    {"CE", true},
    {"ConfigEditor", true},
    {"English (Google Translate)", false},
    {"append", true},
    {"configs", true},
    {"configs.json", false},
    {"editors", true},
    {"encoding", true},
    {"__enter__", true},
    {"__exit__", true},
    {"files", true},
    {"json", true},
    {"lang", true},
    {"lang_exist", true},
    {"lang_list", true},
    {"langexist", true},
    {"langfile", true},
    {"langlist", true},
    {"langname", true},
    {"langs", true},
    {"langs", false},
    {"language", true},
    {"language/", false},
    {"load", true},
    {"main", true},
    {"open", true},
    {"os", true},
    {"path", true},
    {"r", true},
    {"randint", true},
    {"random", true},
    {"read", true},
    {"splitext", true},
    {"__test__", true},
    {"texts", true},
    {"utf-8", false},
    {".vlang", false},
    {"walk", true},
    {"write", true},
    {"/", false},
};

// Filled by make_names; a slot is null until its first string is made.
Record names[name_count];

}  // namespace

// Stops at the first failure: earlier slots then hold new strings, later ones what they held
// before.
int make_names() {
    for (int i = 0; i < name_count; ++i) {
        const NameRecord& record = name_table[i];
        Ref made(record.interned
                     ? PyUnicode_InternFromString(record.text)
                     : PyUnicode_FromStringAndSize(
                           record.text, static_cast<Py_ssize_t>(std::strlen(record.text))));
        // Hashing now stores the hash in the string, so that every dictionary
        // lookup with this key later skips computing it.
        if (!made || PyObject_Hash(made.get()) == -1) {
            return -1;
        }
        // The slot takes over the reference and drops any older string.
        names[i].replace(std::move(made));
    }
    return 0;
}

// A caller that keeps the string must add its own reference, as new_module_function does.
PyObject* name(Name which) { return names[static_cast<int>(which)].get(); }

}  // namespace langs
