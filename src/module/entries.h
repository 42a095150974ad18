// Every traceback entry the module can add: the function it names and the
// line of the module's source that failed. The lines are what a host sees in
// its tracebacks, so they live here and nowhere else.
#pragma once

namespace langs {

struct Site {
    const char* function;
    int line;
};

namespace site {

inline constexpr const char* init_name = "init langs";
inline constexpr const char* main_name = "langs.main";

// The module body, run by the exec slot.
inline constexpr Site init_records{init_name, 1};  // records made before the body
inline constexpr Site import_walk{init_name, 1};
inline constexpr Site import_path{init_name, 2};
inline constexpr Site import_load{init_name, 3};
inline constexpr Site import_randint{init_name, 4};
inline constexpr Site import_editors{init_name, 6};
inline constexpr Site define_main{init_name, 8};
inline constexpr Site define_langexist{init_name, 35};
inline constexpr Site define_lang{init_name, 41};
inline constexpr Site define_langlist{init_name, 44};
inline constexpr Site bind_test{init_name, 1};

// main
inline constexpr Site settings_editor{main_name, 10};
inline constexpr Site read_settings{main_name, 11};
inline constexpr Site new_lang_list{main_name, 12};
inline constexpr Site walk{main_name, 14};
inline constexpr Site walk_entry{main_name, 15};
inline constexpr Site extension_test{main_name, 16};
inline constexpr Site language_name{main_name, 17};
inline constexpr Site append_name{main_name, 18};
inline constexpr Site setting_test{main_name, 19};
inline constexpr Site scan_load{main_name, 20};
inline constexpr Site scan_load_body{main_name, 21};
inline constexpr Site fallback_load_body{main_name, 31};

// The queries.
inline constexpr Site langexist{"langs.langexist", 36};
inline constexpr Site lang{"langs.lang", 42};
inline constexpr Site langlist{"langs.langlist", 45};

}  // namespace site
}  // namespace langs
