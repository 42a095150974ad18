#include "catalogue/items.h"

namespace langs {

Ref item_at(PyObject* object, Py_ssize_t index) {
    // Exact lists and tuples in range are read directly; everything else,
    // including their out-of-range errors, takes the general path below.
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
        Py_ssize_t size = Py_SIZE(object);
        Py_ssize_t at = index < 0 ? index + size : index;
        if (at >= 0 && at < size) {
            return Ref::borrowed(PyList_CheckExact(object) ? PyList_GET_ITEM(object, at)
                                                           : PyTuple_GET_ITEM(object, at));
        }
    }
    PySequenceMethods* sequence = Py_TYPE(object)->tp_as_sequence;
    if (sequence != nullptr && sequence->sq_item != nullptr) {
        if (index < 0 && sequence->sq_length != nullptr) {
            Py_ssize_t length = sequence->sq_length(object);
            if (length < 0) {
                return Ref();
            }
            index += length;
        }
        return Ref(sequence->sq_item(object, index));
    }
    Ref key(PyLong_FromSsize_t(index));
    if (!key) {
        return key;
    }
    return Ref(PyObject_GetItem(object, key.get()));
}

int equals(PyObject* left, PyObject* right) {
    // Two exact strings compare by their characters, as their own == does.
    if (PyUnicode_CheckExact(left) && PyUnicode_CheckExact(right)) {
        return left == right || PyUnicode_Compare(left, right) == 0;
    }
    Ref result(PyObject_RichCompare(left, right, Py_EQ));
    if (!result) {
        return -1;
    }
    return PyObject_IsTrue(result.get());
}

}  // namespace langs
