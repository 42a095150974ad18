/*
 * Defines the catalogue's kept state, one record and one per-thread cache.
 */
#include "catalogue/records.h"

namespace langs::records {

Record open;

LANGS_PER_THREAD GlobalsCaches<CatalogueName> globals_cache;

}  // namespace langs::records
