// Item access and equality the way interpreted `x[i]` with a constant index
// and `a == b` in a condition behave.
#pragma once

#include "interpreter/python.h"
#include "interpreter/ref.h"

namespace langs {

// Item `index` (0 or -1 in this module) of `object`: sequence access with a
// negative index counted from the end, else the generic subscript with an int.
Ref item_at(PyObject* object, Py_ssize_t index);

// The truth of `left == right` by rich comparison: 1, 0, or -1 on error.
int equals(PyObject* left, PyObject* right);

}  // namespace langs
