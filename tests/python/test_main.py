"""main: the scan of "language", the configured language's load, the fallback
and what each outcome leaves in lang_list, texts and the settings."""
import builtins
import json
import os
import sys
import types
import unittest

import support
from support import ABSENT, ENGLISH, host_folder, language

langs = support.import_langs()
import editors  # noqa: E402  (the stand-in the module imported)

REBINDABLE = ("walk", "path", "load", "randint", "editors", "lang_list", "texts", "open")


def sorted_walk(top):
    """os.walk with folders and file names in sorted order, for exact lists."""
    for folder, subfolders, files in os.walk(top):
        subfolders.sort()
        yield folder, subfolders, sorted(files)


def walk_names(top="language"):
    """The language names in the order the real os.walk yields the files."""
    return [os.path.splitext(name)[0] for _, _, files in os.walk(top) for name in files
            if os.path.splitext(name)[1] == ".vlang"]


class RecordingEditor(editors.ConfigEditor):
    """The stand-in editor, also keeping each settings object read()."""
    reads = []

    def read(self):
        configs = super().read()
        RecordingEditor.reads.append(configs)
        return configs


def editor_module(**methods):
    """A stand-in `editors` whose ConfigEditor has `methods` replaced."""
    return types.SimpleNamespace(ConfigEditor=type("Editor", (RecordingEditor,), methods))


class Randint:
    def __init__(self, result):
        self.result, self.calls = result, []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


class MainTestCase(unittest.TestCase):
    """Saves the module globals main uses or binds and puts them back."""

    def setUp(self):
        self.restore = support.keep_globals(self, *REBINDABLE)
        self.fresh()

    def fresh(self):
        """The globals as saved, old values in lang_list and texts, no calls yet."""
        self.restore()
        editors.reset()
        RecordingEditor.reads = []
        self.old_list = ["old"]
        self.old_texts = {"old": True}
        langs.lang_list = self.old_list
        langs.texts = self.old_texts

    def assert_untouched_globals(self):
        self.assertIs(langs.lang_list, self.old_list)
        self.assertIs(langs.texts, self.old_texts)
        self.assertEqual(self.old_list, ["old"])

    def assert_new_list(self, names):
        self.assertIsNot(langs.lang_list, self.old_list)
        self.assertIs(type(langs.lang_list), list)
        self.assertEqual(langs.lang_list, names)
        self.assertEqual(self.old_list, ["old"])

    def writes(self):
        return [call for call in editors.calls if call[0] == "write"]


class OutcomeTest(MainTestCase):

    def test_settings_editor_failure_leaves_globals(self):
        def failing_init(self, path):
            raise ValueError("no editor")

        def failing_read(self):
            raise OSError("unreadable")

        cases = [
            ("no ConfigEditor", types.SimpleNamespace(), AttributeError),
            ("construction", editor_module(__init__=failing_init), ValueError),
            ("no read", types.SimpleNamespace(ConfigEditor=lambda path: object()),
             AttributeError),
            ("read", editor_module(read=failing_read), OSError),
            ("no settings file", None, FileNotFoundError),
        ]
        for label, module, error in cases:
            with self.subTest(label), host_folder(language("a"),
                                                  None if module is None else {"language": "a"}):
                self.fresh()
                if module is not None:
                    langs.editors = module
                with self.assertRaises(error):
                    langs.main()
                self.assert_untouched_globals()
                self.assertEqual(self.writes(), [])

    def test_scan_failure_keeps_names_so_far(self):
        bad_json = {"language/b.vlang": "{not json"}
        bad_utf8 = {"language/b.vlang": b'{"x": "\xff"}'}
        twice = dict(language("b", {"n": 1}), **{"language/sub/b.vlang": "[1,"})
        cases = [
            ("malformed JSON", bad_json, {"language": "b"}, json.JSONDecodeError,
             ["a", "b"], ABSENT),
            ("invalid UTF-8", bad_utf8, {"language": "b"}, UnicodeDecodeError,
             ["a", "b"], ABSENT),
            ("second load fails", twice, {"language": "b"}, json.JSONDecodeError,
             ["a", "b", "c", "b"], {"n": 1}),
            ("no language key", {}, {"other": 1}, KeyError, ["a"], ABSENT),
        ]
        for label, extra, settings, error, names, texts in cases:
            files = dict(language("a"), **language("b"), **language("c"))
            files.update(extra)
            with self.subTest(label), host_folder(files, settings):
                self.fresh()
                langs.walk = sorted_walk
                try:
                    langs.main()
                except error as raised:
                    caught = raised
                else:
                    self.fail("no %s" % error.__name__)
                self.assert_new_list(names)
                if texts is ABSENT:
                    self.assertIs(langs.texts, self.old_texts)
                else:
                    self.assertEqual(langs.texts, texts)
                self.assertEqual(self.writes(), [])
                if error is KeyError:
                    self.assertEqual(caught.args, ("language",))
                if error is json.JSONDecodeError:
                    # The load body's entry, then the load block's.
                    self.assertEqual(len(support.module_entries(
                        caught.__traceback__)), 2)

    def test_settings_that_are_not_a_mapping(self):
        langs.editors = editor_module(read=lambda self: ["a", "b"])
        with host_folder(dict(language("a"), **language("b")), {}):
            with self.assertRaises(TypeError):
                langs.main()
            self.assertEqual(len(langs.lang_list), 1)
        with host_folder({"language/readme.txt": ""}, {}):
            self.assertIsNone(langs.main())
            self.assert_new_list([])

    def test_settings_without_language_and_no_files(self):
        with host_folder({"language/readme.txt": ""}, {"other": 1}):
            self.assertIsNone(langs.main())
            self.assert_new_list([])
            self.assertIs(langs.texts, self.old_texts)
            self.assertEqual(self.writes(), [])

    def test_configured_language_loaded(self):
        files = dict(language("X", {"hello": "X"}), **language(ENGLISH),
                     **language("Y", folder="language/more"), **{"language/readme.txt": "r"})
        with host_folder(files, {"language": "X"}):
            self.assertIsNone(langs.main())
            names = walk_names()
        self.assert_new_list(names)
        self.assertEqual(sorted(names), sorted(["X", ENGLISH, "Y"]))
        self.assertEqual(langs.texts, {"hello": "X"})
        self.assertEqual(editors.calls, [("init", "configs.json"), ("read",)])
        self.assertIs(langs.langexist(), True)
        self.assertIs(langs.langlist(), langs.lang_list)

    def test_english_fallback(self):
        langs.editors = editor_module()
        langs.randint = Randint(AssertionError("randint is not needed"))
        settings = {"language": "Missing", "volume": 3}
        files = dict(language("Other"), **language(ENGLISH, {"hello": "en"}))
        with host_folder(files, settings):
            self.assertIsNone(langs.main())
            with open("configs.json", encoding="utf-8") as f:
                on_disk = json.load(f)
            names = walk_names()
        configs, = RecordingEditor.reads
        self.assertEqual(editors.calls, [("init", "configs.json"), ("read",), ("write", configs)])
        self.assertIs(editors.calls[2][1], configs)
        self.assertEqual(editors.written, [{"language": ENGLISH, "volume": 3}])
        self.assertEqual(configs, {"language": ENGLISH, "volume": 3})
        self.assertEqual(on_disk, configs)
        self.assertEqual(langs.randint.calls, [])
        self.assert_new_list(names)
        self.assertEqual(langs.texts, {"hello": "en"})

    def test_random_fallback(self):
        # a, b, c at the top and b again below: four candidates, one twice.
        files = dict(language("a"), **language("b", {"top": "b"}), **language("c"),
                     **language("b", {"sub": "b"}, folder="language/sub"))
        for position, chosen, texts in ((0, "a", {"name": "a"}), (2, "c", {"name": "c"}),
                                        (3, "b", {"sub": "b"}), (-1, "b", {"sub": "b"})):
            with self.subTest(position=position), host_folder(files, {"language": "zz"}):
                self.fresh()
                langs.editors = editor_module()
                langs.walk = sorted_walk
                langs.randint = Randint(position)
                self.assertIsNone(langs.main())
                self.assertEqual(langs.randint.calls, [((0, 3), {})])
                self.assert_new_list(["a", "b", "c", "b"])
                configs, = RecordingEditor.reads
                self.assertEqual(configs, {"language": chosen})
                self.assertEqual(self.writes(), [("write", configs)])
                self.assertIs(self.writes()[0][1], configs)
                # The fallback opens the pick where the walk found it last.
                self.assertEqual(langs.texts, texts)

    def test_random_fallback_with_the_real_randint(self):
        with host_folder(dict(language("a"), **language("b")), {"language": "zz"}):
            self.assertIsNone(langs.main())
        chosen = editors.written[0]["language"]
        self.assertIn(chosen, ("a", "b"))
        self.assertEqual(langs.texts, {"name": chosen})

    def test_fallback_loads_what_write_left(self):
        def write(self, configs):
            RecordingEditor.write(self, configs)
            configs["language"] = "b"

        langs.editors = editor_module(write=write)
        with host_folder(dict(language(ENGLISH), **language("b")), {"language": "zz"}):
            self.assertIsNone(langs.main())
        self.assertEqual(editors.written, [{"language": ENGLISH}])
        self.assertEqual(langs.texts, {"name": "b"})

    def test_fallback_failures_are_silent(self):
        def failing_write(self, configs):
            raise KeyboardInterrupt

        english = language(ENGLISH)
        cases = [
            # label, files, editor, randint, settings afterwards, written
            ("no language folder", {}, None, None, {"language": "zz"}, []),
            ("empty language folder", {"language/sub/readme.txt": ""}, None, None,
             {"language": "zz"}, []),
            ("malformed English", {"language/%s.vlang" % ENGLISH: "{"}, None, None,
             {"language": ENGLISH}, [{"language": ENGLISH}]),
            ("English not UTF-8", {"language/%s.vlang" % ENGLISH: b"\"\xfe\""}, None, None,
             {"language": ENGLISH}, [{"language": ENGLISH}]),
            ("write fails", english, failing_write, None, {"language": ENGLISH}, []),
            ("randint interrupts", language("a"), None, KeyboardInterrupt(),
             {"language": "zz"}, []),
            ("randint out of range", language("a"), None, 7, {"language": "zz"}, []),
        ]

        class Outer(Exception):
            pass

        for label, files, write, randint, configs_after, written in cases:
            with self.subTest(label), host_folder(files, {"language": "zz"}):
                self.fresh()
                langs.editors = editor_module(**({"write": write} if write else {}))
                if randint is not None:
                    langs.randint = Randint(randint)
                outer = Outer()
                try:
                    raise outer
                except Outer:
                    result = langs.main()
                    handled = sys.exc_info()[1]
                self.assertIsNone(result)
                self.assertIs(handled, outer)
                self.assertEqual(sys.exc_info(), (None, None, None))
                self.assertIs(langs.texts, self.old_texts)
                self.assertEqual(RecordingEditor.reads, [configs_after])
                self.assertEqual(editors.written, written)
                self.assertIsNot(langs.lang_list, self.old_list)

    def test_first_run_without_languages_leaves_texts_unbound(self):
        with host_folder({}, {"language": "zz"}) as root:
            finished = support.run_isolated("""
                import support
                langs = support.import_langs()
                print(repr(langs.main()), langs.langlist(), langs.langexist())
                try:
                    langs.lang()
                except NameError as error:
                    print(error)
            """, cwd=root)
        self.assertEqual(finished.stderr, "")
        self.assertEqual(finished.stdout.splitlines(),
                         ["None [] False", "name 'texts' is not defined"])

    def test_second_call_binds_a_new_list(self):
        with host_folder(dict(language("a"), **language("b")), {"language": "a"}):
            langs.main()
            first = langs.langlist()
            self.assertEqual(sorted(first), ["a", "b"])
            kept = list(first)
            langs.main()
            self.assertIsNot(langs.langlist(), first)
            self.assertEqual(langs.langlist(), kept)
        with host_folder(language("c"), {"language": "c"}):
            langs.main()
        self.assertEqual(first, kept)
        self.assertEqual(langs.lang_list, ["c"])

    def test_main_touches_no_file(self):
        def tree():
            found = {}
            for folder, subfolders, files in os.walk("."):
                for entry in subfolders + files:
                    status = os.stat(os.path.join(folder, entry))
                    found[os.path.join(folder, entry)] = (status.st_mtime_ns, status.st_size)
            return found

        files = dict(language("a"), **language("b", folder="language/sub"))
        with host_folder(files, {"language": "b"}):
            before = tree()
            self.assertIsNone(langs.main())
            self.assertEqual(tree(), before)
        self.assertEqual(langs.texts, {"name": "b"})


class ScanTest(MainTestCase):

    def test_walk_order_and_duplicates(self):
        files = dict(language("a"), **language("a", folder="language/s1"),
                     **language("b", folder="language/s2"),
                     **language("a", folder="language/s1/deep"), **language("c"))
        with host_folder(files, {"language": "none"}):
            langs.randint = Randint(0)
            langs.main()
            expected = walk_names()
        self.assert_new_list(expected)
        self.assertEqual(sorted(expected), ["a", "a", "a", "b", "c"])

    def test_file_names(self):
        cases = [("readme.txt", []), ("x.VLANG", []), ("x.vlang.bak", []), (".vlang", []),
                 ("x.vlang", ["x"]), ("a.b.vlang", ["a.b"]), (".hidden.vlang", [".hidden"]),
                 ("x.vlang.vlang", ["x.vlang"])]
        for file_name, names in cases:
            with self.subTest(file_name), host_folder({"language/" + file_name: "{}"},
                                                      {"language": "zz"}):
                self.fresh()
                langs.main()
                self.assert_new_list(names)

    def test_subfolder_languages_open_where_found(self):
        top = language("x", {"from": "top"})
        sub = language("x", {"from": "sub"}, folder="language/sub")
        deep = language("x", {"from": "deep"}, folder="language/a/b")
        cases = [("only in a subfolder", sub, ["x"], ["language/sub/x.vlang"], "sub"),
                 ("deeper", deep, ["x"], ["language/a/b/x.vlang"], "deep"),
                 ("top and subfolder", dict(top, **sub), ["x", "x"],
                  ["language/x.vlang", "language/sub/x.vlang"], "sub")]
        for label, files, names, opened, winner in cases:
            with self.subTest(label), host_folder(files, {"language": "x"}):
                self.fresh()
                loaded = []

                def load(langfile):
                    loaded.append(langfile.name)
                    return json.load(langfile)
                langs.load = load
                self.assertIsNone(langs.main())
                self.assert_new_list(names)
                self.assertEqual(loaded, opened)
                self.assertEqual(langs.texts, {"from": winner})
                self.assertEqual(self.writes(), [])

    def test_last_in_walk_order_wins(self):
        files = dict(language("x", {"from": "top"}),
                     **language("x", {"from": "sub"}, folder="language/sub"))

        def sub_first(top):
            return list(reversed(list(os.walk(top))))
        with host_folder(files, {"language": "x"}):
            langs.walk = sub_first
            langs.main()
        self.assertEqual(langs.texts, {"from": "top"})

    def test_rebound_walk_is_used(self):
        class Ending(StopIteration):
            pass

        class Entries:
            """An iterator that ends with a subclass of StopIteration."""
            def __init__(self, entries):
                self.entries = list(entries)

            def __iter__(self):
                return self

            def __next__(self):
                if not self.entries:
                    raise Ending
                return self.entries.pop(0)

        top = ("language", ["sub"], ["a.vlang", "n.txt"])
        sub = ["language/sub", [], ("b.vlang",)]
        shapes = [("list", lambda: [top, sub]), ("tuple", lambda: (top, sub)),
                  ("generator", lambda: (entry for entry in [top, sub])),
                  ("iterator ending in a subclass", lambda: Entries([top, sub])),
                  ("file names from a generator",
                   lambda: [("language", [], (name for name in ["a.vlang"])),
                            ("language/sub", [], iter(["b.vlang"]))])]
        files = dict(language("a"), **language("b", folder="language/sub"))
        for label, make in shapes:
            with self.subTest(label), host_folder(files, {"language": "b"}):
                self.fresh()
                calls = []

                def walk(*args, **kwargs):
                    calls.append((args, kwargs))
                    return make()
                langs.walk = walk
                self.assertIsNone(langs.main())
                self.assertEqual(calls, [(("language",), {})])
                self.assert_new_list(["a", "b"])

    def test_walk_errors_propagate(self):
        def advancing_fails():
            yield ("language", [], ["a.vlang"])
            raise OSError("walk broke")

        cases = [("call", lambda top: 1 / 0, ZeroDivisionError, []),
                 ("not iterable", lambda top: 5, TypeError, []),
                 ("advancing", lambda top: advancing_fails(), OSError, ["a"]),
                 ("empty entry", lambda top: [()], IndexError, [])]
        for label, walk, error, names in cases:
            with self.subTest(label), host_folder(language("a"), {"language": "a"}):
                self.fresh()
                langs.walk = walk
                with self.assertRaises(error):
                    langs.main()
                self.assert_new_list(names)
                self.assertEqual(self.writes(), [])

    def test_rebound_path_sees_the_partly_filled_list(self):
        seen = []

        def splitext(name):
            seen.append((name, list(langs.langlist()), langs.langlist() is not self.old_list))
            return os.path.splitext(name)

        langs.path = types.SimpleNamespace(splitext=splitext)
        langs.walk = sorted_walk
        files = dict(language("a"), **language("c"), **{"language/b.txt": ""})
        with host_folder(files, {"language": "c"}):
            self.assertIsNone(langs.main())
        self.assertEqual(seen, [("a.vlang", [], True), ("a.vlang", [], True),
                                ("b.txt", ["a"], True),
                                ("c.vlang", ["a"], True), ("c.vlang", ["a"], True)])
        self.assert_new_list(["a", "c"])

    def test_lang_list_is_resolved_at_every_append(self):
        class Names:
            def __init__(self):
                self.appended = []

            def append(self, name):
                self.appended.append(name)
                return "ignored"

        replacement = Names()

        def splitext(name):
            if name == "b.vlang":
                langs.lang_list = replacement
            return os.path.splitext(name)

        langs.path = types.SimpleNamespace(splitext=splitext)
        langs.walk = sorted_walk
        with host_folder(dict(language("a"), **language("b"), **language("c")),
                         {"language": "c"}):
            self.assertIsNone(langs.main())
        self.assertEqual(replacement.appended, ["b", "c"])

    def test_rebound_load_is_used(self):
        results = object()
        received = []

        def load(langfile):
            received.append((langfile.name, langfile.mode, langfile.encoding,
                             langfile.read()))
            return results
        langs.load = load
        with host_folder(language("a", {"k": 1}), {"language": "a"}):
            self.assertIsNone(langs.main())
        self.assertEqual(received, [("language/a.vlang", "r", "utf-8", '{"k": 1}')])
        self.assertIs(langs.texts, results)

    def test_rebound_open_is_not_used(self):
        real_open = builtins.open
        opened = []

        def recording_open(file, *args, **kwargs):
            opened.append(file)
            return real_open(file, *args, **kwargs)

        langs.open = lambda *args, **kwargs: self.fail("module-level open was called")
        with host_folder(language(ENGLISH, {"en": 1}), {"language": "zz"}), \
                support.rebound(builtins, open=recording_open):
            self.assertIsNone(langs.main())
        self.assertEqual(langs.texts, {"en": 1})
        self.assertEqual([name for name in opened if "language" in str(name)], [])
        self.assertIn("configs.json", opened)  # the editor does go through builtins


# A fresh interpreter whose built-in open, when langs is imported, hands out
# context managers recording how the load blocks use them.
LOAD_BLOCK = """
    import builtins, sys, types
    import support

    SETTINGS, WALK, FAILING, VERDICT = %r
    opened, exits, raised, writes = [], [], [], []

    class Manager:
        def __init__(self, path):
            self.path = path

        def __enter__(self):
            return self.path

        def __exit__(self, kind, value, traceback):
            handled = sys.exc_info()
            exits.append({
                "path": self.path,
                "parts": None if kind is None else [kind.__name__, str(value)],
                "none": [kind, value, traceback] == [None, None, None],
                "handled is body error": value is not None and handled[1] is value
                                         and handled[0] is kind and handled[2] is traceback
                                         and value.__traceback__ is traceback,
            })
            if VERDICT == "raise":
                raise LookupError("from __exit__")
            return VERDICT

    def fake_open(*args, **kwargs):
        opened.append([list(args), kwargs])
        return Manager(args[0])

    real_open = builtins.open
    builtins.open = fake_open
    try:
        langs = support.import_langs()
    finally:
        builtins.open = real_open

    class Editor:
        def __init__(self, path):
            pass

        def read(self):
            return dict(SETTINGS)

        def write(self, configs):
            writes.append(dict(configs))

    def load(langfile):
        if langfile in FAILING:
            raised.append(ValueError(langfile))
            raise raised[-1]
        return {"from": langfile}

    langs.editors = types.SimpleNamespace(ConfigEditor=Editor)
    langs.walk = lambda top: WALK
    langs.load = load

    class Outer(Exception):
        pass

    def call_main():
        try:
            return repr(langs.main())
        except BaseException as error:
            return [type(error).__name__, str(error), bool(raised) and error is raised[-1]]

    outer = Outer()
    try:
        raise outer
    except Outer:
        outcome = call_main()
        restored = sys.exc_info()[1] is outer
    try:
        texts = langs.lang()
    except NameError:
        texts = "unbound"
    seen = {"outcome": outcome, "restored": restored, "opened": list(opened),
            "exits": list(exits), "writes": list(writes), "names": langs.langlist(),
            "texts": texts}
    # Once more with no exception being handled: none is left behind.
    again = call_main()
    seen["after"] = again == outcome and sys.exc_info() == (None, None, None)
    report(seen)
"""


class LoadBlockTest(unittest.TestCase):

    def run_blocks(self, settings, walk, failing, verdict):
        with host_folder() as root:
            result = support.child_result(
                self, LOAD_BLOCK % ((settings, walk, failing, verdict),), cwd=root)
        self.assertTrue(result.pop("restored"), "handled exception not restored")
        self.assertTrue(result.pop("after"), "exception left behind at top level")
        return result

    def exit_record(self, path, error=None):
        if error is None:
            return {"path": path, "parts": None, "none": True, "handled is body error": False}
        return {"path": path, "parts": ["ValueError", path], "none": False,
                "handled is body error": True}

    WALK = [["language", ["sub"], ["a.vlang", "b.vlang"]], ["language/sub", [], ["b.vlang"]]]
    ENCODING = {"encoding": "utf-8"}

    def test_opens_where_found_and_exits_with_nones(self):
        result = self.run_blocks({"language": "b"}, self.WALK, [], False)
        self.assertEqual(result["outcome"], "None")
        self.assertEqual(result["opened"], [[["language/b.vlang", "r"], self.ENCODING],
                                            [["language/sub/b.vlang", "r"], self.ENCODING]])
        self.assertEqual(result["exits"], [self.exit_record("language/b.vlang"),
                                           self.exit_record("language/sub/b.vlang")])
        self.assertEqual(result["texts"], {"from": "language/sub/b.vlang"})
        self.assertEqual(result["writes"], [])

    def test_exit_returning_true_swallows_and_the_scan_goes_on(self):
        result = self.run_blocks({"language": "b"}, self.WALK, ["language/b.vlang"], True)
        self.assertEqual(result["outcome"], "None")
        self.assertEqual(result["names"], ["a", "b", "b"])
        self.assertEqual(result["exits"], [self.exit_record("language/b.vlang", ValueError),
                                           self.exit_record("language/sub/b.vlang")])
        self.assertEqual(result["texts"], {"from": "language/sub/b.vlang"})

    def test_swallowed_load_still_counts_as_loaded(self):
        walk = [["language", [], ["a.vlang", "b.vlang"]]]
        result = self.run_blocks({"language": "b"}, walk, ["language/b.vlang"], True)
        self.assertEqual(result["outcome"], "None")
        self.assertEqual(result["writes"], [])
        self.assertEqual(result["texts"], "unbound")
        self.assertEqual(len(result["opened"]), 1)

    def test_exit_returning_false_lets_the_body_error_through(self):
        result = self.run_blocks({"language": "b"}, self.WALK, ["language/b.vlang"], False)
        self.assertEqual(result["outcome"], ["ValueError", "language/b.vlang", True])
        self.assertEqual(result["names"], ["a", "b"])
        self.assertEqual(result["exits"], [self.exit_record("language/b.vlang", ValueError)])
        self.assertEqual(result["texts"], "unbound")

    def test_error_of_exit_replaces_the_body_error(self):
        result = self.run_blocks({"language": "b"}, self.WALK, ["language/b.vlang"], "raise")
        self.assertEqual(result["outcome"], ["LookupError", "from __exit__", False])
        self.assertEqual(result["names"], ["a", "b"])

    def test_fallback_body_error_is_discarded(self):
        walk = [["language/sub", [], ["a.vlang"]]]
        for verdict in (False, "raise"):
            with self.subTest(verdict=verdict):
                result = self.run_blocks({"language": "zz"}, walk, ["language/sub/a.vlang"],
                                         verdict)
                self.assertEqual(result["outcome"], "None")
                self.assertEqual(result["writes"], [{"language": "a"}])
                self.assertEqual(result["opened"], [[["language/sub/a.vlang", "r"],
                                                     self.ENCODING]])
                self.assertEqual(result["exits"],
                                 [self.exit_record("language/sub/a.vlang", ValueError)])
                self.assertEqual(result["texts"], "unbound")

    def test_fallback_swallowed_by_exit(self):
        walk = [["language", [], ["a.vlang"]]]
        result = self.run_blocks({"language": "zz"}, walk, ["language/a.vlang"], True)
        self.assertEqual(result["outcome"], "None")
        self.assertEqual(result["writes"], [{"language": "a"}])
        self.assertEqual(result["texts"], "unbound")


if __name__ == "__main__":
    unittest.main()
