#include "interpreter/records.h"

namespace langs::records {

std::int64_t interpreter = -1;

Record stored_module;
Record globals;
Record builtins;
Record empty_tuple;
Record empty_bytes;
Record zero;
Record open;
Record exit_triple;
Record main_locals;
Record pending_check;

}  // namespace langs::records
