"""Failures leaving the module: each carries the entries ("langs", function,
line) of the module's source at the right place in the traceback, the
entries' code objects are made once per line, and the failures the module
swallows leave no trace."""
import json
import os
import sys
import tempfile
import traceback
import types
import unittest

import support

langs = support.import_langs()
import editors as standin  # noqa: E402  (the stand-in the module imported)
from support import ABSENT, EqualityRaises, EqualityUntruthful, Raising  # noqa: E402

REBINDABLE = ("walk", "path", "load", "randint", "editors", "lang_list", "texts")
LANGUAGE_X = support.language("X", {"name": "X"})


def raising(*args, **kwargs):
    raise Raising("called")


def editor(read=None, init_raises=False, has_read=True):
    """A settings-editor module whose ConfigEditor behaves as asked."""
    class ConfigEditor:
        def __init__(self, path):
            if init_raises:
                raise Raising("init")

    if has_read:
        ConfigEditor.read = lambda self: read() if callable(read) else read
    return types.SimpleNamespace(ConfigEditor=ConfigEditor)




def walk_yielding(*entries, then=None):
    def walk(top):
        yield from entries
        if then is not None:
            raise then
    return walk


def names_raising_after(*names):
    yield from names
    raise Raising("names")


class Path:
    """Stands in for os.path: splitext answers `answers` in turn (a callable
    is called with the file name), then as os.path.splitext does."""

    def __init__(self, *answers):
        self.answers = list(answers)

    def splitext(self, name):
        if self.answers:
            answer = self.answers.pop(0)
            return answer(name) if callable(answer) else answer
        return os.path.splitext(name)


def rebinding_lang_list(value):
    """A splitext answer that rebinds (or deletes) lang_list, then answers truly."""
    def answer(name):
        if value is ABSENT:
            del langs.lang_list
        else:
            langs.lang_list = value
        return os.path.splitext(name)
    return answer


def tracebacks(exc):
    """The traceback objects of exc, outermost first."""
    tb = exc.__traceback__
    while tb is not None:
        yield tb
        tb = tb.tb_next


def frames(exc):
    """(file, function, line) of every traceback entry, outermost first."""
    return [(tb.tb_frame.f_code.co_filename, tb.tb_frame.f_code.co_name, tb.tb_lineno)
            for tb in tracebacks(exc)]


class ModuleState(unittest.TestCase):
    """Restores the module globals that a test rebinds, and the stand-in's record."""

    def setUp(self):
        standin.reset()
        self.addCleanup(standin.reset)
        support.keep_globals(self, *REBINDABLE)

    def failure(self, call, *args):
        try:
            call(*args)
        except BaseException as exc:
            return exc
        self.fail("%r returned without an exception" % (call,))


def main_entries(*lines):
    return [("langs", "langs.main", line) for line in lines]


class Entries(ModuleState):

    # label, files, settings, rebound globals (a function of nothing, so that each
    # case gets fresh objects), the call, exception type, the module's entries,
    # whether the failing operation is the module's own (no frames below its entries)
    CASES = [
        ("langlist unbound", {}, None, lambda: {"lang_list": ABSENT},
         "langlist", NameError, [("langs", "langs.langlist", 45)], True),
        ("langexist unbound", {}, None, lambda: {"lang_list": ABSENT},
         "langexist", NameError, [("langs", "langs.langexist", 36)], True),
        ("lang unbound", {}, None, lambda: {"texts": ABSENT},
         "lang", NameError, [("langs", "langs.lang", 42)], True),
        ("editor raises at construction", LANGUAGE_X, None,
         lambda: {"editors": editor(init_raises=True)}, "main", Raising, main_entries(10), False),
        ("editor without read", LANGUAGE_X, None,
         lambda: {"editors": editor(has_read=False)}, "main", AttributeError,
         main_entries(11), True),
        ("read raises", LANGUAGE_X, None, lambda: {"editors": editor(read=raising)},
         "main", Raising, main_entries(11), False),
        ("editors without ConfigEditor", LANGUAGE_X, {"language": "X"},
         lambda: {"editors": object()}, "main", AttributeError, main_entries(10), True),
        ("editors unbound", LANGUAGE_X, {"language": "X"}, lambda: {"editors": ABSENT},
         "main", NameError, main_entries(10), True),
        ("settings without language", LANGUAGE_X, {}, dict,
         "main", KeyError, main_entries(19), True),
        ("setting whose comparison raises", LANGUAGE_X, None,
         lambda: {"editors": editor(read={"language": EqualityRaises()})},
         "main", Raising, main_entries(19), False),
        ("setting whose comparison is untruthful", LANGUAGE_X, None,
         lambda: {"editors": editor(read={"language": EqualityUntruthful()})},
         "main", Raising, main_entries(19), False),
        ("walk raises", {}, {"language": "X"}, lambda: {"walk": raising},
         "main", Raising, main_entries(14), False),
        ("walk gives a non-iterable", {}, {"language": "X"}, lambda: {"walk": lambda top: 5},
         "main", TypeError, main_entries(14), True),
        ("walk raises mid-iteration", {}, {"language": "X"},
         lambda: {"walk": walk_yielding(("language", [], []), then=Raising("walk"))},
         "main", Raising, main_entries(14), False),
        ("walk item whose last part is not iterable", {}, {"language": "X"},
         lambda: {"walk": walk_yielding(("language", [], 5))},
         "main", TypeError, main_entries(15), True),
        ("walk item that is empty", {}, {"language": "X"}, lambda: {"walk": walk_yielding(())},
         "main", IndexError, main_entries(15), True),
        ("file names raising mid-iteration", {}, {"language": "X"},
         lambda: {"walk": walk_yielding(("language", [], names_raising_after("a.txt")))},
         "main", Raising, main_entries(15), False),
        ("splitext raises", LANGUAGE_X, {"language": "X"},
         lambda: {"path": Path(raising)}, "main", Raising, main_entries(16), False),
        ("splitext gives an int", LANGUAGE_X, {"language": "X"},
         lambda: {"path": Path(5)}, "main", TypeError, main_entries(16), True),
        ("extension whose comparison raises", LANGUAGE_X, {"language": "X"},
         lambda: {"path": Path(("X", EqualityRaises()))}, "main", Raising,
         main_entries(16), False),
        ("splitext raises on its second call", LANGUAGE_X, {"language": "X"},
         lambda: {"path": Path(os.path.splitext, raising)}, "main", Raising,
         main_entries(17), False),
        ("splitext gives an empty tuple on its second call", LANGUAGE_X, {"language": "X"},
         lambda: {"path": Path(os.path.splitext, ())}, "main", IndexError,
         main_entries(17), True),
        ("lang_list rebound during the walk to an object without append", LANGUAGE_X,
         {"language": "X"}, lambda: {"path": Path(rebinding_lang_list(object()))},
         "main", AttributeError, main_entries(18), True),
        ("lang_list deleted during the walk", LANGUAGE_X, {"language": "X"},
         lambda: {"path": Path(rebinding_lang_list(ABSENT))},
         "main", NameError, main_entries(18), True),
        ("lang_list rebound during the walk to an object whose append raises", LANGUAGE_X,
         {"language": "X"},
         lambda: {"path": Path(rebinding_lang_list(types.SimpleNamespace(append=raising)))},
         "main", Raising, main_entries(18), False),
        # A matched file opens from the folder its walk entry names.
        ("configured file in a folder that is not there", {}, {"language": "X"},
         lambda: {"walk": walk_yielding(("language/gone", [], ["X.vlang"]))},
         "main", FileNotFoundError, main_entries(20), True),
        ("walk entry whose folder is not a string", {}, {"language": "X"},
         lambda: {"walk": walk_yielding((None, [], ["X.vlang"]))},
         "main", TypeError, main_entries(20), True),
        ("configured file with malformed JSON", {"language/X.vlang": "{not json"},
         {"language": "X"}, dict, "main", json.JSONDecodeError, main_entries(20, 21), False),
        ("configured file not in UTF-8", {"language/X.vlang": b'{"name": "\xff"}'},
         {"language": "X"}, dict, "main", UnicodeDecodeError, main_entries(20, 21), False),
        ("load raises", LANGUAGE_X, {"language": "X"}, lambda: {"load": raising},
         "main", Raising, main_entries(20, 21), False),
        ("load unbound", LANGUAGE_X, {"language": "X"}, lambda: {"load": ABSENT},
         "main", NameError, main_entries(20, 21), True),
    ]

    def test_entries_of_each_failure(self):
        for label, files, settings, bindings, call, kind, entries, own in self.CASES:
            with self.subTest(label):
                with support.rebound(langs, **bindings()), support.host_folder(files, settings):
                    exc = self.failure(getattr(langs, call))
                self.assertIs(type(exc), kind, exc)
                seen = frames(exc)
                # The caller's frame, the module's entries right below it, then
                # the frames of the code the module called, if any.
                self.assertEqual(seen[1:1 + len(entries)], entries)
                self.assertEqual(support.module_entries(exc.__traceback__), entries)
                if own:
                    self.assertEqual(len(seen), 1 + len(entries), seen)
                else:
                    self.assertGreater(len(seen), 1 + len(entries))

    def test_reported_errors_keep_their_own_details(self):
        with support.host_folder(LANGUAGE_X, {}):
            exc = self.failure(langs.main)
        self.assertEqual(exc.args, ("language",))
        del langs.editors
        exc = self.failure(langs.main)
        self.assertEqual(str(exc), "name 'editors' is not defined")

    def test_printed_traceback_of_a_malformed_language_file(self):
        with support.host_folder({"language/X.vlang": "{not json"}, {"language": "X"}):
            exc = self.failure(langs.main)
        printed = traceback.format_exception(type(exc), exc, exc.__traceback__)
        locations = [line.strip().splitlines()[0] for line in printed
                     if line.startswith("  File ")]
        start = locations.index('File "langs", line 20, in langs.main')
        self.assertEqual(locations[start + 1], 'File "langs", line 21, in langs.main')
        reader = os.path.dirname(json.__file__)
        self.assertTrue(locations[start + 2].startswith('File "%s' % reader),
                        locations[start + 2])
        self.assertTrue(locations[start + 2].endswith(", in load"), locations[start + 2])
        self.assertTrue(all(location.startswith('File "%s' % reader)
                            for location in locations[start + 2:]), locations)

    def test_entry_code_is_made_once_per_line(self):
        def entry_codes(call):
            return [tb.tb_frame.f_code for tb in tracebacks(self.failure(call))
                    if tb.tb_frame.f_code.co_filename == "langs"]

        vars(langs).pop("texts", None)
        first, second = entry_codes(langs.lang), entry_codes(langs.lang)
        self.assertEqual(len(first), 1)
        self.assertIs(first[0], second[0])
        code = first[0]
        self.assertEqual((code.co_filename, code.co_name, code.co_firstlineno),
                         ("langs", "langs.lang", 42))
        self.assertIsNot(code, langs.lang.__code__)

        with support.host_folder({"language/X.vlang": "{not json"}, {"language": "X"}):
            first, second = entry_codes(langs.main), entry_codes(langs.main)
        self.assertEqual([c.co_firstlineno for c in first], [20, 21])
        self.assertTrue(all(a is b for a, b in zip(first, second)))

    def test_entry_frames_have_the_module_namespace_as_globals(self):
        vars(langs).pop("texts", None)
        exc = self.failure(langs.lang)
        self.assertIs(exc.__traceback__.tb_next.tb_frame.f_globals, vars(langs))

    def test_call_with_arguments_carries_no_entry(self):
        langs.lang_list = marker = ["kept"]
        for label, args, kwargs in (("positional", (1,), {}), ("keyword", (), {"x": 1})):
            for name in ("main", "langexist", "lang", "langlist"):
                with self.subTest(label, function=name):
                    exc = self.failure(lambda: getattr(langs, name)(*args, **kwargs))
                    self.assertIs(type(exc), TypeError)
                    self.assertEqual(support.module_entries(exc.__traceback__), [])
        self.assertIs(langs.lang_list, marker)
        self.assertEqual(standin.calls, [])


class OddNamespace(unittest.TestCase):
    """Entries are made with the caller's exception set aside, so code that
    making the frame runs (a colliding key's __eq__) or a namespace without
    __name__ changes nothing of what the caller sees."""

    def test_entries_survive_an_odd_namespace(self):
        code = """
            import langs, support
            namespace = vars(langs)

            class Colliding:
                def __hash__(self):
                    return hash("__builtins__")
                def __eq__(self, other):
                    return False

            outcome = []
            builtins_module = namespace.pop("__builtins__")
            namespace[Colliding()] = 1
            namespace["__builtins__"] = builtins_module
            del namespace["__name__"]
            try:
                langs.lang()
            except NameError as exc:
                outcome = [str(exc), support.module_entries(exc.__traceback__)]
            report(outcome)
            """
        self.assertEqual(support.child_result(self, code),
                         ["name 'texts' is not defined", [["langs", "langs.lang", 42]]])


class Swallowed(ModuleState):

    def test_failing_fallback_leaves_no_exception(self):
        cases = [
            ("no language file", {}),
            ("fallback's file is malformed", {"language/%s.vlang" % support.ENGLISH: "{bad"}),
        ]
        for label, files in cases:
            with self.subTest(label):
                with support.host_folder(files, {"language": "X"}):
                    self.assertIsNone(langs.main())
                self.assertEqual(sys.exc_info(), (None, None, None))

    def test_failing_fallback_restores_the_exception_being_handled(self):
        try:
            raise Raising("outer")
        except Raising as outer:
            with support.host_folder({}, {"language": "X"}):
                self.assertIsNone(langs.main())
            self.assertIs(sys.exc_info()[1], outer)


# The load block's context manager is what the built-in `open` returned when
# the module was imported; to give it another one, a fresh interpreter imports
# the module while `open` is replaced by a wrapper.
LOAD_BLOCK = """
import builtins, json, sys
import support

real_open = builtins.open
make = []

def opening(*args, **kwargs):
    return make[0](real_open(*args, **kwargs))

builtins.open = opening
try:
    langs = support.import_langs()
finally:
    builtins.open = real_open
import editors

class Raising(Exception):
    pass

def raising(*args):
    raise Raising("load")

exits = []

class Manager:
    def __init__(self, file):
        self.file = file

def enter(self):
    return self.file

def exit_with(result):
    def exit(self, kind, value, tb):
        self.file.close()
        exits.append({"kind": getattr(kind, "__name__", None),
                      "handled": sys.exc_info()[1] is value,
                      "entries": support.module_entries(tb) if tb is not None else None})
        if isinstance(result, BaseException):
            raise result
        return result
    return exit

def manager(**methods):
    return lambda file: type("M", (Manager,), methods)(file)

def on_instance(file):
    made = manager(__enter__=enter)(file)
    made.__exit__ = exit_with(True)
    return made

def exiting(result):
    return manager(__enter__=enter, __exit__=exit_with(result))

CASES = [
    # label, the manager wrapping the opened file, whether load raises
    ("exit true swallows the body's error", exiting(True), True),
    ("exit false lets it through", exiting(False), True),
    ("exit raising after the body failed", exiting(Raising("exit")), True),
    ("exit raising after the body completed", exiting(Raising("exit")), False),
    ("no __exit__", manager(__enter__=enter), False),
    ("no __enter__", manager(__exit__=exit_with(None)), False),
    ("neither", manager(), False),
    ("__exit__ only on the instance", on_instance, False),
]
outcome = {}
for label, made, load_fails in CASES:
    make[:] = [made]
    del exits[:]
    editors.reset()
    langs.load = raising if load_fails else json.load
    vars(langs).pop("texts", None)
    with support.host_folder(support.language("X"), {"language": "X"}):
        try:
            result = ["returned", langs.main()]
        except BaseException as exc:
            result = ["raised", type(exc).__name__, [str(a) for a in exc.args],
                      support.module_entries(exc.__traceback__),
                      type(exc.__context__).__name__]
    outcome[label] = {"result": result, "exits": exits[:], "texts": "texts" in vars(langs),
                      "written": len(editors.written), "exc_info": sys.exc_info()[0] is None}
report(outcome)
"""


class LoadBlock(unittest.TestCase):

    def test_context_manager_protocol(self):
        seen = support.child_result(self, LOAD_BLOCK)
        body_failed = {"kind": "Raising", "handled": True, "entries": [["langs", "langs.main", 21]]}
        body_done = {"kind": None, "handled": True, "entries": None}
        e20, e20_21 = [["langs", "langs.main", 20]], [["langs", "langs.main", 20],
                                                      ["langs", "langs.main", 21]]

        def raised(kind, args, entries, context="NoneType"):
            return ["raised", kind, args, entries, context]

        expected = {
            # A swallowed body error counts as a completed load: no fallback, no write.
            "exit true swallows the body's error": (["returned", None], [body_failed], False),
            "exit false lets it through": (raised("Raising", ["load"], e20_21), [body_failed],
                                           False),
            "exit raising after the body failed": (raised("Raising", ["exit"], e20, "Raising"),
                                                   [body_failed], False),
            "exit raising after the body completed": (raised("Raising", ["exit"], e20),
                                                      [body_done], True),
            "no __exit__": (raised("AttributeError", ["__exit__"], e20), [], False),
            "no __enter__": (raised("AttributeError", ["__enter__"], e20), [], False),
            "neither": (raised("AttributeError", ["__exit__"], e20), [], False),
            "__exit__ only on the instance": (raised("AttributeError", ["__exit__"], e20), [],
                                              False),
        }
        for label, (result, exits, texts) in expected.items():
            with self.subTest(label):
                self.assertEqual(seen[label], {"result": result, "exits": exits, "texts": texts,
                                               "written": 0, "exc_info": True})


class FailedImport(unittest.TestCase):

    def test_import_failures_carry_the_body_entry(self):
        cases = [
            ("os without walk", "import os; del os.walk", "ImportError", 1),
            ("editors not importable", "sys.path.remove(%r)" % support.STANDIN,
             "ModuleNotFoundError", 6),
        ]
        for label, breaking, kind, line in cases:
            with self.subTest(label):
                kind_seen, where = support.child_result(self, """
                    import sys, traceback
                    import support
                    %s
                    try:
                        import langs
                    except BaseException as exc:
                        where = [[frame.f_code.co_filename, frame.f_code.co_name, line]
                                 for frame, line in traceback.walk_tb(exc.__traceback__)]
                        report([type(exc).__name__, where])
                    """ % breaking)
                self.assertEqual(kind_seen, kind)
                self.assertEqual([f for f in where if f[0] == "langs"],
                                 [["langs", "init langs", line]])
                # The importer's frame, then the entry: nothing of the module lies beneath it.
                self.assertEqual(where[-1], ["langs", "init langs", line])



class CitedSource(unittest.TestCase):
    """docs/langs.py is the source that the entries cite: every line of the
    entry tables (sites.h in src/catalogue/ and src/module/) holds, in that
    file, a statement of the function the entry names, and the one that the
    entry stands for."""

    # site: a text the cited line must hold (None: only the function is checked)
    STATEMENTS = {
        "init_records": None, "bind_test": None,
        "import_walk": "from os import walk", "import_path": "from os import path",
        "import_load": "from json import load", "import_randint": "from random import randint",
        "import_editors": "import editors",
        "define_main": "def main():", "define_langexist": "def langexist():",
        "define_lang": "def lang():", "define_langlist": "def langlist():",
        "settings_editor": "editors.ConfigEditor(\"configs.json\")",
        "read_settings": "CE.read()", "new_lang_list": "lang_list = []",
        "walk": "walk(\"language\")", "walk_files": "files[-1]",
        "extension_test": "path.splitext(lang)[-1] == \".vlang\"",
        "language_name": "path.splitext(lang)[0]", "append_name": "lang_list.append(langname)",
        "setting_test": "langname == configs[\"language\"]",
        "scan_load": "with open(files[0] + \"/\" + lang",
        "scan_load_body": "texts = load(langfile)", "fallback_load_body": "texts = load(langfile)",
        "langexist": "lang_list == []", "lang": "return texts", "langlist": "return lang_list",
    }

    def test_every_entry_line_holds_its_statement(self):
        import ast
        import re
        table = []
        for layer in ("catalogue", "module"):
            with open(os.path.join(support.SOURCE_DIR, "src", layer, "sites.h"),
                      encoding="utf-8") as f:
                table += re.findall(r"X\((\w+), (\w+), (\d+)\)", f.read())
        with open(os.path.join(support.SOURCE_DIR, "docs", "langs.py"), encoding="utf-8") as f:
            source = f.read()
        lines = source.splitlines()
        # The line of every statement, and the function it belongs to ("init"
        # for the module body).
        owners = {}
        for node in ast.parse(source).body:
            owners.setdefault(node.lineno, "init")
            if isinstance(node, ast.FunctionDef):
                for inner in ast.walk(node):
                    if isinstance(inner, ast.stmt) and inner is not node:
                        owners.setdefault(inner.lineno, node.name)
        self.assertEqual(sorted(site for site, _, _ in table), sorted(self.STATEMENTS))
        for site, function, line in table:
            with self.subTest(site):
                line = int(line)
                self.assertEqual(owners.get(line), function, "line %d" % line)
                if self.STATEMENTS[site] is not None:
                    self.assertIn(self.STATEMENTS[site], lines[line - 1])



class PrintedSource(unittest.TestCase):
    """The build tree holds the source the entries cite as the file "langs"
    beside the extension."""

    def test_the_default_excepthook_prints_the_cited_lines_where_it_can(self):
        with tempfile.TemporaryDirectory() as folder:
            support.write_files(folder, support.UNCAUGHT_FAILURE_HOST)
            ran = support.run_isolated(support.UNCAUGHT_FAILURE_HOST["host.py"], cwd=folder)
        self.assertEqual(ran.returncode, 1, ran.stderr)
        self.assertEqual(support.cited_lines(ran.stderr), support.expected_cited_lines(),
                         ran.stderr)

    def test_the_traceback_module_prints_them_where_linecache_finds_them(self):
        code = """if 1:
            import runpy, traceback
            for _ in range(2):
                try:
                    runpy.run_path("host.py")
                except ValueError:
                    traceback.print_exc()
                    print("--", file=sys.stderr)
            """
        with tempfile.TemporaryDirectory() as folder:
            support.write_files(folder, support.UNCAUGHT_FAILURE_HOST)
            ran = support.run_isolated("import sys\n" + code, cwd=folder)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        first, second = ran.stderr.split("--\n")[:2]
        self.assertEqual(support.cited_lines(first),
                         support.expected_cited_lines(traceback_module=True), first)
        self.assertEqual(support.cited_lines(second),
                         support.expected_cited_lines(first_in_process=False,
                                                      traceback_module=True), second)

    def test_the_build_tree_holds_the_cited_source(self):
        with open(os.path.join(os.path.dirname(support.built_module()), "langs"),
                  encoding="utf-8") as built, \
                open(os.path.join(support.SOURCE_DIR, "docs", "langs.py"),
                     encoding="utf-8") as source:
            self.assertEqual(built.read(), source.read())


if __name__ == "__main__":
    unittest.main()
