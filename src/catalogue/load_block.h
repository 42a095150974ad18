// `with open(...) as langfile: texts = load(langfile)`, run the way the
// interpreter runs a with-statement.
#pragma once

#include "interpreter/ref.h"
#include "interpreter/traceback.h"

namespace langs {

// The file `path` opened as UTF-8 text by the built-in open of import time.
Ref open_text(PyObject* path);

// Enters `manager`, loads the texts from what it gives and leaves it. Returns
// 0 when the block completed, which includes a body error that __exit__
// swallowed; -1 with the error set otherwise. A body error gets the entry
// `body` before __exit__ sees it; the caller adds the block's own entry.
int run_load_block(PyObject* manager, const Site& body);

}  // namespace langs
