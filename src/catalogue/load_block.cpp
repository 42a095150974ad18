#include "catalogue/load_block.h"

#include "catalogue/globals.h"
#include "catalogue/names.h"
#include "catalogue/records.h"
#include "interpreter/attributes.h"
#include "interpreter/calls.h"
#include "interpreter/names.h"
#include "interpreter/traceback.h"
#include "interpreter/with_block.h"

namespace langs {
namespace {

int load_texts(PyObject* langfile) {
    Ref load = lookup_global(CatalogueName::load);
    if (!load) return -1;
    Ref texts = call(load.get(), langfile);
    if (!texts) return -1;
    return bind_global(CatalogueName::texts, texts.get());
}

}  // namespace

Ref open_text(PyObject* path) {
    Ref arguments = Ref::steal(PyTuple_Pack(2, path, name(CatalogueName::r)));
    if (!arguments) return arguments;
    Ref keywords = Ref::steal(PyDict_New());
    if (!keywords || PyDict_SetItem(keywords.get(), name(CatalogueName::encoding),
                                    name(CatalogueName::utf_8)) < 0) {
        return Ref();
    }
    return Ref::steal(PyObject_Call(records::open.get(), arguments.get(), keywords.get()));
}

int run_load_block(PyObject* manager, const Site& body_site) {
    // __exit__ first: an object with neither method reports "__exit__".
    Ref exit = special_method(manager, name(Name::exit));
    if (!exit) return -1;
    Ref enter = special_method(manager, name(Name::enter));
    if (!enter) return -1;
    Ref langfile = call(enter.get());
    if (!langfile) return -1;
    enter.reset();

    int body = load_texts(langfile.get());
    if (body < 0) add_entry(body_site);
    return leave_with(exit.get(), body);
}

}  // namespace langs
