// Everything the module keeps between calls: the records the import makes,
// and the caches that calls fill. Each layer lists its own in the records.h
// of its folder; this one holds the interpreter layer's, the rules that all
// of them follow, and the name constants of every layer's table. There is
// one set per process, not per module object, because the module accepts
// one interpreter and one initialisation per process.
//
// Nothing here is released but a free-threaded build's per-thread caches,
// at the end of the thread state that made them (compat::PerThread). The
// module has no teardown, and static destructors would run after the
// interpreter is gone, so a record is only ever replaced. A failed exec
// gives up the stored module and the watch on its namespace; the next exec
// makes every record again and replaces it. The caches check what they hold
// before they use it, so none needs clearing.
//
// Besides these lists the module's writable data are only the tables it
// hands to the interpreter (its definition and slots, the function type with
// its method and getset tables, the functions' method defs); a test holds
// the built module to that.
//
// Threads. Each record says by which rule it is safe while threads run the
// module's functions at once, which on a free-threaded build (the module
// declares that it needs no interpreter lock) they truly do:
//   made by exec: written only by the exec slot, before any function of the
//     module exists to be called, and only read afterwards; the import
//     system runs one exec of the module at a time;
//   per thread: each thread has its own on a free-threaded build
//     (compat::PerThread, in a LANGS_PER_THREAD slot), one for the process
//     under the interpreter lock on the others; there it owns what it holds,
//     so that no other thread can free it, and lives as long as the thread
//     state that made it, whose end releases it;
//   guarded: behind a compat::Mutex (a PyMutex on a free-threaded build,
//     nothing under the interpreter lock), held only while no code can run;
//   under the dictionary's section: read and written only while holding the
//     critical section of the dictionary it describes, which the watcher's
//     caller holds too; the words found without it are compat::Shared.
// What the functions read of the host's objects they read as the
// interpreter does: dictionary and list items and a type's attributes as
// new references (PyDict_GetItemRef, PyList_GetItemRef, _PyType_LookupRef),
// the keys of a dictionary under its critical section, the function
// objects' attributes under theirs. The function objects' own reference
// counts are deferred on a free-threaded build, as the interpreter's
// functions' are (new_module_function).
#pragma once

#include "interpreter/compat.h"
#include "interpreter/name_table.h"
#include "interpreter/ref.h"

#include <cstdint>

namespace langs::records {

// ---- made by the import ---------------------------------------------------
// Filled by the create and exec slots (module/), read by every call: made by
// exec, every one.

// The interpreter that first created the module, compared by the create slot
// (module.cpp): -1 until then, ended_interpreter once it has been finalised.
extern std::int64_t interpreter;
inline constexpr std::int64_t ended_interpreter = -2;

// The module being or having been executed: set when the exec slot stores
// it, cleared when that exec fails; the exec slot compares it.
extern Record stored_module;
// Its dictionary, module attributes and globals alike: set with the stored
// module (enter_namespace, lookup.cpp); every global lookup reads it.
extern Record globals;
// The built-ins module, the fallback of global lookups.
extern Record builtins;
// The name constants of the table `Names` (name_table.h), made by
// make_names<Names>() (names.h), read through name().
template <class Names>
inline Record names[NameTable<Names>::count];
// Made before the module is stored, for the functions' code metadata.
extern Record empty_tuple;
extern Record empty_bytes;
// Made by the exec slot's first step of the body (exec.cpp):
extern Record zero;         // the int 0: randint's first argument, a slice's stop
extern Record exit_triple;  // (None, None, None) for leaving a with-block normally

// ---- filled by calls --------------------------------------------------------
// Each type is private to the one file that fills and reads it.

// traceback.cpp: the code metadata of each line's traceback entry, made at
// the first failure on that line. Guarded: a row is added once and never
// replaced, and a thread takes its own reference under the mutex.
struct EntryCodes;
extern EntryCodes entry_codes;

// dict_stamps.h, made here: the dictionary watcher that stamps the namespaces
// from 3.12 on, and the namespaces it watches. Up to 3.11 it holds nothing.
// One for the process: each namespace's entry under the dictionary's section
// (the watcher's caller holds it), the table itself guarded, the watcher's
// id, the entries' dictionaries and stamps and the counter that hands out
// stamps and is the epoch compat::Shared words.
struct NamespaceStamps;
extern NamespaceStamps namespace_stamps;

}  // namespace langs::records
