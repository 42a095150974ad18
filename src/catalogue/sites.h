// The traceback entries that main and the queries add (Site, traceback.h):
// the lines are what a host sees in its tracebacks.
#pragma once

#include "interpreter/module_name.h"
#include "interpreter/traceback.h"

namespace langs {

// The functions that entries name.
namespace entry_function {
inline constexpr char main[] = LANGS_MODULE_NAME ".main";
inline constexpr char langexist[] = LANGS_MODULE_NAME ".langexist";
inline constexpr char lang[] = LANGS_MODULE_NAME ".lang";
inline constexpr char langlist[] = LANGS_MODULE_NAME ".langlist";
}  // namespace entry_function

// clang-format off
// site, function, line
#define LANGS_CATALOGUE_SITES(X)                                         \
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
LANGS_CATALOGUE_SITES(LANGS_SITE)
}  // namespace site

}  // namespace langs
