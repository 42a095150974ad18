#include "interpreter/attributes.h"

#include <utility>

#include "interpreter/calls.h"
#include "interpreter/compat.h"
#include "interpreter/internals.h"

namespace langs {
namespace {

// Whether objects of `type` fetch attributes generically and have no
// dictionary of their own: what the type holds is then all there is.
bool plain(PyTypeObject* type) {
    return type->tp_getattro == PyObject_GenericGetAttr && type->tp_dictoffset == 0;
}

// A function that a plain object's type defines as `name`, which a method
// call in Python calls with the object, unbound; null, with no error set,
// when there is none. Found without the search that the C API's method
// calls make of any object.
Ref own_method(PyObject* object, PyObject* name) {
    PyTypeObject* type = Py_TYPE(object);
    if (!plain(type)) return Ref();
    Ref found = Ref::steal(internals::type_lookup(type, name));
    if (!found || !PyType_HasFeature(Py_TYPE(found.get()), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
        return Ref();
    }
    return found;
}

// `found`, an attribute of object's type, bound to `object` as the
// interpreter binds a special method.
Ref bound_to(Ref found, PyObject* object) {
    descrgetfunc get = Py_TYPE(found.get())->tp_descr_get;
    if (get == nullptr) return found;
    return Ref::steal(get(found.get(), object, reinterpret_cast<PyObject*>(Py_TYPE(object))));
}

}  // namespace

int lookup_special(PyObject* object, PyObject* name, Ref& bound) {
    Ref found = Ref::steal(internals::type_lookup(Py_TYPE(object), name));
    if (!found) return 0;
    bound = bound_to(std::move(found), object);
    return bound ? 1 : -1;
}

Ref special_method(PyObject* object, PyObject* name) {
    Ref bound;
    if (lookup_special(object, name, bound) == 0) PyErr_SetObject(PyExc_AttributeError, name);
    return bound;
}

Ref attribute(PyObject* object, PyObject* name) {
    PyTypeObject* type = Py_TYPE(object);
    if (plain(type)) {
        Ref found = Ref::steal(internals::type_lookup(type, name));
        PyTypeObject* kind = found ? Py_TYPE(found.get()) : nullptr;
        if (kind != nullptr && kind->tp_descr_get != nullptr && kind->tp_descr_set != nullptr) {
            return Ref::steal(
                kind->tp_descr_get(found.get(), object, reinterpret_cast<PyObject*>(type)));
        }
    }
    return Ref::steal(PyObject_GetAttr(object, name));
}

Ref module_attribute(PyObject* object, PyObject* name) {
    PyObject* dict = Py_TYPE(object) == &PyModule_Type ? PyModule_GetDict(object) : nullptr;
    if (dict != nullptr) {
        PyObject* found = nullptr;
        int status = PyDict_GetItemRef(dict, name, &found);
        if (status > 0) return Ref::steal(found);
        if (status < 0) return Ref();
    }
    return Ref::steal(PyObject_GetAttr(object, name));
}

Ref call_method(PyObject* object, PyObject* name) {
    if (Ref method = own_method(object, name)) return call(method.get(), object);
    return Ref::steal(PyObject_CallMethodNoArgs(object, name));
}

Ref call_method(PyObject* object, PyObject* name, PyObject* argument) {
    if (Ref method = own_method(object, name)) return call(method.get(), object, argument);
    return Ref::steal(PyObject_CallMethodOneArg(object, name, argument));
}

}  // namespace langs
