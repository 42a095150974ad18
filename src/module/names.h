// The module's name constants: every identifier and text literal it uses,
// made once at import as a hashed string object.
#pragma once

#include "module/python.h"

namespace langs {

// In the order in which they are made.
enum class Name : int {
    CE,
    ConfigEditor,
    english,  // "English (Google Translate)", the preferred fallback
    append,
    configs,
    configs_json,
    editors,
    encoding,
    enter,  // "__enter__"
    exit,   // "__exit__"
    files,
    json,
    lang,
    lang_exist,
    lang_list,
    langexist,
    langfile,
    langlist,
    langname,
    langs,
    source_file,  // "langs", the file name that code metadata reports
    language,
    language_prefix,  // "language/"
    load,
    main,
    open,
    os,
    path,
    r,
    randint,
    random,
    read,
    splitext,
    test,  // "__test__"
    texts,
    utf_8,
    vlang,  // ".vlang"
    walk,
    write,
    slash,  // "/", joins a walked directory and a file name
    count_
};

inline constexpr int name_count = static_cast<int>(Name::count_);

// Makes every constant again (a failed import may have left older ones);
// returns -1 with the interpreter's error set.
int make_names();

// A borrowed reference; valid once make_names() has succeeded.
PyObject* name(Name which);

}  // namespace langs
