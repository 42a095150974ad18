"""Every path a host can reach, run thousands of times in one process: none may
leave allocated blocks or references behind.

Each path runs after a warm-up, twice over; the interpreter's allocated-block
count may move by a few blocks only (its own caches), and the reference counts
of the objects involved (the settings, the texts, None, the module functions,
the language name the run stores) must come back exactly. A debug build of the
interpreter also keeps a total of all reference counts, which may move by a
few references only.
"""
import json
import os
import sys
import textwrap
import types
import unittest

import leak_stats
import support
from support import ENGLISH, host_folder, language, scaled

langs = support.import_langs()

FUNCTIONS = ("main", "langexist", "lang", "langlist")
COUNT = scaled(2000)
MAIN_COUNT = scaled(600)
REPORT = bool(os.environ.get("LANGS_LEAK_REPORT"))

# The document that every load in these tests yields, so that its reference
# count can be followed across runs that rebind `texts`.
DOCUMENT = {"document": "fixed"}
BEFORE = {"texts": "bound before the run"}
WANTED = "Klingon"   # a language that has no file


def fixed_load(langfile):
    json.load(langfile)   # reads and parses the file as the real reader does
    return DOCUMENT


class Editor:
    """A settings editor that hands out one settings object and records nothing."""
    settings = {}
    fails_in = None

    def __init__(self, path):
        if Editor.fails_in == "init":
            raise OSError("settings unavailable")

    def read(self):
        if Editor.fails_in == "read":
            raise ValueError("settings unreadable")
        return Editor.settings

    def write(self, configs):
        pass


def walk_then_raise(top):
    """os.walk that breaks down after its first entry."""
    for entry in os.walk(top):
        yield entry
        raise RuntimeError("disk went away")


FOLDER = dict(language(ENGLISH), **language("Deutsch"),
              **language("Castellano", folder="language/sub"),
              **{"language/readme.txt": "not a language"})


class LeakCase(unittest.TestCase):
    def setUp(self):
        self.walk = langs.walk
        support.keep_globals(self, "editors", "load", "walk", "lang_list", "texts")
        langs.editors = types.SimpleNamespace(ConfigEditor=Editor)
        langs.load = fixed_load
        Editor.fails_in = None

    def tearDown(self):
        Editor.fails_in = None

    def assertNoLeak(self, path, run, count=COUNT, watched=lambda: ()):
        functions = tuple(getattr(langs, name) for name in FUNCTIONS)
        figures = leak_stats.leak_figures(
            run, count, lambda: functions + (None, True, False) + tuple(watched()))
        if REPORT:
            sys.stderr.write("%-55s blocks %+d then %+d, references %s then %s\n"
                             % ((path,) + figures[0] + figures[3]))
        problems = leak_stats.leak_problems(figures)
        self.assertFalse(problems, "%s leaks: %s" % (path, problems))


def raises(function, error):
    def run():
        try:
            function()
        except error:
            return
        raise AssertionError("%r did not raise %s" % (function, error.__name__))
    return run


class QueryLeaks(LeakCase):
    def test_queries_answer_without_leaking(self):
        langs.lang_list = ["Deutsch", ENGLISH]
        langs.texts = DOCUMENT
        for name in ("langexist", "lang", "langlist"):
            with self.subTest(name):
                self.assertNoLeak(name + " success", getattr(langs, name),
                                  watched=lambda: (langs.lang_list, DOCUMENT))

    def test_unbound_globals_raise_name_error_without_leaking(self):
        for name in ("langexist", "lang", "langlist"):
            with self.subTest(name):
                self.assertNoLeak(name + " NameError", raises(getattr(langs, name), NameError))

    def test_call_rule_errors_do_not_leak(self):
        argument = ["argument"]
        for name in FUNCTIONS:
            function = getattr(langs, name)
            calls = {
                "positional": lambda: function(argument, 2),
                "keyword": lambda: function(key=argument),
                "positional and keyword": lambda: function(argument, key=argument),
            }
            for kind, call in calls.items():
                with self.subTest(name, kind=kind):
                    self.assertNoLeak("%s called with %s arguments" % (name, kind),
                                      raises(call, TypeError), watched=lambda: (argument,))


class AttributeLeaks(LeakCase):
    BAD_VALUES = [
        ("__name__", ["not a str"]), ("__qualname__", 5.5), ("__dict__", ["not a dict"]),
        ("__defaults__", ["not a tuple"]), ("__kwdefaults__", ["not a dict"]),
        ("__annotations__", ["not a dict"]),
    ]
    UNDELETABLE = ("__name__", "__qualname__", "__dict__")
    READ_ONLY = ("__globals__", "func_globals", "__closure__", "func_closure", "__self__",
                 "__code__", "func_code")

    def test_setter_type_errors_do_not_leak(self):
        for name in FUNCTIONS:
            function = getattr(langs, name)
            for attribute, value in self.BAD_VALUES:
                with self.subTest(name, attribute=attribute):
                    self.assertNoLeak(
                        "%s.%s = %r" % (name, attribute, value),
                        raises(lambda: setattr(function, attribute, value), TypeError),
                        watched=lambda: (value, getattr(function, attribute)))
            for attribute in self.UNDELETABLE:
                with self.subTest(name, deleted=attribute):
                    self.assertNoLeak("del %s.%s" % (name, attribute),
                                      raises(lambda: delattr(function, attribute), TypeError),
                                      watched=lambda: (getattr(function, attribute),))

    def test_read_only_attribute_errors_do_not_leak(self):
        value = ["replacement"]
        for name in FUNCTIONS:
            function = getattr(langs, name)
            for attribute in self.READ_ONLY:
                with self.subTest(name, attribute=attribute):
                    self.assertNoLeak(
                        "%s.%s assigned and deleted" % (name, attribute),
                        lambda: (raises(lambda: setattr(function, attribute, value),
                                        AttributeError)(),
                                 raises(lambda: delattr(function, attribute), AttributeError)()),
                        watched=lambda: (value, getattr(function, attribute)))

    def test_accepted_assignments_do_not_leak(self):
        function = langs.langlist
        name, qualname = function.__name__, function.__qualname__
        replacements = {"__name__": "renamed", "__qualname__": "renamed", "__doc__": "text",
                        "__dict__": {"key": 1}, "__defaults__": (1,), "__kwdefaults__": {"k": 1},
                        "__annotations__": {"return": int}, "extra": ["value"]}

        def run():
            for attribute, value in replacements.items():
                setattr(function, attribute, value)
                getattr(function, attribute)
            for attribute in ("__doc__", "__defaults__", "__kwdefaults__", "__annotations__",
                              "extra"):
                delattr(function, attribute)
            function.__name__, function.__qualname__ = name, qualname
            function.__reduce__()

        self.assertNoLeak("attribute assignments", run,
                          watched=lambda: tuple(replacements.values()) + (name, qualname))


class MainLeaks(LeakCase):
    # (path, settings, extra files, files left out, outcome, rebinding)
    CASES = [
        ("main loads the configured language", {"language": "Deutsch"}, {}, (), None, None),
        ("main loads a language from a subfolder", {"language": "Castellano"}, {}, (), None,
         None),
        ("main falls back to English", {"language": WANTED}, {}, (), None, None),
        ("main falls back to a random language", {"language": WANTED}, {},
         ("language/%s.vlang" % ENGLISH,), None, None),
        ("main finds no language file (silent fallback failure)", {"language": WANTED}, {},
         tuple(FOLDER), None, None),
        ("main meets a malformed fallback file (silent fallback failure)",
         {"language": WANTED}, {"language/%s.vlang" % ENGLISH: "{broken"}, (), None, None),
        ("main with settings that lack the key", {"other": 1}, {}, (), KeyError, None),
        ("main with a configured file of malformed JSON", {"language": "Bad"},
         {"language/Bad.vlang": "{\"a\": "}, (), ValueError, None),
        ("main with a configured file of invalid UTF-8", {"language": "Bad"},
         {"language/Bad.vlang": b"{\"a\": \"\xff\xfe\"}"}, (), UnicodeDecodeError, None),
        ("main whose walk raises mid-iteration", {"language": WANTED}, {}, (), RuntimeError,
         "walk"),
        ("main whose settings editor fails to construct", {"language": "Deutsch"}, {}, (),
         OSError, "init"),
        ("main whose settings editor fails to read", {"language": "Deutsch"}, {}, (),
         ValueError, "read"),
    ]

    def test_every_outcome_of_main_leaves_nothing_behind(self):
        for path, settings, extra, left_out, outcome, rebinding in self.CASES:
            files = {name: content for name, content in dict(FOLDER, **extra).items()
                     if name not in left_out}
            with self.subTest(path), host_folder(files):
                os.makedirs("language", exist_ok=True)
                Editor.settings = settings
                chosen = settings.get("language")
                if rebinding == "walk":
                    langs.walk = walk_then_raise
                else:
                    langs.walk = self.walk
                Editor.fails_in = rebinding
                langs.texts = BEFORE

                def run():
                    if chosen is not None:
                        settings["language"] = chosen
                    if outcome is None:
                        self.assertIsNone(langs.main())
                    else:
                        raises(langs.main, outcome)()

                def watched():
                    # The stored name is followed when it is a constant object:
                    # the configured one, or the module's own English name.
                    stored = settings.get("language")
                    constant = stored is chosen or stored == ENGLISH
                    return (settings, chosen, DOCUMENT, BEFORE, langs.texts) + (
                        (stored,) if constant else ())

                self.assertNoLeak(path, run, MAIN_COUNT, watched=watched)

    def test_main_with_the_reader_and_recording_editor_of_the_tests(self):
        # No stand-ins of the module's own: json.load parses, the recording
        # editor reads the settings file (its records are emptied each run).
        import editors
        langs.editors, langs.load = editors, json.load
        for path, wanted in (("main loads with json.load", "Deutsch"),
                             ("main falls back and writes", WANTED)):
            with self.subTest(path), host_folder(FOLDER, {"language": wanted}):
                def run():
                    editors.reset()
                    with open("configs.json", "w", encoding="utf-8") as f:
                        f.write('{"language": "%s"}' % wanted)
                    langs.main()
                self.assertNoLeak(path, run, MAIN_COUNT)


# Run in a fresh interpreter, with the measuring helpers of leak_stats.py.
CHILD_PRELUDE = """
import sys
import leak_stats
import support
COUNT = %d

def check(path, run):
    figures = leak_stats.leak_figures(run, COUNT)
    problems = leak_stats.leak_problems(figures)
    assert not problems, "%%s leaks: %%s" %% (path, problems)
    print("%%s: blocks %%+d then %%+d, references %%s then %%s"
          %% ((path,) + figures[0] + figures[3]))
""" % scaled(1000)


class IsolatedLeaks(unittest.TestCase):
    def run_child(self, code, **arguments):
        result = support.run_isolated(CHILD_PRELUDE + textwrap.dedent(code), **arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        if REPORT:
            sys.stderr.write(result.stdout)
        return result

    def test_load_body_error_swallowed_by_exit(self):
        # open() is fixed at import, so it is replaced before the import: its
        # context manager swallows the error of json.load on an object without read().
        code = """
            import builtins, json, os, random
            class Swallowing:
                def __init__(self, *arguments, **keywords): pass
                def __enter__(self): return self
                def __exit__(self, *exception): return True
            real_open = builtins.open
            builtins.open = lambda *arguments, **keywords: Swallowing()
            try:
                langs = support.import_langs()
            finally:
                builtins.open = real_open
            settings = {"language": "Deutsch"}
            class Editor:
                def __init__(self, path): pass
                def read(self): return settings
                def write(self, configs): raise AssertionError("no fallback expected")
            langs.editors = type(sys)("editors")
            langs.editors.ConfigEditor = Editor
            def run():
                assert langs.main() is None
                assert sys.exc_info() == (None, None, None)
            check("main whose load body error __exit__ swallows", run)
            assert "texts" not in vars(langs)
        """
        with host_folder(language("Deutsch")) as root:
            self.run_child(code, cwd=root)

    def test_failed_imports_before_a_successful_one(self):
        code = """
            import os
            walk = os.walk
            del os.walk
            def failed_import():
                try:
                    import langs
                except ImportError as error:
                    assert "walk" in str(error), error
                else:
                    raise AssertionError("import succeeded without os.walk")
                assert "langs" not in sys.modules
            check("import failing at the first from-import", failed_import)
            os.walk = walk
            import langs
            langs.langlist.__name__
            assert langs.walk is walk
            try:
                langs.lang()
            except NameError:
                pass
            else:
                raise AssertionError("lang() answered before main()")
        """
        self.run_child(code)


if __name__ == "__main__":
    unittest.main()
