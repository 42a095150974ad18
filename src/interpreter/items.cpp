#include "interpreter/items.h"

#include "interpreter/compat.h"

namespace langs {

Ref item_at(PyObject* object, Py_ssize_t index) {
    // Exact lists and tuples in range are read directly; everything else,
    // including their out-of-range errors, takes the general path below.
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
        Py_ssize_t size = Py_SIZE(object);
        Py_ssize_t at = index < 0 ? index + size : index;
        if (at >= 0 && at < size) {
            // Another thread may shorten a list meanwhile: its item is
            // taken with the list's own bounds check, whose IndexError is
            // the one the general path gives.
            return PyList_CheckExact(object) ? Ref::steal(PyList_GetItemRef(object, at))
                                             : Ref::borrow(PyTuple_GET_ITEM(object, at));
        }
    }
    PySequenceMethods* sequence = Py_TYPE(object)->tp_as_sequence;
    if (sequence != nullptr && sequence->sq_item != nullptr) {
        if (index < 0 && sequence->sq_length != nullptr) {
            // The length may run code that changes the object's class or its
            // slots, so the item slot is read again afterwards; when it has
            // gone, the generic subscript below takes the counted index.
            Py_ssize_t length = sequence->sq_length(object);
            if (length < 0) {
                return Ref();
            }
            index += length;
            sequence = Py_TYPE(object)->tp_as_sequence;
        }
        if (sequence != nullptr && sequence->sq_item != nullptr) {
            return Ref::steal(sequence->sq_item(object, index));
        }
    }
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    if (!key) {
        return key;
    }
    return Ref::steal(PyObject_GetItem(object, key.get()));
}

int equals(PyObject* left, PyObject* right) {
    // Two exact strings compare by their characters, as their own == does;
    // the result is one of the two booleans, whose truth needs no call.
    if (PyUnicode_CheckExact(left) && PyUnicode_CheckExact(right)) {
        if (left == right) {
            return 1;
        }
        Ref result = Ref::steal(PyUnicode_RichCompare(left, right, Py_EQ));
        return result ? result.get() == Py_True : -1;
    }
    Ref result = Ref::steal(PyObject_RichCompare(left, right, Py_EQ));
    if (!result) {
        return -1;
    }
    return PyObject_IsTrue(result.get());
}

}  // namespace langs
