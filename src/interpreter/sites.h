// Every traceback entry the module can add: the function it names and the
// line of the module's source that failed. The lines are what a host sees in
// its tracebacks; docs/langs.py holds, at each of them, the statement the
// entry stands for, and a test keeps the two in step.
#pragma once

#include "interpreter/module_name.h"

namespace langs {

struct Site {
    const char* function;
    int line;
};

// The functions that entries name: the module body and the four functions.
namespace entry_function {
inline constexpr char init[] = "init " LANGS_MODULE_NAME;
inline constexpr char main[] = LANGS_MODULE_NAME ".main";
inline constexpr char langexist[] = LANGS_MODULE_NAME ".langexist";
inline constexpr char lang[] = LANGS_MODULE_NAME ".lang";
inline constexpr char langlist[] = LANGS_MODULE_NAME ".langlist";
}  // namespace entry_function

// clang-format off
// site, function, line
#define LANGS_SITES(X)                                                   \
    /* the module body, run by the exec slot */                          \
    X(init_records, init, 1) /* records made before the body */          \
    X(import_walk, init, 1)                                              \
    X(import_path, init, 2)                                              \
    X(import_load, init, 3)                                              \
    X(import_randint, init, 4)                                           \
    X(import_editors, init, 6)                                           \
    X(define_main, init, 8)                                              \
    X(define_langexist, init, 35)                                        \
    X(define_lang, init, 41)                                             \
    X(define_langlist, init, 44)                                         \
    X(bind_test, init, 1)                                                \
    /* main */                                                           \
    X(settings_editor, main, 10)                                         \
    X(read_settings, main, 11)                                           \
    X(new_lang_list, main, 12)                                           \
    X(walk, main, 14)                                                    \
    X(walk_files, main, 15)                                              \
    X(extension_test, main, 16)                                          \
    X(language_name, main, 17)                                           \
    X(append_name, main, 18)                                             \
    X(setting_test, main, 19)                                            \
    X(scan_load, main, 20)                                               \
    X(scan_load_body, main, 21)                                          \
    X(fallback_load_body, main, 31)                                      \
    /* the queries */                                                    \
    X(langexist, langexist, 36)                                          \
    X(lang, lang, 42)                                                    \
    X(langlist, langlist, 45)
// clang-format on

namespace site {
#define LANGS_SITE(site, function, line) inline constexpr Site site{entry_function::function, line};
LANGS_SITES(LANGS_SITE)
#undef LANGS_SITE
}  // namespace site

}  // namespace langs
