"""The module under pressure: threads racing `main` and the queries, hooks that
change the catalogue under `main`'s feet, and collaborators that fail at
random. Nothing may crash or leak, and every result must be one the module
can produce: langlist() a list of the folder's language names, lang() one of
the documents (or unbound), exceptions only those provoked.

Each part stops after a fixed number of iterations or a few seconds of wall
time, whichever comes first; nothing here asserts on time.
"""
import gc
import json
import os
import random
import sys
import threading
import time
import types
import unittest

import leak_stats
import support
from support import ENGLISH, host_folder, module_entries, scaled

langs = support.import_langs()

SECONDS = 2.0
REPORT = bool(os.environ.get("LANGS_STRESS_REPORT"))

NAMES = ["L%03d" % i for i in range(300)] + [ENGLISH]
FOLDERS = ("language", "language/more", "language/more/deeper")
FILES = {"%s/%s.vlang" % (FOLDERS[i % len(FOLDERS)], name): json.dumps({"name": name})
         for i, name in enumerate(NAMES)}
FILES["language/notes.txt"] = "not a language"


def report(text):
    if REPORT:
        sys.stderr.write(text + "\n")


class Provoked(Exception):
    """Raised by the stand-ins of these tests, naming where."""
    def __init__(self, where):
        super().__init__(where)
        self.where = where


class Catalogue(unittest.TestCase):
    """Saves and restores what the tests rebind in the module."""

    def setUp(self):
        support.keep_globals(self, "editors", "load", "walk", "path", "randint", "lang_list",
                             "texts")

    def assertDocumentOrUnbound(self, documents=()):
        try:
            texts = langs.lang()
        except NameError:
            return
        if any(texts is document for document in documents):
            return
        self.assertIsInstance(texts, dict)
        self.assertIn(texts.get("name"), NAMES)

    def assertListOfNames(self, names):
        self.assertIs(type(names), list)
        for name in list(names):
            self.assertIn(name, NAMES)


def editor_module(choose):
    """A module-like `editors` whose settings name `choose()` each read."""
    class ConfigEditor:
        def __init__(self, path):
            pass

        def read(self):
            return {"language": choose()}

        def write(self, configs):
            pass
    return types.SimpleNamespace(ConfigEditor=ConfigEditor)


class Threads(Catalogue):
    def race(self, seconds):
        """Two threads calling main and three calling the queries, for at most
        `seconds`; returns the calls made and the failures met."""
        failures, calls = [], {"main": 0, "queries": 0}
        limit = time.monotonic() + seconds

        def main_worker():
            for _ in range(scaled(400)):
                if time.monotonic() > limit:
                    return
                self.assertIsNone(langs.main())
                calls["main"] += 1

        def query_worker():
            for _ in range(scaled(200000)):
                if time.monotonic() > limit:
                    return
                try:
                    names = langs.langlist()
                except NameError:
                    names = []
                self.assertListOfNames(names)
                self.assertIn(langs.langexist(), (True, False))
                self.assertDocumentOrUnbound()
                calls["queries"] += 3

        workers = ([threading.Thread(target=support.guarded(main_worker, failures))
                    for _ in range(2)] +
                   [threading.Thread(target=support.guarded(query_worker, failures))
                    for _ in range(3)])
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        return calls, failures

    def test_queries_race_main_over_a_few_hundred_files(self):
        # The interpreter lock is let go during file access, so the queries
        # run while main's new lang_list is only partly filled.
        picks = iter(range(10 ** 9))
        wanted = ["L150", "missing", ENGLISH, "L299"]
        langs.editors = editor_module(lambda: wanted[next(picks) % len(wanted)])
        sys.setswitchinterval(1e-5)
        try:
            with host_folder(FILES, {}):
                self.race(SECONDS / 4)   # warms the interpreter's caches
                for name in ("lang_list", "texts"):
                    langs.__dict__.pop(name, None)
                gc.collect()
                blocks = sys.getallocatedblocks()
                started = time.monotonic()
                calls, failures = self.race(SECONDS)
                elapsed = time.monotonic() - started
                self.assertEqual(failures, [])
                self.assertGreater(calls["main"], 0)
                # Racing runs append to whichever list is bound when they
                # append; one run alone lists every name once.
                self.assertListOfNames(langs.langlist())
                for name in ("lang_list", "texts"):
                    langs.__dict__.pop(name, None)
                gc.collect()
                grown = sys.getallocatedblocks() - blocks
                report("threads: %.1f s, %d main calls, %d query calls, blocks %+d"
                       % (elapsed, calls["main"], calls["queries"], grown))
                # Far below one block a call: thread and frame caches only.
                self.assertLess(grown, 40 * leak_stats.LEAK_SLACK)
                self.assertIsNone(langs.main())
                self.assertEqual(sorted(langs.langlist()), sorted(NAMES))
                self.assertDocumentOrUnbound()
        finally:
            sys.setswitchinterval(0.005)


class HookedSplitext(Catalogue):
    """path.splitext, which main calls twice for every language file, rebound
    to a hook that changes the catalogue on every call."""

    FOLDER = {"language/%s.vlang" % name: json.dumps({"name": name})
              for name in NAMES[:20] + [ENGLISH]}
    RUNS = scaled(60)

    def run_hooked(self, mischief, wanted, outcome=None, count=RUNS):
        def splitext(name):
            mischief()
            return os.path.splitext(name)
        langs.path = types.SimpleNamespace(splitext=splitext)
        langs.editors = editor_module(lambda: wanted)

        def run():
            langs.lang_list = []
            if outcome is None:
                self.assertIsNone(langs.main())
            else:
                with self.assertRaises(outcome):
                    langs.main()
        if count is None:   # checked for crashes and outcomes only
            for _ in range(3):
                run()
            return
        problems = leak_stats.leak_problems(leak_stats.leak_figures(run, count))
        self.assertFalse(problems, problems)

    def test_hooks_that_change_the_catalogue_on_every_call(self):
        other = {"name": "bound by the hook"}
        cases = [
            ("empties lang_list", lambda: langs.lang_list.clear(), None),
            ("appends to lang_list", lambda: langs.lang_list.append(NAMES[0]), None),
            ("rebinds lang_list", lambda: setattr(langs, "lang_list", []), None),
            ("rebinds lang_list to a tuple", lambda: setattr(langs, "lang_list", ()),
             AttributeError),
            ("deletes lang_list", lambda: langs.__dict__.pop("lang_list", None), NameError),
            ("rebinds texts", lambda: setattr(langs, "texts", other), None),
            ("deletes texts", lambda: langs.__dict__.pop("texts", None), None),
            ("collects garbage", gc.collect, None),
            ("reads the queries", lambda: (langs.langlist(), langs.langexist()), None),
        ]
        with host_folder(self.FOLDER, {}):
            for label, mischief, outcome in cases:
                for wanted in ("L005", "missing"):
                    with self.subTest(label, wanted=wanted):
                        # A full collection per file is slow: that hook runs a
                        # few times only, its paths are measured by the others.
                        self.run_hooked(mischief, wanted, outcome,
                                        count=None if mischief is gc.collect else self.RUNS)
                        self.assertDocumentOrUnbound([other])
                        names = langs.__dict__.get("lang_list", [])
                        if names != ():
                            self.assertListOfNames(names)

    def test_hook_that_calls_main_again(self):
        # main re-entered from inside its own scan: the inner call binds its
        # own lang_list, which the outer one then appends to.
        depth = []

        def reenter():
            if not depth:
                depth.append(1)
                try:
                    self.assertIsNone(langs.main())
                finally:
                    depth.pop()
        with host_folder(self.FOLDER, {}):
            self.run_hooked(reenter, "L003", count=scaled(20))
            self.assertListOfNames(langs.langlist())
            self.assertEqual(langs.lang(), {"name": "L003"})


class RandomFailures(Catalogue):
    """Settings editors and load wrappers that raise at random (seeded)."""

    FOLDER = {"%s/%s.vlang" % (FOLDERS[i % 2], name): json.dumps({"name": name})
              for i, name in enumerate(NAMES[:12] + [ENGLISH])}

    def test_collaborators_failing_at_random(self):
        chance = random.Random(20261222)
        wanted = ["L001", "L002", "missing", ENGLISH, "L011"]
        failing = [Provoked, KeyboardInterrupt, MemoryError, StopIteration]

        def maybe_raise(where):
            if chance.random() < 0.15:
                kind = chance.choice(failing)
                raise Provoked(where) if kind is Provoked else kind(where)

        class ConfigEditor:
            def __init__(self, path):
                maybe_raise("init")

            def read(self):
                maybe_raise("read")
                return {"language": chance.choice(wanted)}

            def write(self, configs):
                maybe_raise("write")

        def load(langfile):
            maybe_raise("load")
            return json.load(langfile)

        langs.editors = types.SimpleNamespace(ConfigEditor=ConfigEditor)
        langs.load = load
        outcomes = {}

        def run():
            try:
                result = langs.main()
            except (Provoked, KeyboardInterrupt, MemoryError, StopIteration) as error:
                where = error.args[0]
                # Only the settings editor's first two calls and the scan's
                # load reach the host; write and the fallback's load are dropped.
                self.assertIn(where, ("init", "read", "load"))
                if where == "load":
                    self.assertIn(("langs", "langs.main", 21), module_entries(error.__traceback__))
                outcomes[type(error).__name__ + " " + where] = outcomes.get(
                    type(error).__name__ + " " + where, 0) + 1
            else:
                self.assertIsNone(result)
                outcomes["None"] = outcomes.get("None", 0) + 1
            self.assertEqual(sys.exc_info(), (None, None, None))
            self.assertDocumentOrUnbound()
            try:
                self.assertListOfNames(langs.langlist())
            except NameError:
                pass

        with host_folder(self.FOLDER, {}):
            started = time.monotonic()
            problems = leak_stats.leak_problems(leak_stats.leak_figures(run, scaled(500)))
            report("random failures: %.1f s, outcomes %s" % (time.monotonic() - started,
                                                              sorted(outcomes.items())))
            self.assertFalse(problems, problems)
            self.assertIn("None", outcomes)
            self.assertTrue(any(key.endswith("load") for key in outcomes), outcomes)


if __name__ == "__main__":
    unittest.main()
