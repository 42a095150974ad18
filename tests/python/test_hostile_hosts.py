"""Hosts that lead the module into the corners a fault hunt found: callbacks
that recurse back into it, allocation failing while an import as a submodule
fails, and a fallback language that lives only in a subfolder. Each case runs
in a fresh interpreter."""
import shutil
import tempfile
import textwrap
import unittest

import child_sources
import interpreter_faults
import support
from support import child_result


RECURSION = {
    "read is main itself": """
        class CE:
            def __init__(self, path): pass
            read = staticmethod(langs.main)
        langs.editors = types.SimpleNamespace(ConfigEditor=CE)
        call = langs.main
        """,
    "ConfigEditor is a dict's get, read is main": """
        settings = types.SimpleNamespace(read=langs.main)
        langs.editors = types.SimpleNamespace(ConfigEditor={"configs.json": settings}.get)
        call = langs.main
        """,
    "an editor whose __getattr__ gives main": """
        class CE:
            def __init__(self, path): pass
            def __getattr__(self, name): return langs.main
        langs.editors = types.SimpleNamespace(ConfigEditor=CE)
        call = langs.main
        """,
    "lang_list == [] answers an object whose truth is langexist": """
        class Verdict:
            __bool__ = staticmethod(langs.langexist)
        class Catalogue:
            def __eq__(self, other): return Verdict()
        langs.lang_list = Catalogue()
        call = langs.langexist
        """,
}


class Recursion(unittest.TestCase):
    """Each call enters the interpreter's recursion guard, so recursion with no
    interpreted frame between the module's calls ends in RecursionError, as
    the same code written in Python does, and the process lives on."""

    def test_recursion_through_the_module_raises_recursion_error(self):
        for label, setup in RECURSION.items():
            with self.subTest(label):
                kind, message, entries = child_result(self, """
                    import os, tempfile, types
                    os.chdir(tempfile.mkdtemp())
                    import support
                    langs = support.import_langs()
                    %s
                    try:
                        call()
                        outcome = ["returned", None, []]
                    except BaseException as exc:
                        entries = support.module_entries(exc.__traceback__)
                        outcome = [type(exc).__name__, str(exc), sorted({e[1] for e in entries})]
                    report(outcome)
                    """ % textwrap.indent(textwrap.dedent(setup), " " * 20).strip())
                self.assertEqual(kind, "RecursionError")
                # From 3.14 on the interpreter measures the C stack itself.
                self.assertRegex(message, "^(maximum recursion depth exceeded|Stack overflow)")
                function = "langs.langexist" if "langexist" in label else "langs.main"
                self.assertIn(function, entries)


# A module entered as "os" whose `walk` cannot be read: fetching it makes the
# next `failures` allocations fail, so the module body fails at its first
# statement and its failure path runs while memory is short.
SHORT_OF_MEMORY_AT_WALK = child_sources.FAILING_ALLOCATIONS + """
import functools, sys, tempfile, types
import _testcapi
import support
root = tempfile.mkdtemp()
support.package_with_module(root)
sys.path.insert(0, root)
import pkg
real_os = sys.modules["os"]
hostile = types.ModuleType("os")
hostile.__spec__ = real_os.__spec__
def walk_missing(name):
    if name == "walk":
        _testcapi.set_nomemory(0, %d)
    raise AttributeError(name)
hostile.__getattr__ = walk_missing
sys.modules["os"] = hostile
_, caught = attempt(functools.partial(__import__, "pkg.langs"))
sys.modules["os"] = real_os
outcome = "imported" if caught is None else type(caught).__name__ + ": " + str(caught)
del caught
left = sorted(name for name in ("langs", "pkg.langs") if name in sys.modules)
handled = sys.exc_info()[0] is not None
import pkg.langs
import langs
report([outcome, left, handled, langs is pkg.langs, type(langs.main).__name__])
"""


@unittest.skipUnless(support.has_testcapi(), "this interpreter has no _testcapi")
class FailedSubmoduleImport(unittest.TestCase):
    """Imported as pkg.langs, the module also enters sys.modules as "langs";
    when the import fails, that entry goes too, even with allocation failing
    from the failing step on, and the importer sees an exception of its own.
    sys.exc_info() is clear after it, but where this interpreter's own fault
    leaves it set (interpreter_faults), which gdb tells."""

    def test_allocation_failure_never_loses_the_exception_or_leaves_the_module(self):
        for failures in range(1, 17):
            with self.subTest(failures=failures):
                outcome, left, handled, same, main = child_result(
                    self, SHORT_OF_MEMORY_AT_WALK % failures)
                self.assertRegex(outcome, "^(ImportError|MemoryError): ")
                self.assertNotIn("without setting an exception", outcome)
                self.assertEqual(left, [])
                if handled:
                    self.assertNotEqual(self.interpreter_fault(failures), None,
                                        "sys.exc_info() is still set after the import failed")
                self.assertEqual((same, main), (True, "ModuleFunction"))

    def interpreter_fault(self, failures):
        """The interpreter's own fault (interpreter_faults) that the run with
        `failures` meets, seen in gdb, or None."""
        if not interpreter_faults.KNOWN:
            return None
        if interpreter_faults.NO_GDB:
            self.skipTest(interpreter_faults.NO_GDB)
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        finished, _ = support.child_reports(SHORT_OF_MEMORY_AT_WALK % failures,
                                            launcher=interpreter_faults.gdb_launcher(folder))
        return interpreter_faults.met(finished.stdout)


class FallbackInASubfolder(unittest.TestCase):
    """The fallback loads the chosen language from where the scan found it."""

    def test_a_language_kept_only_in_a_subfolder_is_loaded_by_the_fallback(self):
        seen = child_result(self, """
            import json
            import support
            langs = support.import_langs()
            files = support.language("Español", {"hola": "Hola"}, folder="language/extra")
            with support.host_folder(files, {"language": "Klingon"}):
                result = langs.main()
                with open("configs.json", encoding="utf-8") as f:
                    stored = json.load(f)
            report([result, langs.langlist(), stored, langs.lang()])
            """)
        self.assertEqual(seen, [None, ["Español"], {"language": "Español"}, {"hola": "Hola"}])

    def test_a_setting_that_write_leaves_as_an_equal_string_of_its_own_type(self):
        # The place is looked up by the setting's own equality, as `in` does.
        seen = child_result(self, """
            import types
            import support
            langs = support.import_langs()

            class Name(str):
                comparisons = 0

                def __eq__(self, other):
                    Name.comparisons += 1
                    return str.__eq__(self, other)

                __hash__ = str.__hash__

            class Editor:
                def __init__(self, path):
                    pass

                def read(self):
                    return self.settings

                def write(self, configs):
                    configs["language"] = Name(configs["language"])

            Editor.settings = {"language": "Klingon"}
            langs.editors = types.SimpleNamespace(ConfigEditor=Editor)
            files = support.language("Deutsch", {"hallo": "Hallo"}, folder="language/sub")
            with support.host_folder(files):
                langs.main()
            report([type(Editor.settings["language"]).__name__, langs.lang(), Name.comparisons])
            """)
        comparisons = seen.pop()
        self.assertEqual(seen, ["Name", {"hallo": "Hallo"}])
        self.assertGreater(comparisons, 0)


if __name__ == "__main__":
    unittest.main()
