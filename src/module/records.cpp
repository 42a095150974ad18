/*
 * Defines the storage behind records.h, with one code record per function.
 */
#include "module/records.h"

namespace langs::records {

Record main_locals;
Record function_codes[function_count];
bool entered_as_langs = false;

}  // namespace langs::records
