"""What the built module keeps in writable memory: the records that
src/interpreter/records.h lists, and the tables it hands to the interpreter.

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
# tables, and the method records of the four functions.
INTERPRETER_TABLES = {
    "langs::(anonymous namespace)::module_definition",
    "langs::(anonymous namespace)::module_slots",
    "langs::(anonymous namespace)::no_methods",
    "langs::ModuleFunction_Type",
    "langs::(anonymous namespace)::function_methods",
    "langs::(anonymous namespace)::function_getset",
    "langs::function_definitions",
}

# What the toolchain itself puts there: the C runtime's own objects, and the
# address sanitizer's markers, one beside each global it instruments.
RUNTIME = {"completed.0", "__dso_handle", "__TMC_END__"}
SANITIZER_PREFIX = "__odr_asan"

WRITABLE_SECTIONS = {".data", ".bss", ".tdata", ".tbss"}


def writable_objects(path):
    """The demangled names of the data objects in the writable sections of
    the shared library at `path`, as `objdump -t` lists them; None when it
    has no symbol table."""
    listing = subprocess.run(["objdump", "-t", "-C", path], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
    if "no symbols" in listing.splitlines():
        return None
    names = set()
    for line in listing.splitlines():
        # "ADDRESS FLAGS SECTION<tab>SIZE NAME", FLAGS seven columns wide
        head, tab, tail = line.partition("\t")
        fields = head.split()
        if not tab or len(head) < 25 or head[23] != "O" or fields[-1] not in WRITABLE_SECTIONS:
            continue
        names.add(tail.split(None, 1)[1])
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
                 and name not in INTERPRETER_TABLES | RUNTIME}
        self.assertEqual(stray, set(),
                         "writable data outside the records and the interpreter's tables")

    def test_the_lists_name_what_is_there(self):
        # A table renamed or made const leaves its name here behind; and the
        # records must be found at all, or the first test proves nothing.
        self.assertEqual(INTERPRETER_TABLES - self.names, set())
        self.assertIn(LISTED + "stored_module", self.names)
        self.assertIn(LISTED + "globals_cache", self.names)


if __name__ == "__main__":
    unittest.main()
