#include "module/methods.h"

#include "catalogue/catalogue.h"

namespace langs {
namespace {

PyMethodDef method_records[function_count] = {
    {"main", main_body, METH_NOARGS, nullptr},
    {"langexist", langexist_body, METH_NOARGS, nullptr},
    {"lang", lang_body, METH_NOARGS, nullptr},
    {"langlist", langlist_body, METH_NOARGS, nullptr},
};

}  // namespace

const FunctionDefinition function_definitions[function_count] = {
    {&method_records[0], Name::main, site::define_main, true},
    {&method_records[1], Name::langexist, site::define_langexist, false},
    {&method_records[2], Name::lang, site::define_lang, false},
    {&method_records[3], Name::langlist, site::define_langlist, false},
};

}  // namespace langs
