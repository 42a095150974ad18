// The traceback entries of the module body, which the exec slot runs (Site,
// traceback.h): the lines are what a host sees in its tracebacks.
#pragma once

#include "interpreter/module_name.h"
#include "interpreter/traceback.h"

namespace langs {

// The function that entries name.
namespace entry_function {
inline constexpr char init[] = "init " LANGS_MODULE_NAME;
}  // namespace entry_function

// clang-format off
// site, function, line
#define LANGS_BODY_SITES(X)                                              \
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
    X(bind_test, init, 1)
// clang-format on

namespace site {
LANGS_BODY_SITES(LANGS_SITE)
}  // namespace site

}  // namespace langs
