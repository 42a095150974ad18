// Attribute access for native code that stands in for Python code, each
// lookup made as the interpreter's own code makes it, so that a host meets
// the same code run, the same errors and the same order.
//
// What runs code: finding an attribute on a type runs nothing (the type and
// its bases' dictionaries, by the interpreter's own lookup); binding what was
// found runs its type's __get__, and every fetch through an object's own
// attribute machinery (its type's __getattribute__ and __getattr__, a
// property) runs whatever those are. Each helper holds what it found while
// code runs, as that code may take it off the type.
//
// Errors: each gives null (or -1) with the error that the Python statement
// it stands in for raises, and none of its own, except special_method()'s
// AttributeError for a type without the method, whose caller names no
// statement.
#pragma once

#include "interpreter/ref.h"

namespace langs {

// A special method as the interpreter finds one for a statement: on the
// type alone (no instance dictionary, no __getattr__), then bound to
// `object` through its __get__ when its type has one. 1 with `bound` set;
// 0 when the type has none, with no error set, for the caller to raise its
// statement's own; -1 with the error of the binding.
int lookup_special(PyObject* object, PyObject* name, Ref& bound);

// The same, with AttributeError naming the method when the type has none.
Ref special_method(PyObject* object, PyObject* name);

// object.name, as the generic attribute fetch gives it. For an object whose
// type fetches attributes generically and gives it no dictionary, a data
// descriptor on the type (a member, a getset, a property) is asked directly,
// as the fetch would ask it first.
Ref attribute(PyObject* object, PyObject* name);

// module.name for a name that neither the module type nor object defines
// (no special name): for an exact module, the item of its dictionary when it
// has one, which is what the module's own fetch would find there, as that
// type can be given no attribute. Anything else, a missing item included,
// takes the object's own fetch, with its __getattr__ and its errors.
Ref module_attribute(PyObject* object, PyObject* name);

// object.name() and object.name(argument), as a method call in Python makes
// them: a function the type defines is called with the object, unbound,
// unless the object's own dictionary holds the name; any other attribute is
// fetched as object.name and called.
Ref call_method(PyObject* object, PyObject* name);
Ref call_method(PyObject* object, PyObject* name, PyObject* argument);

}  // namespace langs
