#include "interpreter/records.h"

#include "interpreter/dict_stamps.h"

namespace langs::records {

// Real interpreter ids are never negative, so -1 matches none.
std::int64_t interpreter = -1;

Record stored_module;
Record globals;
Record builtins;
Record empty_tuple;
Record empty_bytes;
Record zero;
Record exit_triple;

// Defining it needs the complete type, hence dict_stamps.h.
NamespaceStamps namespace_stamps;

}  // namespace langs::records
