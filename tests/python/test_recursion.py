"""A host whose callbacks lead back into the module's own functions, with no
interpreted frame between the calls: each call enters the interpreter's
recursion guard, so the recursion ends in RecursionError, as the same code
written in Python does, and the process lives on."""
import json
import textwrap
import unittest

import support

PRELUDE = """
import json, os, sys, tempfile, types
os.chdir(tempfile.mkdtemp())
import support
langs = support.import_langs()
"""

VARIANTS = {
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

CALL = """
try:
    call()
    outcome = ["returned"]
except BaseException as exc:
    entries = {entry[1] for entry in support.module_entries(exc.__traceback__)}
    outcome = [type(exc).__name__, str(exc).startswith("maximum recursion depth exceeded"),
               sorted(entries)]
print("RESULT " + json.dumps(outcome))
"""


class Recursion(unittest.TestCase):

    def test_recursion_through_the_module_raises_recursion_error(self):
        for label, setup in VARIANTS.items():
            with self.subTest(label):
                run = support.run_isolated(PRELUDE + textwrap.dedent(setup) + CALL)
                self.assertEqual(run.returncode, 0, run.stderr)
                line = [line for line in run.stdout.splitlines() if line.startswith("RESULT ")]
                kind, message, entries = json.loads(line[0][len("RESULT "):])
                self.assertEqual((kind, message), ("RecursionError", True))
                function = "langs.langexist" if "langexist" in label else "langs.main"
                self.assertIn(function, entries)


if __name__ == "__main__":
    unittest.main()
