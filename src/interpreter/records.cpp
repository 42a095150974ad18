/*
 * Defines storage for the records shared across calls; each Record starts null, so readers depend
 * on the import having filled it.
 */
#include "interpreter/records.h"

#include "interpreter/dict_stamps.h"

namespace langs::records {

// Real interpreter ids are never negative, so -1 matches none.
std::int64_t interpreter = -1;

Record stored_module;
Record globals;
Record builtins;
Record names[name_count];
Record empty_tuple;
Record empty_bytes;
Record zero;
Record open;
Record exit_triple;
Record main_locals;
Record pending_check;
bool entered_as_langs = false;

// Defining it needs the complete type, hence dict_stamps.h.
NamespaceStamps namespace_stamps;

}  // namespace langs::records
