"""What the built module keeps in writable memory: the records that each
layer's records.h lists (src/interpreter/records.h and those above it), and
the tables it hands to the interpreter.

A variable kept anywhere else would be state that no list shows, so the
symbols in the built library's writable sections are read and held to that.
"""
import shutil
import subprocess
import unittest

import support

LISTED = "langs::records::"

# The tables that the interpreter's API takes by non-const pointer: the
# module definition and its slots, the function type, its method and getset
# tables, and the method defs of the four functions.
INTERPRETER_TABLES = {
    "langs::(anonymous namespace)::module_definition",
    "langs::(anonymous namespace)::module_slots",
    "langs::(anonymous namespace)::no_methods",
    "langs::ModuleFunction_Type",
    "langs::(anonymous namespace)::function_methods",
    "langs::(anonymous namespace)::function_getset",
    "langs::function_definitions",
}

# What the toolchain itself puts there, none of it the module's state: the
# name, and why it is there.
RUNTIME = {
    # the C runtime's start files
    "completed.0": "crtstuff's flag that the destructors have run",
    "__dso_handle": "the handle that names this library to __cxa_atexit",
    "__TMC_END__": "crtstuff's end of the transactional memory clone table",
    # gcc's libgcc on aarch64: the atomic operations that gcc calls out of line
    # read it to choose the LSE instructions, set once by its constructor from
    # the CPU's features
    "__aarch64_have_lse_atomics": "libgcc's choice of the LSE atomic instructions on aarch64",
    # g++, where records are kept per thread (free-threaded builds)
    "__tls_guard": "g++'s flag that this thread's per-thread records are initialised",
}
# The address sanitizer's markers, one beside each global it instruments.
SANITIZER_PREFIX = "__odr_asan"
# lld keeps a hidden symbol's visibility and objdump shows it before the name;
# GNU ld makes such a symbol local and shows none.
VISIBILITIES = {".hidden", ".protected", ".internal"}

WRITABLE_SECTIONS = {".data", ".bss", ".tdata", ".tbss"}
# objdump gives a per-thread object no "O" flag.
PER_THREAD_SECTIONS = {".tdata", ".tbss"}


def writable_objects(path):
    """The demangled names of the data objects in the writable sections of
    the shared library at `path`, as `objdump -t` lists them; None when it
    has no symbol table."""
    listing = subprocess.run(["objdump", "-t", "-C", path], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
    if "no symbols" in listing.splitlines():
        return None
    return listed_objects(listing)


def listed_objects(listing):
    """The names of the data objects in writable sections in the lines of
    `objdump -t`."""
    names = set()
    for line in listing.splitlines():
        # "ADDRESS FLAGS SECTION<tab>SIZE [VISIBILITY] NAME", FLAGS seven
        # columns wide; a demangled NAME may hold spaces
        head, tab, tail = line.partition("\t")
        fields = head.split()
        if not tab or len(head) < 25 or fields[-1] not in WRITABLE_SECTIONS:
            continue
        if head[23] != "O" and fields[-1] not in PER_THREAD_SECTIONS:
            continue
        name = tail.split(None, 1)[1]
        first, space, rest = name.partition(" ")
        names.add(rest if space and first in VISIBILITIES else name)
    return names


@unittest.skipUnless(shutil.which("objdump"), "objdump (binutils) is not installed")
class WritableData(unittest.TestCase):
    def setUp(self):
        path = support.built_module()
        self.assertIsNotNone(path, "the module is not built")
        self.names = writable_objects(path)
        if self.names is None:
            self.skipTest("the module is stripped of its symbols (an installed build)")

    def test_only_records_and_interpreter_tables(self):
        stray = {name for name in self.names
                 if not name.startswith((LISTED, SANITIZER_PREFIX))
                 and name not in INTERPRETER_TABLES | RUNTIME.keys()}
        self.assertEqual(stray, set(),
                         "writable data outside the records and the interpreter's tables")

    def test_the_lists_name_what_is_there(self):
        # A table renamed or made const leaves its name here behind; and the
        # records must be found at all, or the first test proves nothing.
        self.assertEqual(INTERPRETER_TABLES - self.names, set())
        self.assertIn(LISTED + "stored_module", self.names)
        self.assertIn(LISTED + "globals_cache", self.names)


class SymbolListing(unittest.TestCase):
    def test_as_each_linker_writes_it(self):
        # objdump's lines for GNU ld's and lld's libraries, which differ in
        # the visibility lld keeps
        listing = "\n".join([
            "0000000000004010 l     O .bss\t0000000000000001              completed.0",
            "0000000000004008 l     O .data\t0000000000000000              .hidden __dso_handle",
            "0000000000004a40 l     O .bss\t0000000000000008              "
            ".hidden langs::(anonymous namespace)::no_methods",
            # zig's lld, with one space after the size
            "0000000000011740 l     O .bss\t0000000000000008 .hidden langs::records::stored_module",
            "0000000000004020 g     O .data\t0000000000000068              "
            "langs::(anonymous namespace)::module_definition",
            "000000000000db40 l     O .data.rel.ro\t0000000000000170              "
            ".hidden langs::name_texts",
            "0000000000001120 g     F .text\t0000000000000010              PyInit_langs",
            # a free-threaded build's per-thread record
            "0000000000000640 l       .tbss\t00000000000005a0              "
            "langs::records::library_checks",
            "SYMBOL TABLE:",
        ])
        self.assertEqual(listed_objects(listing), {
            "completed.0", "__dso_handle", "langs::(anonymous namespace)::no_methods",
            "langs::records::stored_module", "langs::(anonymous namespace)::module_definition",
            "langs::records::library_checks"})


if __name__ == "__main__":
    unittest.main()
