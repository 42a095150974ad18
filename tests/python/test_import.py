"""Importing langs: the namespace the module body leaves, the create and exec
slots, one module per process and per interpreter, and failed imports.

Every case that imports the module runs in a fresh interpreter: a module that
was imported once stays the process's module, so the effects under test are
visible only in an interpreter that has not imported it yet.
"""
import os
import shutil
import tempfile
import textwrap
import unittest

import child_sources
import support

SO_PATH = support.built_module()

PRELUDE = """
import sys
import support
SO_PATH = %r
""" % SO_PATH


def observe(case, code, **options):
    """What `code`, run in a fresh interpreter with sys, support and SO_PATH
    at hand, passed to report()."""
    return support.child_result(case, PRELUDE + textwrap.dedent(code), **options)


class TemporaryTree:
    """A temporary directory holding `files`, removed afterwards."""

    def __init__(self, files):
        self.files = files

    def __enter__(self):
        self.root = tempfile.mkdtemp()
        support.write_files(self.root, self.files)
        return self.root

    def __exit__(self, *exc):
        shutil.rmtree(self.root)


@unittest.skipIf(SO_PATH is None, "the built module is not in LANGS_MODULE_DIR")
class FreshImport(unittest.TestCase):

    def test_namespace_after_import(self):
        seen = observe(self, """
            import builtins, os, random
            import json as json_module
            import langs
            ns = vars(langs)
            report({
                "keys": sorted(ns),
                "builtins": ns["__builtins__"] is builtins,
                "imports": [ns["walk"] is os.walk, ns["path"] is os.path,
                            ns["load"] is json_module.load, ns["randint"] is random.randint,
                            ns["editors"] is sys.modules["editors"]],
                "editors file": sys.modules["editors"].__file__,
                "functions": [getattr(ns[name], "__name__", None) for name in
                              ("main", "langexist", "lang", "langlist")],
                "test": [type(ns["__test__"]).__name__, len(ns["__test__"])],
                "attributes": [ns["__name__"], ns["__doc__"], ns["__package__"], ns["__file__"],
                               ns["__loader__"] is ns["__spec__"].loader],
                "sys.modules": sys.modules["langs"] is langs,
            })
            """)
        self.assertEqual(seen["keys"], sorted([
            "__builtins__", "__doc__", "__file__", "__loader__", "__name__", "__package__",
            "__spec__", "__test__", "editors", "lang", "langexist", "langlist", "load", "main",
            "path", "randint", "walk"]))
        self.assertTrue(seen["builtins"])
        self.assertEqual(seen["imports"], [True] * 5)
        self.assertEqual(os.path.dirname(seen["editors file"]), support.STANDIN)
        self.assertEqual(seen["functions"], ["main", "langexist", "lang", "langlist"])
        self.assertEqual(seen["test"], ["dict", 0])
        self.assertEqual(seen["attributes"], ["langs", None, "", SO_PATH, True])
        self.assertTrue(seen["sys.modules"])

    def test_import_warns_nothing_when_the_interpreter_version_matches(self):
        seen = observe(self, """
            import warnings
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                warnings.filterwarnings("error", category=RuntimeWarning)
                import langs
            report([str(w.message) for w in caught])
            """)
        self.assertEqual(seen, [])

    @unittest.skipUnless(support.FREE_THREADED, "the interpreter has its lock")
    def test_import_leaves_a_free_threaded_interpreter_without_its_lock(self):
        # An empty PYTHON_GIL is as unset: the module's own declaration decides.
        seen = observe(self, """
            import warnings
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                import langs
            report([sys._is_gil_enabled(), [str(w.message) for w in caught]])
            """, env={"PYTHON_GIL": ""})
        self.assertEqual(seen, [False, []])

    def test_body_imports_bypass_builtins_import(self):
        seen = observe(self, """
            import builtins
            real = builtins.__import__
            requests = []
            def recording(name, globals=None, *args, **kwargs):
                requests.append([name, (globals or {}).get("__name__")])
                return real(name, globals, *args, **kwargs)
            builtins.__import__ = recording
            try:
                import langs
            finally:
                builtins.__import__ = real
            report({"from langs": [r for r in requests if r[1] == "langs"],
                    "editors in sys.modules": "editors" in sys.modules})
            """)
        self.assertEqual(seen["from langs"], [])
        self.assertTrue(seen["editors in sys.modules"])

    def test_open_is_fetched_from_builtins_once_at_import(self):
        seen = observe(self, """
            import builtins
            real = builtins.open
            opened = []
            def recording(*args, **kwargs):
                opened.append([list(args), kwargs])
                return real(*args, **kwargs)
            builtins.open = recording
            try:
                import langs
            finally:
                builtins.open = real
            def refuse(*args, **kwargs):
                raise AssertionError("the namespace's open was called")
            langs.open = refuse
            with support.host_folder(support.language("X", {"t": 1}), {"language": "X"}):
                langs.main()
            report({"opened": opened, "texts": langs.lang()})
            """)
        self.assertEqual(seen["opened"], [[["language/X.vlang", "r"], {"encoding": "utf-8"}]])
        self.assertEqual(seen["texts"], {"t": 1})


@unittest.skipIf(SO_PATH is None, "the built module is not in LANGS_MODULE_DIR")
class OneModulePerProcess(unittest.TestCase):

    def test_reimport_and_reload_do_not_run_the_body_again(self):
        files = {
            "importcount.py": "editors = 0\n",
            "editors.py": "import importcount\nimportcount.editors += 1\n"
                          "class ConfigEditor:\n    pass\n",
        }
        with TemporaryTree(files) as root:
            seen = observe(self, """
                import importlib, os
                import importcount
                import langs
                first = langs
                names = ("main", "langexist", "lang", "langlist", "walk", "path", "load",
                         "randint", "editors", "__test__")
                before = {name: vars(langs)[name] for name in names}
                marker = langs.lang_list = ["kept"]
                for name in ("langs", "editors", "json", "random"):
                    del sys.modules[name]
                import langs
                outcome = {"same module": langs is first,
                           "sys.modules": sys.modules.get("langs") is first,
                           "reimported": [n for n in ("editors", "json", "random")
                                          if n in sys.modules],
                           "unchanged": [n for n in names if vars(langs)[n] is not before[n]],
                           "lang_list kept": langs.lang_list is marker}
                reloaded = importlib.reload(langs)
                outcome["reload"] = {
                    "same module": reloaded is first,
                    "reimported": [n for n in ("editors", "json", "random") if n in sys.modules],
                    "unchanged": [n for n in names if vars(langs)[n] is not before[n]],
                    "lang_list kept": langs.lang_list is marker}
                outcome["editors imports"] = importcount.editors
                report(outcome)
                """, path=[root])
        unchanged = {"same module": True, "reimported": [], "unchanged": [], "lang_list kept": True}
        self.assertEqual(seen.pop("reload"), unchanged)
        self.assertEqual(seen.pop("editors imports"), 1)
        self.assertEqual(seen, dict(unchanged, **{"sys.modules": True}))

    def test_second_module_object_from_one_spec_is_refused(self):
        seen = observe(self, """
            import importlib.machinery, importlib.util
            loader = importlib.machinery.ExtensionFileLoader("langs", SO_PATH)
            spec = importlib.util.spec_from_file_location("langs", SO_PATH, loader=loader)
            first = importlib.util.module_from_spec(spec)
            second = importlib.util.module_from_spec(spec)
            outcome = {"distinct": first is not second}
            loader.exec_module(first)
            outcome["entered"] = sys.modules.get("langs") is first
            try:
                loader.exec_module(second)
            except Exception as exc:
                outcome["second"] = [type(exc).__name__, str(exc),
                                     support.module_entries(exc.__traceback__)]
            outcome["second untouched"] = "walk" not in vars(second)
            loader.exec_module(first)
            outcome["again"] = [vars(first)["main"] is first.main, "walk" in vars(first)]
            outcome["created again"] = importlib.util.module_from_spec(spec) is first
            import langs
            outcome["import"] = langs is first
            try:
                first.lang()
            except NameError as exc:
                frame = exc.__traceback__.tb_next.tb_frame
                outcome["entry globals"] = frame.f_globals is vars(first)
            report(outcome)
            """)
        self.assertEqual(seen, {
            "distinct": True,
            "entered": True,
            "second": ["RuntimeError", "Module 'langs' has already been imported. "
                       "Re-initialisation is not supported.", []],
            "second untouched": True,
            "again": [True, True],
            "created again": True,
            "import": True,
            "entry globals": True,
        })

    def test_second_interpreter_is_refused(self):
        message = ("Interpreter change detected - this module can only be loaded into one "
                   "interpreter per process.")
        cases = {
            "recorded by the main interpreter": """
                import langs
                outcome = []
                for attempt in range(2):
                    interp = new_interpreter()
                    outcome.append(run_in(interp, "import langs"))
                    end_interpreter(interp)
                report(outcome)
                """,
            "recorded by an interpreter that has ended": """
                interp = new_interpreter()
                run_in(interp, "import langs")
                end_interpreter(interp)
                outcome = []
                try:
                    import langs
                    outcome.append(None)
                except ImportError as exc:
                    outcome.append("%s: %s" % (type(exc), exc))
                interp = new_interpreter()
                outcome.append(run_in(interp, "import langs"))
                report(outcome)
                """,
        }
        for name, code in cases.items():
            with self.subTest(name):
                observed = observe(self, child_sources.SUBINTERPRETERS + textwrap.dedent(code))
                self.assertEqual(observed, ["<class 'ImportError'>: " + message] * 2)


@unittest.skipIf(SO_PATH is None, "the built module is not in LANGS_MODULE_DIR")
class CreateSlot(unittest.TestCase):
    """The create slot called directly with hand-made spec objects, so that
    what it copies is not masked by the attributes importlib sets itself."""

    def test_spec_attributes(self):
        seen = observe(self, """
            import ctypes
            library = ctypes.PyDLL(SO_PATH)
            library.PyInit_langs.restype = ctypes.c_void_p
            definition = library.PyInit_langs()
            from_spec = ctypes.pythonapi.PyModule_FromDefAndSpec2
            from_spec.restype = ctypes.py_object
            from_spec.argtypes = [ctypes.c_void_p, ctypes.py_object, ctypes.c_int]

            class Spec:
                def __init__(self, **attributes):
                    self.__dict__.update(attributes)

            class Failing:
                # A spec whose attribute `failing` raises `error` from its `after`-th read on.
                def __init__(self, failing, error, after=0, **attributes):
                    self.__dict__.update(attributes)
                    self.reads = 0
                    self.failing, self.error, self.after = failing, error, after
                def __getattribute__(self, name):
                    state = object.__getattribute__(self, "__dict__")
                    if name == state.get("failing"):
                        state["reads"] += 1
                        if state["reads"] > state["after"]:
                            raise state["error"]
                    return object.__getattribute__(self, name)

            class MissingError(AttributeError):
                pass

            full = dict(name="pkg.x", loader="L", origin="/o", parent="pkg",
                        submodule_search_locations=["/s"])
            specs = {
                "all": Spec(**full),
                "no search locations": Spec(**dict(full, submodule_search_locations=None)),
                "origin None": Spec(**dict(full, origin=None)),
                "loader None": Spec(**dict(full, loader=None)),
                "name only": Spec(name="x"),
                "origin raises an AttributeError subclass":
                    Failing("origin", MissingError("o"), **full),
                "name refused on the slot's read":
                    Failing("name", AttributeError("n"), 1, name="x"),
                "name raises": Failing("name", ValueError("n"), 1, name="x"),
                "loader raises": Failing("loader", KeyError("l"), **full),
                "search locations raise": Failing("submodule_search_locations",
                                                  LookupError("s"), **full),
            }
            outcome = {}
            for label, spec in specs.items():
                try:
                    outcome[label] = vars(from_spec(definition, spec, sys.api_version))
                except Exception as exc:
                    outcome[label] = repr(exc)
            import langs
            outcome["import"] = [langs.__name__, langs.__file__ == SO_PATH]
            unread = Failing("name", AttributeError("unread"), 1, name="x")
            outcome["stored module"] = from_spec(definition, unread, sys.api_version) is langs
            report(outcome)
            """)
        base = {"__name__": "pkg.x", "__doc__": None, "__spec__": None, "__loader__": "L",
                "__file__": "/o", "__package__": "pkg", "__path__": ["/s"]}
        without_path = dict(base)
        del without_path["__path__"]
        without_file = dict(base)
        del without_file["__file__"]
        expected = {
            "all": base,
            "no search locations": without_path,
            "origin None": dict(base, __file__=None),
            "loader None": dict(base, __loader__=None),
            "name only": {"__name__": "x", "__doc__": None, "__spec__": None,
                          "__loader__": None, "__package__": None},
            "origin raises an AttributeError subclass": without_file,
            "name refused on the slot's read": "AttributeError('n')",
            "name raises": "ValueError('n')",
            "loader raises": "KeyError('l')",
            "search locations raise": "LookupError('s')",
            "import": ["langs", True],
            "stored module": True,
        }
        for label, value in expected.items():
            with self.subTest(label):
                self.assertEqual(seen[label], value)


@unittest.skipIf(SO_PATH is None, "the built module is not in LANGS_MODULE_DIR")
class OtherName(unittest.TestCase):

    def setUp(self):
        self.tree = TemporaryTree({
            "pkg/__init__.py": "",
            # Found only by a relative import: the body's imports are absolute.
            "pkg/editors.py": "raise AssertionError('pkg.editors imported')\n",
        })
        self.root = self.tree.__enter__()
        self.addCleanup(self.tree.__exit__, None, None, None)
        self.copy = os.path.join(self.root, "pkg", os.path.basename(SO_PATH))
        shutil.copy(SO_PATH, self.copy)

    def test_imported_as_a_submodule(self):
        seen = observe(self, """
            import pkg.langs as module
            outcome = {"name": module.__name__, "package": module.__package__,
                       "file": module.__file__,
                       "entries": [sys.modules.get("pkg.langs") is module,
                                   sys.modules.get("langs") is module],
                       "editors": module.editors.__file__,
                       "pkg.editors": "pkg.editors" in sys.modules}
            import langs
            outcome["import langs"] = langs is module
            report(outcome)
            """, path=[self.root])
        self.assertEqual(seen, {
            "name": "pkg.langs", "package": "pkg", "file": self.copy, "entries": [True, True],
            "editors": os.path.join(support.STANDIN, "editors.py"), "pkg.editors": False,
            "import langs": True})

    def test_existing_sys_modules_entry_stays(self):
        seen = observe(self, """
            placeholder = sys.modules["langs"] = object()
            import pkg.langs as module
            report([sys.modules["langs"] is placeholder, sys.modules["pkg.langs"] is module,
                    module.__name__])
            """, path=[self.root])
        self.assertEqual(seen, [True, True, "pkg.langs"])


    def test_failed_import_under_another_name_leaves_no_langs_entry(self):
        # The import system removes "pkg.langs" after the failure; the module
        # removes the "langs" entry it made, so the next import starts afresh.
        seen = observe(self, """
            sys.modules["editors"] = None  # `import editors` fails
            try:
                import pkg.langs
            except ImportError as exc:
                outcome = [type(exc).__name__, "langs" in sys.modules, "pkg.langs" in sys.modules]
            del sys.modules["editors"]
            import langs
            outcome += [hasattr(langs, "main"), langs.__name__]
            report(outcome)
            """, path=[self.root])
        self.assertEqual(seen, ["ModuleNotFoundError", False, False, True, "langs"])


@unittest.skipIf(SO_PATH is None, "the built module is not in LANGS_MODULE_DIR")
class FailedImport(unittest.TestCase):
    """A failing import statement of the body, or a missing built-in `open`:
    the error with its one entry, then a new attempt that starts afresh."""

    CASES = [
        # label, breaking code, restoring code, exception type, message, line,
        # the body's names bound before the failure
        ("os without walk", "import os; saved = os.walk; del os.walk",
         "os.walk = saved", "ImportError", "cannot import name walk", 1, []),
        ("json without load", "import json as j; saved = j.load; del j.load",
         "j.load = saved", "ImportError", "cannot import name load", 3, ["path", "walk"]),
        ("random's randint raising",
         "import random\n"
         "class Broken:\n"
         "    @property\n"
         "    def randint(self):\n"
         "        raise LookupError('randint broke')\n"
         "sys.modules['random'] = Broken()",
         "sys.modules['random'] = random", "LookupError", "randint broke", 4,
         ["load", "path", "walk"]),
        ("editors not importable", "sys.path.remove(%r)" % support.STANDIN,
         "sys.path.append(%r)" % support.STANDIN, "ModuleNotFoundError",
         "No module named 'editors'", 6, ["load", "path", "randint", "walk"]),
        ("builtins without open", "import builtins; saved = builtins.open; del builtins.open",
         "builtins.open = saved", "NameError", "name 'open' is not defined", 1, []),
    ]

    def test_failure_then_new_attempt(self):
        for label, breaking, restoring, kind, message, line, bound in self.CASES:
            with self.subTest(label):
                seen = observe(self, """
                    import os
                    %s
                    try:
                        import langs
                    except BaseException as exc:
                        failure = exc
                    finally:
                        %s
                    tb = failure.__traceback__
                    while tb.tb_frame.f_code.co_filename != "langs":
                        tb = tb.tb_next
                    failed = tb.tb_frame.f_globals
                    outcome = {
                        "failure": [type(failure).__name__, str(failure),
                                    support.module_entries(failure.__traceback__)],
                        "bound": sorted(n for n in ("walk", "path", "load", "randint",
                                                    "editors", "main") if n in failed),
                        "left in sys.modules": "langs" in sys.modules}
                    import langs
                    try:
                        langs.lang()
                    except NameError as exc:
                        entry_globals = exc.__traceback__.tb_next.tb_frame.f_globals
                    langs.texts = "new namespace"
                    outcome["retry"] = [vars(langs) is not failed, langs.walk is os.walk,
                                        sys.modules["langs"] is langs,
                                        langs.main.__globals__ is vars(langs),
                                        entry_globals is vars(langs),
                                        langs.lang() == "new namespace"]
                    report(outcome)
                    """ % (textwrap.indent(breaking, " " * 20).lstrip(),
                           restoring))
                self.assertEqual(seen, {
                    "failure": [kind, message, [["langs", "init langs", line]]],
                    "bound": bound,
                    "left in sys.modules": False,
                    "retry": [True] * 6,
                })


if __name__ == "__main__":
    unittest.main()
