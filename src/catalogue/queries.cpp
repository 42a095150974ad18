// The queries: they read the catalogue's globals and never write.
#include "catalogue/catalogue.h"
#include "catalogue/globals.h"
#include "catalogue/sites.h"
#include "interpreter/compat.h"
#include "interpreter/traceback.h"

namespace langs {

PyObject* langlist_body(PyObject*, PyObject*) {
    Ref names = lookup_global(CatalogueName::lang_list);
    if (!names) return fail(site::langlist);
    return names.release();
}

PyObject* lang_body(PyObject*, PyObject*) {
    Ref texts = lookup_global(CatalogueName::texts);
    if (!texts) return fail(site::lang);
    return texts.release();
}

namespace {

// An exact list equals an empty list exactly when it is empty itself.
PyObject* nonempty(PyObject* names) {
    return Py_NewRef(PyList_GET_SIZE(names) != 0 ? Py_True : Py_False);
}

// langexist() with the global looked up: kept out of line, so that the
// answer from the cache is compiled into the call.
[[gnu::noinline]] PyObject* langexist_looked_up() {
    Ref names = lookup_global(CatalogueName::lang_list);
    if (!names) return fail(site::langexist);
    if (PyList_CheckExact(names.get())) return nonempty(names.get());
    Ref empty = Ref::steal(PyList_New(0));
    if (!empty) return fail(site::langexist);
    Ref comparison = Ref::steal(PyObject_RichCompare(names.get(), empty.get(), Py_EQ));
    names.reset();
    empty.reset();
    if (!comparison) return fail(site::langexist);
    int truth = PyObject_IsTrue(comparison.get());
    comparison.reset();
    if (truth < 0) return fail(site::langexist);
    return PyBool_FromLong(!truth);
}

}  // namespace

// True unless lang_list equals an empty list. Of an exact list in the cache
// the answer needs no reference to it.
PyObject* langexist_body(PyObject*, PyObject*) {
    PyObject* cached = cached_global(CatalogueName::lang_list);
    if (cached != nullptr && PyList_CheckExact(cached)) return nonempty(cached);
    return langexist_looked_up();
}

}  // namespace langs
