// Everything the module keeps between calls, in one list: the records the
// import makes, and the caches that calls fill. There is one set per process,
// not per module object, because the module accepts one interpreter and one
// initialisation per process.
//
// Nothing here is released but a free-threaded build's per-thread caches,
// at the end of the thread state that made them (compat::PerThread). The
// module has no teardown, and static destructors would run after the
// interpreter is gone, so a record is only ever replaced. A failed exec
// gives up the stored module and the watch on its namespace; the next exec
// makes every record again and replaces it. The caches check what they hold
// before they use it, so none needs clearing.
//
// Besides this list the module's writable data are only the tables it hands
// to the interpreter (its definition and slots, the function type with its
// method and getset tables, the functions' method records); a test holds the
// built module to that.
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
// interpreter does: dictionary and list items as new references
// (PyDict_GetItemRef, PyList_GetItemRef), the keys of a dictionary under its
// critical section, the function objects' attributes under theirs.
#pragma once

#include "interpreter/compat.h"
#include "interpreter/names.h"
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
// The name constants, made by make_names() (names.cpp), read through name().
extern Record names[name_count];
// Made before the module is stored, for the functions' code metadata.
extern Record empty_tuple;
extern Record empty_bytes;
// Made by the exec slot's first step of the body (exec.cpp):
extern Record zero;           // the int 0, first argument of randint
extern Record open;           // the built-in open as it was at import
extern Record exit_triple;    // (None, None, None) for leaving a with-block normally
extern Record main_locals;    // local names reported by main's code metadata
extern Record pending_check;  // code run for what is pending (pending.h)
// The four functions' code metadata, in the order of function_definitions
// (exec.cpp); each function object holds its own reference as well.
extern Record function_codes[];
// Whether the exec running now entered the module in sys.modules as "langs",
// for its failure to undo; set and read within one exec (exec.cpp).
extern bool entered_as_langs;

// ---- filled by calls --------------------------------------------------------
// Each type is private to the one file that fills and reads it.

// lookup.cpp: what the namespace held under each name constant at one of its
// stamps, and whether at the stamp last checked it held only string keys,
// read from the namespace under its critical section. Per thread.
struct GlobalsCache;
extern LANGS_PER_THREAD compat::PerThread<GlobalsCache> globals_cache;

// traceback.cpp: the code metadata of each line's traceback entry, made at
// the first failure on that line. Guarded: a row is added once and never
// replaced, and a thread takes its own reference under the mutex.
struct EntryCodes;
extern EntryCodes entry_codes;

// stdlib.cpp: whether os.walk and posixpath.splitext are still the standard
// library's own: the modules and functions found by the last search, the
// codes and defaults held to compare, and the namespace stamps last checked.
// Each walk takes its own references to the functions it calls. Per thread:
// each thread searches the library for itself.
struct LibraryChecks;
extern LANGS_PER_THREAD compat::PerThread<LibraryChecks> library_checks;

// os_walk.cpp: the type of os.lstat's results, with the attribute version
// at which its st_mode was still its own field. Written once, by the one
// thread that claims it, and read once its compat::Shared state says
// published: immutable from then on.
struct StatusType;
extern StatusType status_type;

// dict_stamps.h, made here: the dictionary watcher that stamps the namespaces
// from 3.12 on, and the namespaces it watches. Up to 3.11 it holds nothing.
// One for the process: each namespace's entry under the dictionary's section
// (the watcher's caller holds it), the table itself guarded, the watcher's
// id, the entries' dictionaries and stamps and the counter that hands out
// stamps and is the epoch compat::Shared words.
struct NamespaceStamps;
extern NamespaceStamps namespace_stamps;

}  // namespace langs::records
