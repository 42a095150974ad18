"""Threads at once: some run main(), some the queries, and others rebind
what main() calls and what the queries read (walk, path, load, lang_list,
texts), as a host may from any thread at any moment. On a free-threaded
interpreter with the GIL off they truly run together.

Every result must be one that some main() or the host bound: langlist() a
list that holds only installed names, lang() a loaded document or the
host's, langexist() a bool; main() returns None. A function rebound by one
thread is used by the next main() that another thread starts after it.

Each case stops after a few seconds of wall time or a fixed number of
iterations, whichever comes first, and every thread is joined with a
timeout; nothing here asserts on time.
"""
import json
import os
import posixpath
import queue
import sys
import threading
import time
import types
import unittest
import weakref

import support
from support import ENGLISH, host_folder, scaled

langs = support.import_langs()

SECONDS = 1.0
JOIN_TIMEOUT = 60
NAMES = ["T%02d" % i for i in range(40)] + [ENGLISH]
FOLDERS = ("language", "language/more", "language/more/deeper")
FILES = {"%s/%s.vlang" % (FOLDERS[i % len(FOLDERS)], name): json.dumps({"name": name})
         for i, name in enumerate(NAMES)}
FILES["language/notes.txt"] = "not a language"
WANTED = ["T07", "T33", ENGLISH]


class Counted:
    """`function` wrapped so that its calls are counted, by any thread."""

    def __init__(self, function):
        self.function = function
        self.calls = 0
        self.lock = threading.Lock()

    def count(self):
        with self.lock:
            self.calls += 1

    def __call__(self, *args):
        self.count()
        return self.function(*args)


# Each returns what the host binds under its name, made afresh, and what
# counts its use (None where main() only reads it).
def rebound_walk():
    counter = Counted(None)

    def walk(top):
        counter.count()
        yield from os.walk(top)
    return walk, counter


def rebound_path():
    split = Counted(posixpath.splitext)
    return types.SimpleNamespace(splitext=split), split


def rebound_load():
    load = Counted(json.load)
    return load, load


# The host's own lists and documents: installed names only, as the host of
# these tests would bind; kept alive so that identity tells them apart.
HOST_LISTS = [[NAMES[0]], [NAMES[1], NAMES[2]], []]
HOST_TEXTS = [{"name": "bound by the host"}, {"name": "bound again"}]


def rebound_lang_list():
    return HOST_LISTS[int(time.monotonic() * 1000) % len(HOST_LISTS)], None


def rebound_texts():
    return HOST_TEXTS[int(time.monotonic() * 1000) % len(HOST_TEXTS)], None


REBINDINGS = {
    "walk": rebound_walk,
    "path": rebound_path,
    "load": rebound_load,
    "lang_list": rebound_lang_list,
    "texts": rebound_texts,
}

# One case per row: the names that rebinding threads rebind, one thread each.
CASES = {
    "nothing rebound": (),
    "walk rebound": ("walk",),
    "path rebound": ("path",),
    "load rebound": ("load",),
    "lang_list rebound": ("lang_list",),
    "texts rebound": ("texts",),
    "everything rebound at once": tuple(REBINDINGS),
}


def editor_module():
    """A module-like `editors` whose settings name an installed language,
    another one at each read."""
    picks = iter(range(10 ** 9))
    lock = threading.Lock()

    class ConfigEditor:
        def __init__(self, path):
            pass

        def read(self):
            with lock:
                pick = next(picks)
            return {"language": WANTED[pick % len(WANTED)]}

        def write(self, configs):
            pass
    return types.SimpleNamespace(ConfigEditor=ConfigEditor)


class Threads(unittest.TestCase):

    def setUp(self):
        support.keep_globals(self, "editors", "load", "walk", "path", "randint", "lang_list",
                             "texts")
        self.own = {name: getattr(langs, name) for name in ("walk", "path", "load")}
        langs.editors = editor_module()
        # Where the lock is held, it changes hands as often as it can.
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-5)
        self.addCleanup(sys.setswitchinterval, interval)

    def check_names(self, names):
        self.assertIs(type(names), list)
        for name in list(names):
            self.assertIn(name, NAMES)

    def check_texts(self, texts):
        if any(texts is document for document in HOST_TEXTS):
            return
        self.assertIs(type(texts), dict)
        self.assertIn(texts.get("name"), NAMES)

    def race(self, rebound):
        """Two threads running main(), three the queries, one per name in
        `rebound` rebinding it, and one that, after each rebinding of a
        function, starts a main() and sees it used. Returns the failures met
        and the count of main()s checked."""
        failures = []
        limit = time.monotonic() + SECONDS
        stop = threading.Event()
        handed = queue.Queue()
        checked = [0]

        def running():
            return not stop.is_set() and time.monotonic() < limit

        def main_worker():
            for _ in range(scaled(2000)):
                if not running():
                    return
                self.assertIsNone(langs.main())

        def query_worker():
            for _ in range(scaled(200000)):
                if not running():
                    return
                self.check_names(langs.langlist())
                self.assertIn(langs.langexist(), (True, False))
                self.check_texts(langs.lang())

        def rebinder(name):
            def work():
                for _ in range(scaled(2000)):
                    if not running():
                        return
                    value, counter = REBINDINGS[name]()
                    setattr(langs, name, value)
                    if counter is not None:
                        # Held until the checker has run main() with it.
                        done = threading.Event()
                        handed.put((name, counter, done))
                        while not done.wait(0.05):
                            if not running():
                                return
                        setattr(langs, name, self.own[name])
            return work

        def checker():
            while running():
                try:
                    name, counter, done = handed.get(timeout=0.05)
                except queue.Empty:
                    continue
                try:
                    before = counter.calls
                    self.assertIsNone(langs.main())
                    self.assertGreater(counter.calls, before, "%s rebound, not used" % name)
                    checked[0] += 1
                finally:
                    done.set()

        works = ([main_worker] * 2 + [query_worker] * 3 + [checker] +
                 [rebinder(name) for name in rebound])
        workers = [threading.Thread(target=support.guarded(work, failures, stop))
                   for work in works]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(JOIN_TIMEOUT)
        stop.set()
        self.assertFalse([worker for worker in workers if worker.is_alive()],
                         "threads still running")
        return failures, checked[0]

    def test_main_queries_and_rebinding_at_once(self):
        with host_folder(FILES, {}):
            for label, rebound in CASES.items():
                with self.subTest(label):
                    self.assertIsNone(langs.main())
                    failures, checked = self.race(rebound)
                    self.assertEqual(failures, [])
                    if any(name in ("walk", "path", "load") for name in rebound):
                        self.assertGreater(checked, 0)
                    for name, value in self.own.items():
                        setattr(langs, name, value)
                    # Afterwards one run alone lists every name once.
                    self.assertIsNone(langs.main())
                    self.assertEqual(sorted(langs.langlist()), sorted(NAMES))
                    self.check_texts(langs.lang())


class Names(list):
    """A catalogue a weak reference can follow."""


class Texts(dict):
    """A document a weak reference can follow."""


class ThreadsEnd(unittest.TestCase):
    """What a thread's queries keep of the host's objects goes with the
    thread: a host that starts many threads pins nothing of theirs."""

    def setUp(self):
        support.keep_globals(self, "lang_list", "texts")

    def test_ended_threads_hold_nothing_of_the_host(self):
        names, texts = Names([ENGLISH]), Texts(name=ENGLISH)
        followed = [weakref.ref(names), weakref.ref(texts)]
        langs.lang_list, langs.texts = names, texts

        def queries():
            for _ in range(3):
                self.assertIs(langs.langlist(), followed[0]())
                self.assertIs(langs.lang(), followed[1]())
                self.assertIs(langs.langexist(), True)
        failures = []
        workers = [threading.Thread(target=support.guarded(queries, failures))
                   for _ in range(16)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(JOIN_TIMEOUT)
        self.assertFalse([worker for worker in workers if worker.is_alive()],
                         "threads still running")
        self.assertEqual(failures, [])
        del names, texts
        langs.lang_list, langs.texts = [], {}
        self.assertEqual(langs.langlist(), [])
        self.assertEqual(langs.lang(), {})
        self.assertEqual([ref() for ref in followed], [None, None])


if __name__ == "__main__":
    unittest.main()
