"""main()'s native walk under hosts that do ordinary but unusual things: a
fake-filesystem layer that rebinds os.lstat or os.scandir everywhere, a load
that runs main() again, a second thread, Ctrl-C, a cancelling thread, a tool
registered mid-walk, another dictionary watcher, a weak reference's
callback that runs main() while the module searches the library. Each case
runs in a fresh interpreter, against the module and against docs/langs.py
with the real os.walk where the two can be compared, and must give plain
Python's outcome, never a crash. The last class checks that the fast path's table of what the
standard functions look up lists every global that their code names.
"""
import dis
import itertools
import os
import posixpath
import re
import sys
import textwrap
import unittest

import code_fingerprint
import support

# A tree with languages at three depths, a file that is none, and the
# configured language in the top folder, so that the walk goes on after load.
FOLDER_SETUP = """
    import collections, json, os, posix, stat, sys, threading, types
    import support
    target = support.import_model() if MODEL else support.import_langs()
    events = []
    undo = []
    # owner.name = value (or del owner.name) until main() has run, where the
    # owner takes attributes (a built-in type does not on every version).
    MISSING = object()
    def rebind(owner, name, value=MISSING):
        old = vars(owner).get(name, MISSING)
        try:
            if value is MISSING:
                delattr(owner, name)
            else:
                setattr(owner, name, value)
        except TypeError:
            events.append("%s takes no attributes here" % owner.__name__)
            return
        undo.append(lambda: delattr(owner, name) if old is MISSING
                    else setattr(owner, name, old))
    unbind = rebind
    # The type of os.scandir's listing, which posix does not name.
    with os.scandir(".") as listing:
        Listing = type(listing)
    FILES = {}
    for name in ("A", "sub/B", "sub/deeper/C"):
        FILES.update(support.language(name.split("/")[-1], folder="language/" + name[:-1]))
    FILES["language/note.txt"] = "none"
    prepare = lambda: None  # run in the host folder before main()
    """

# The outcome: how main() ended, the catalogue, and for an exception the
# line of main's entry in its traceback.
RUN = """
    import traceback
    with support.host_folder(FILES, {"language": SETTING}):
        prepare()
        try:
            target.main()
            outcome = ["returned", sorted(target.lang_list)]
        except BaseException as error:
            lines = [entry.lineno for entry in traceback.extract_tb(error.__traceback__)
                     if entry.name in ("main", "langs.main")]
            names = getattr(target, "lang_list", None)  # not yet bound when read() fails
            outcome = [type(error).__name__, str(error), names and sorted(names), lines[-1:]]
        for action in reversed(undo):
            action()
    report([outcome, events])
    """

# label: code run before main(), with the setting it names.
HOSTS = {
    "lstat rebound everywhere gives a namespace": """
        real = posix.lstat
        def lstat(path, *args, **keywords):
            events.append("lstat")
            return types.SimpleNamespace(st_mode=real(path, *args, **keywords).st_mode)
        rebind(posix, "lstat", lstat)
        rebind(os, "lstat", lstat)
        """,
    "lstat rebound everywhere gives a named tuple led by another field": """
        real = posix.lstat
        # Read as a status, its first field would say "a link".
        Status = collections.namedtuple("Status", "st_link_mode st_mode")
        def lstat(path, *args, **keywords):
            return Status(stat.S_IFLNK, real(path, *args, **keywords).st_mode)
        rebind(posix, "lstat", lstat)
        rebind(os, "lstat", lstat)
        """,
    "scandir rebound everywhere gives a list": """
        real = posix.scandir
        def scandir(path):
            with real(path) as listing:
                return list(listing)
        rebind(posix, "scandir", scandir)
        rebind(os, "scandir", scandir)
        """,
    "scandir rebound everywhere gives a context manager of its own": """
        real = posix.scandir
        class Listing:
            def __init__(self, path):
                self.path, self.entries = path, real(path)
            def __enter__(self):
                events.append(("enter", self.path))
                return None
            def __exit__(self, *exception):
                events.append(("exit", self.path, exception[0] is None))
                self.entries.close()
            def __iter__(self):
                return self
            def __next__(self):
                return next(self.entries)
        rebind(posix, "scandir", Listing)
        rebind(os, "scandir", Listing)
        """,
    "scandir rebound to another of posix's functions": """
        rebind(os, "scandir", posix.listdir)
        """,
    "sys.monitoring.get_tool rebound to one that raises for the id of a tool": """
        if hasattr(sys, "monitoring"):
            import posixpath
            monitoring = sys.monitoring
            def started(code, offset):
                if code is posixpath.splitext.__code__:
                    events.append("splitext")
            monitoring.use_tool_id(3, "test")
            monitoring.register_callback(3, monitoring.events.PY_START, started)
            monitoring.set_events(3, monitoring.events.PY_START)
            undo.append(lambda: monitoring.free_tool_id(3))
            undo.append(lambda: monitoring.set_events(3, 0))
            real_get_tool = monitoring.get_tool
            def get_tool(tool):
                if tool == 3:
                    raise LookupError(tool)
                return real_get_tool(tool)
            rebind(monitoring, "get_tool", get_tool)
        """,
    "sys without its monitoring": """
        if hasattr(sys, "monitoring"):
            monitoring = sys.monitoring
            del sys.monitoring
            undo.append(lambda: setattr(sys, "monitoring", monitoring))
        """,
    "load runs main() again with scandir wrapped": """
        real_load, real_scandir = target.load, os.scandir
        def load(langfile):
            texts = real_load(langfile)
            if not events:
                events.append("inner")
                os.scandir = lambda path: real_scandir(path)
                try:
                    target.main()
                finally:
                    os.scandir = real_scandir
            return texts
        target.load = load
        """,
}

# The entries' is_dir raising for one folder: an OSError says it is none,
# any other error ends the walk.
IS_DIR_RAISES = """
    class Refused(Exception):
        pass
    real = posix.DirEntry.is_dir
    def is_dir(entry, **keywords):
        if entry.name == "deeper":
            raise %s(entry.name)
        return real(entry, **keywords)
    rebind(posix.DirEntry, "is_dir", is_dir)
    """


def joined(*parts):
    """One setup of several parts, each indented as it is written."""
    return "".join(textwrap.dedent(part) for part in parts)


# A listing that leaves out B's language file.
FILTERED = """
    def filtered(listing):
        while True:
            try:
                entry = next(listing)
            except StopIteration:
                return
            if entry.name != "B.vlang":
                yield entry
    """

# The second call of `method` of the listing's type raises PermissionError,
# before or after the real method runs: for __enter__ and __exit__ that is
# the second folder the walk lists (language/sub), for __next__ the top's
# second item.
SECOND_CALL_RAISES = """
    real = getattr(Listing, %(method)r)
    calls = []
    def second_raises(listing, *arguments):
        calls.append(None)
        if len(calls) == 2 and %(before)r:
            raise PermissionError(%(method)r)
        result = real(listing, *arguments)
        if len(calls) == 2:
            raise PermissionError(%(method)r)
        return result
    rebind(Listing, %(method)r, second_raises)
    """

# label: code run before main() that patches the type of os.scandir's
# listing or of its items: each case gives, on every version, the outcome of
# that version's own os.walk.
PATCHED_TYPES = {
    # the listing's type
    "__enter__ gives a filtered listing": joined(FILTERED, """
        rebind(Listing, "__enter__", filtered)
        """),
    "__enter__ gives a filtered listing, __exit__ swallows an error": joined(FILTERED, """
        def swallow(listing, *exception):
            listing.close()
            events.append(("exit", exception[0] and exception[0].__name__))
            return True
        rebind(Listing, "__enter__", filtered)
        rebind(Listing, "__exit__", swallow)
        """, IS_DIR_RAISES % "LookupError"),
    "__enter__ gives what is not iterable": """
        rebind(Listing, "__enter__", lambda listing: 5)
        """,
    "__exit__ gives what raises OSError when told true or false, after an error": joined("""
        class Refusing:
            def __bool__(self):
                raise PermissionError("bool")
        real_exit = Listing.__exit__
        def exit(listing, *exception):
            real_exit(listing, *exception)
            return Refusing() if exception[0] is not None else None
        rebind(Listing, "__exit__", exit)
        """, IS_DIR_RAISES % "LookupError"),
    "__enter__ taken off": """
        unbind(Listing, "__enter__")
        """,
    "__exit__ taken off": """
        unbind(Listing, "__exit__")
        """,
    "__exit__ taken off, __aenter__ and __aexit__ there": """
        rebind(Listing, "__aenter__", lambda listing: listing)
        rebind(Listing, "__aexit__", lambda listing, *exception: None)
        unbind(Listing, "__exit__")
        """,
    "__enter__ taken off, __aenter__ and __aexit__ there": """
        rebind(Listing, "__aenter__", lambda listing: listing)
        rebind(Listing, "__aexit__", lambda listing, *exception: None)
        unbind(Listing, "__enter__")
        """,
    "__enter__ raises OSError": SECOND_CALL_RAISES % {"method": "__enter__", "before": True},
    "__exit__ raises OSError": SECOND_CALL_RAISES % {"method": "__exit__", "before": False},
    "__iter__ gives a filtered listing": joined(FILTERED, """
        rebind(Listing, "__iter__", filtered)
        """),
    "__iter__ gives what is no iterator": """
        rebind(Listing, "__iter__", lambda listing: [])
        """,
    "__next__ skips a language": """
        real_next = Listing.__next__
        def skipping(listing):
            entry = real_next(listing)
            return real_next(listing) if entry.name == "B.vlang" else entry
        rebind(Listing, "__next__", skipping)
        """,
    "__next__ taken off": """
        unbind(Listing, "__next__")
        """,
    "__next__ raises OSError": SECOND_CALL_RAISES % {"method": "__next__", "before": True},
    "__next__ taken off while a folder is read": """
        real_is_dir = posix.DirEntry.is_dir
        def is_dir(entry, **keywords):
            if entry.name == "deeper" and "__next__" in vars(Listing):
                unbind(Listing, "__next__")
            return real_is_dir(entry, **keywords)
        rebind(posix.DirEntry, "is_dir", is_dir)
        """,
    # the items' type
    "the entries' name gives bytes": """
        rebind(posix.DirEntry, "name",
               property(lambda entry: os.fsencode(entry.path).rsplit(b"/")[-1]))
        """,
    "the entries' name raises": """
        def name(entry):
            raise LookupError(entry.path)
        rebind(posix.DirEntry, "name", property(name))
        """,
    "the entries' is_dir replaces itself at its first call": """
        real = posix.DirEntry.is_dir
        def install():
            def is_dir(entry, **keywords):
                # Drops the last reference to this function.
                posix.DirEntry.is_dir = real
                events.append("replaced")
                return real(entry, **keywords)
            rebind(posix.DirEntry, "is_dir", is_dir)
        install()
        """,
    "the entries' name gives a string whose joins give a path-like object": """
        class Where:
            def __init__(self, path):
                self.path = path
            def __fspath__(self):
                return self.path
            def __radd__(self, other):
                return Where(other + self.path)
        class Name(str):
            def __radd__(self, other):
                return Where(other + str(self))
        # Only "sub" is one, so that below it a path-like folder meets a
        # plain name.
        real = posix.DirEntry.name
        def name(entry):
            found = real.__get__(entry)
            return Name(found) if found == "sub" else found
        rebind(posix.DirEntry, "name", property(name))
        """,
    "a later subfolder's name gives bytes": """
        # Up to 3.11 os.walk joins each subfolder's path as it enters it, and
        # walks the first one before it meets the second; from 3.12 on it
        # joins all of them first. The first listed keeps its name.
        FILES.update(support.language("D", folder="language/zzz"))
        SETTING = "B"
        real = posix.DirEntry.name
        first = []
        def name(entry):
            found = real.__get__(entry)
            if found not in ("sub", "zzz"):
                return found
            first[:] = first or [found]
            return found if found == first[0] else os.fsencode(found)
        rebind(posix.DirEntry, "name", property(name))
        """,
    "the entries' is_dir gives what cannot be told true or false": """
        rebind(posix.DirEntry, "is_dir", lambda entry, **keywords: support.Untruthful())
        """,
    "the entries' name raises OSError": """
        def name(entry):
            raise PermissionError(entry.path)
        rebind(posix.DirEntry, "name", property(name))
        """,
    "the entries' is_dir gives what raises OSError when told true or false": """
        class Refusing:
            def __bool__(self):
                raise PermissionError("bool")
        rebind(posix.DirEntry, "is_dir", lambda entry, **keywords: Refusing())
        """,
    "the entries' is_dir gives an empty list": """
        rebind(posix.DirEntry, "is_dir", lambda entry, **keywords: [])
        """,
    # the type of os.lstat's results, which islink reads st_mode of, patched
    # after a first walk has read one and only while main() runs, as the
    # import system reads it too
    "the link check's st_mode says link after a first walk": """
        with support.host_folder(FILES, {"language": "A"}):
            target.main()
        prepare = lambda: rebind(os.stat_result, "st_mode", property(lambda status: stat.S_IFLNK))
        """,
    "the link check's attribute fetch raises after a first walk": """
        with support.host_folder(FILES, {"language": "A"}):
            target.main()
        def fetch(status, name):
            if name == "st_mode":
                raise LookupError(name)
            return object.__getattribute__(status, name)
        prepare = lambda: rebind(os.stat_result, "__getattribute__", fetch)
        """,
}
PATCHED_TYPES.update({"the entries' is_dir raises %s" % kind: IS_DIR_RAISES % kind
                      for kind in ("Refused", "PermissionError")})

# A sys.monitoring tool that sets events, global or local on the functions
# the walk and the split run, and gives its id back: 3.12 and 3.13 keep the
# events in force, and its callback sees every call; 3.14 clears them.
FREED_TOOL = """
    if hasattr(sys, "monitoring"):
        import posixpath
        monitoring = sys.monitoring
        watched = (os.walk.__code__, posixpath.splitext.__code__)
        def started(code, offset):
            if code in watched:
                events.append(code.co_name)
        def set_events(wanted):
            if %r:
                for code in watched:
                    monitoring.set_local_events(3, code, wanted)
            else:
                monitoring.set_events(3, wanted)
        monitoring.use_tool_id(3, "test")
        monitoring.register_callback(3, monitoring.events.PY_START, started)
        set_events(monitoring.events.PY_START)
        monitoring.free_tool_id(3)
        def clear():
            monitoring.use_tool_id(3, "test")
            set_events(0)
            monitoring.register_callback(3, monitoring.events.PY_START, None)
            monitoring.free_tool_id(3)
        undo.append(clear)
    """
HOSTS.update({"a sys.monitoring tool gave its id back with %s events set" % kind:
              FREED_TOOL % (kind == "local") for kind in ("global", "local")})

# A key of the module's namespace that collides with "path" runs its __eq__
# at every lookup of path, as many as plain Python makes; at the third it
# registers a sys.monitoring tool (3.12 on), which must see the split of
# every later file. A lookup compares the key once or twice, as where the
# dictionary placed it makes its probe pass the key once or twice: counted
# once the globals main() binds are there, so that no store moves it.
HOSTS["a key colliding with path, which registers a sys.monitoring tool"] = """
    import posixpath
    monitoring = getattr(sys, "monitoring", None)
    def started(code, offset):
        if code is posixpath.splitext.__code__:
            events.append(code.co_name)
    class Colliding:
        compared = 0
        per_lookup = 1
        def __hash__(self):
            return hash("path")
        def __eq__(self, other):
            Colliding.compared += 1
            if Colliding.compared == 3 * Colliding.per_lookup and monitoring:
                monitoring.use_tool_id(3, "test")
                monitoring.register_callback(3, monitoring.events.PY_START, started)
                monitoring.set_events(3, monitoring.events.PY_START)
            return False
    def clear():
        events.append(["path looked up", Colliding.compared // Colliding.per_lookup])
        if Colliding.compared >= 3 * Colliding.per_lookup and monitoring:
            monitoring.set_events(3, 0)
            monitoring.register_callback(3, monitoring.events.PY_START, None)
            monitoring.free_tool_id(3)
    undo.append(clear)
    namespace = vars(target)
    namespace.setdefault("lang_list", None)
    namespace.setdefault("texts", None)
    del namespace["path"]
    namespace[Colliding()] = None
    namespace["path"] = os.path
    Colliding.compared = 0
    namespace["path"]
    Colliding.per_lookup, Colliding.compared = Colliding.compared, 0
    def prepare():
        for n in range(5):
            open("language/note%d.txt" % n, "w").close()
    """


def outcome(testcase, setups, model, setting="A", **options):
    """[main()'s outcome, the events recorded] in a fresh interpreter that
    runs FOLDER_SETUP, then each of `setups`, then main() on the folder with
    `setting` configured: for the module, or for docs/langs.py (`model`)."""
    code = "MODEL = %r\nSETTING = %r\n" % (model, setting)
    code += "".join(textwrap.dedent(part) for part in (FOLDER_SETUP,) + tuple(setups) + (RUN,))
    return support.child_result(testcase, code, **options)


class LikePlainPython(unittest.TestCase):

    def test_hosts_meet_plain_pythons_outcome(self):
        for label, setup in support.sampled(HOSTS).items():
            with self.subTest(label):
                self.assertEqual(outcome(self, [setup], model=False),
                                 outcome(self, [setup], model=True))

    def test_the_listings_and_items_types_patched_meet_plain_pythons_outcome(self):
        for label, setup in support.sampled(PATCHED_TYPES).items():
            with self.subTest(label):
                self.assertEqual(outcome(self, [setup], model=False),
                                 outcome(self, [setup], model=True))

    def test_a_walk_in_another_thread_meanwhile_leaves_the_walk_intact(self):
        # While this thread lists a subfolder, another wraps os.scandir, so
        # that its search of the library fails, walks and puts it back.
        setup = """
            main_thread = threading.main_thread()
            go, done = threading.Event(), threading.Event()
            def hook(event, arguments):
                if (event == "os.scandir" and arguments[0] == "language/sub"
                        and threading.current_thread() is main_thread and not go.is_set()):
                    go.set()
                    done.wait(60)
            sys.addaudithook(hook)
            real = os.scandir
            def other():
                go.wait(60)
                os.scandir = lambda path: real(path)
                try:
                    target.main()
                    events.append(sorted(target.lang_list))
                finally:
                    os.scandir = real
                    done.set()
            threading.Thread(target=other).start()
            """
        self.assertEqual(outcome(self, [setup], model=False), outcome(self, [setup], model=True))

    def test_racing_threads_leave_each_walk_intact(self):
        # One thread walks on and on; the other wraps os.scandir, walks and
        # puts it back, so that its search of the library fails under the
        # first one's walk. Or it replaces the entries' is_dir while the
        # first one reads a folder, where the type takes attributes.
        cases = {
            "scandir wrapped": """
                racer_walks = True  # and binds lang_list meanwhile
                real = os.scandir
                def other():
                    os.scandir = lambda path: real(path)
                    try:
                        target.main()
                    finally:
                        os.scandir = real
                """,
            "is_dir replaced": """
                racer_walks = False
                real = posix.DirEntry.is_dir
                def other():
                    try:
                        posix.DirEntry.is_dir = lambda entry, **keywords: real(entry, **keywords)
                    except TypeError:
                        events.append(NO_ATTRIBUTES)
                        stop.set()
                """,
        }
        race = """
            for index in range(200):
                FILES.update(support.language("L%d" % index))
            stop = threading.Event()
            passes = []
            def racing():
                try:
                    while not stop.is_set():
                        other()
                        passes.append(None)
                except BaseException as error:
                    events.append("the racer raised %r" % error)
            with support.host_folder(FILES, {"language": "A"}):
                racer = threading.Thread(target=racing)
                racer.start()
                try:
                    for _ in range(support.scaled(300)):
                        target.main()
                        if not racer_walks and len(target.lang_list) != 203:
                            events.append(sorted(target.lang_list))
                finally:
                    stop.set()
                    racer.join()
            if not passes and NO_ATTRIBUTES not in events:
                events.append("the racer made no pass")
            """
        no_attributes = "NO_ATTRIBUTES = 'DirEntry takes no attributes here'\n"
        for label, other in cases.items():
            with self.subTest(label):
                result = outcome(self, [no_attributes, other, race], model=False, timeout=300)
                self.assertEqual((result[0][0], len(result[0][1])), ("returned", 203))
                self.assertIn(result[1], ([], ["DirEntry takes no attributes here"]))


# A tree that takes the native walk tens of milliseconds (fewer folders under
# the sanitizers, where each takes ten times as long), with the configured
# language missing, so that main() ends in the fallback, which drops every
# exception of its own.
LONG_WALK = """
    for top in range(support.scaled(80)):
        for below in range(100):
            FILES["language/%d/%d/none.txt" % (top, below)] = ""
    """

# A walk whose last folder holds thousands of links to folders, which it
# checks after listing it, the last thing it does.
LINKS = """
    def prepare():
        for index in range(support.scaled(20000)):
            os.symlink(".", "language/link%05d" % index)
    """

# start() as the walk begins: once the settings have been read.
START_AT_READ = """
    real_read = target.editors.ConfigEditor.read
    def read(editor):
        settings = real_read(editor)
        start()
        return settings
    target.editors.ConfigEditor.read = read
    """


class Interrupts(unittest.TestCase):
    """A signal or another thread's exception that arrives while main()
    walks leaves main(), as with plain Python."""

    CASES = {
        "SIGINT": """
            import signal
            signal.signal(signal.SIGALRM, signal.default_int_handler)
            def start():
                signal.setitimer(signal.ITIMER_REAL, 0.002)
            """,
        "an exception from another thread": """
            import ctypes, time
            class Cancelled(Exception):
                pass
            # The cancelling thread lives on until main() is done: where
            # the interpreter merges reference counts before it raises the
            # exception (3.13t), the thread's end could free an object whose
            # callback meets the exception first, and it would be lost.
            finished = threading.Event()
            undo.append(finished.set)
            def cancel(thread):
                time.sleep(0.002)
                ctypes.pythonapi.PyThreadState_SetAsyncExc(ctypes.c_ulong(thread),
                                                           ctypes.py_object(Cancelled))
                finished.wait(60)
            def start():
                threading.Thread(target=cancel, args=(threading.get_ident(),)).start()
            """,
    }

    def test_an_interrupt_during_the_walk_leaves_main(self):
        expected = {"SIGINT": "KeyboardInterrupt", "an exception from another thread": "Cancelled"}
        trees = {"many folders": LONG_WALK, "many links": LINKS}
        for (label, setup), (tree, files) in itertools.product(self.CASES.items(), trees.items()):
            for model in (False, True):
                with self.subTest(label, tree=tree, model=model):
                    if label == "SIGINT" and support.DEBUG_BUILD:
                        self.skipTest(support.SIGNALS_ABORT_DEBUG_BUILDS)
                    # A busy machine may hold the process back until the
                    # interrupt falls still inside read() (line 11), before
                    # the walk, or, where a sanitizer shrinks the tree, hold
                    # the interrupting side back until the walk has ended:
                    # such a run tells nothing, and runs again.
                    for _ in range(5):
                        result = outcome(self, [setup, files, START_AT_READ], model=model,
                                         setting="Missing", timeout=120)
                        if result[0][3:] != [[11]] and result[0][0] != "returned":
                            break
                    self.assertEqual(result[0][0], expected[label])
                    if not model:
                        # Raised from the walk, as os.walk would raise it.
                        self.assertEqual(result[0][3], [14])


class RunAgainBySearch(unittest.TestCase):

    def test_main_run_again_while_the_library_is_searched_walks_as_plain_python(self):
        # The host replaces os.lstat, and every namespace and set that held
        # the original lets it go, so that the module holds the last
        # reference and releases it when it searches the library again, at
        # the next main()'s walk; the original's weak reference then runs
        # main() in the middle of that search.
        setup = """
            import gc, weakref
            def prepare():
                target.main()
                def nested(_):
                    target.main()
                    events.append(["nested", sorted(target.lang_list)])
                prepare.watch = weakref.ref(os.lstat, nested)
                for holder in gc.get_referrers(prepare.watch()):
                    if isinstance(holder, dict):
                        for key in [key for key, value in holder.items()
                                    if value is prepare.watch()]:
                            del holder[key]
                    elif isinstance(holder, set):
                        holder.discard(prepare.watch())
                os.lstat = lambda path, *args, **keywords: os.stat(path, follow_symlinks=False)
            """
        if support.FREE_THREADED:
            # There a module's built-in functions are counted lazily and
            # freed only by the collector: the module's release frees
            # nothing, nothing runs in the search, and main() meets plain
            # Python's outcome.
            self.assertEqual(outcome(self, [setup], model=False),
                             outcome(self, [setup], model=True))
            return
        # The nested main() binds its own list before the outer walk
        # begins, and the outer one appends to it by name.
        self.assertEqual(outcome(self, [setup], model=False),
                         [["returned", ["A", "A", "B", "B", "C", "C"]],
                          [["nested", ["A", "B", "C"]]]])


class WatchedFromLoad(unittest.TestCase):
    """A trace function or a sys.monitoring tool set inside load() sees the
    split of every later file."""

    CASES = {
        "a trace function": """
            def tracer(frame, event, arg):
                if event == "call" and frame.f_code is posixpath.splitext.__code__:
                    events.append("splitext")
            def start_watching():
                if sys.gettrace() is None:
                    sys.settrace(tracer)
                    undo.append(lambda: sys.settrace(None))
            """,
        "a sys.monitoring tool": """
            monitoring = sys.monitoring
            def started(code, offset):
                if code is posixpath.splitext.__code__:
                    events.append("splitext")
            def start_watching():
                if monitoring.get_tool(0) is None:
                    monitoring.use_tool_id(0, "test")
                    monitoring.register_callback(0, monitoring.events.PY_START, started)
                    monitoring.set_events(0, monitoring.events.PY_START)
            """,
    }

    def test_a_watcher_set_in_load_sees_every_later_split(self):
        in_load = """
            real_load = target.load
            def load(langfile):
                start_watching()
                return real_load(langfile)
            target.load = load
            """
        for label, setup in self.CASES.items():
            if label == "a sys.monitoring tool" and not hasattr(sys, "monitoring"):
                continue  # sys.monitoring came with 3.12
            with self.subTest(label):
                setups = ["import posixpath", setup, in_load]
                module = outcome(self, setups, model=False)
                self.assertEqual(module, outcome(self, setups, model=True))
                self.assertGreater(len(module[1]), 0)


@unittest.skipUnless(sys.version_info >= (3, 12) and support.has_testcapi(),
                     "dictionary watchers came with 3.12, CPython's test one with _testcapi")
class AnotherWatcher(unittest.TestCase):

    def test_a_lookup_made_during_a_notification_is_not_kept(self):
        # CPython's test watcher formats the new value with str(), which
        # here asks the module for the catalogue while the namespace is
        # about to change.
        result = support.child_result(self, """
            import _testcapi
            import support
            langs = support.import_langs()
            seen = []
            class Catalogue(list):
                def __str__(self):
                    seen.append(list(langs.langlist()))
                    return "catalogue"
            langs.lang_list = ["old"]
            watcher = _testcapi.add_dict_watcher(0)
            _testcapi.watch_dict(watcher, vars(langs))
            new = Catalogue(["new"])
            langs.lang_list = new
            after = langs.langlist()
            _testcapi.unwatch_dict(watcher, vars(langs))
            _testcapi.clear_dict_watcher(watcher)
            report([seen, after is new, list(after)])
            """)
        self.assertEqual(result, [[["old"]], True, ["new"]])

    def test_a_namespace_left_without_a_watcher_goes_uncached(self):
        # Every watcher taken before the import: the module's namespace is
        # not watched, and each lookup must read it anew.
        result = support.child_result(self, """
            import _testcapi
            import support
            taken = []
            while True:
                try:
                    taken.append(_testcapi.add_dict_watcher(0))
                except Exception:
                    break
            langs = support.import_langs()
            seen = []
            for value in (["first"], ["second"], ["third"]):
                langs.lang_list = value
                seen.append(langs.langlist())
                seen.append(langs.langlist())
            for watcher in taken:
                _testcapi.clear_dict_watcher(watcher)
            report([len(taken) > 0, seen])
            """)
        self.assertEqual(result, [True, [["first"]] * 2 + [["second"]] * 2 + [["third"]] * 2])


class AtTheInterpretersEnd(unittest.TestCase):

    def test_the_queries_read_the_namespace_while_the_interpreter_ends(self):
        # A finalizer that runs while the interpreter clears the modules
        # rebinds lang_list and asks for it: each answer is the new list,
        # whether or not the namespace is still watched by then.
        finished = support.run_isolated("""
            import os
            import support
            langs = support.import_langs()
            class Finalizer:
                def __del__(self, namespace=vars(langs), langlist=langs.langlist,
                            langexist=langs.langexist, write=os.write, show=repr):
                    seen = []
                    for value in (["a"], [], ["b"]):
                        namespace["lang_list"] = value
                        seen.append([langlist(), langexist()])
                    write(1, show(seen).encode())
            langs.finalizer = Finalizer()
            # Asked last, so that the cache holds the answer as the end begins.
            langs.lang_list = ["first"]
            langs.langlist(), langs.langexist()
            """)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        self.assertEqual(finished.stderr, "")
        self.assertEqual(finished.stdout, repr([[["a"], True], [[], False], [["b"], True]]))


# ---------------------------------------------------------- the binding table

STDLIB_SOURCE = os.path.join(support.SOURCE_DIR, "src", "fast_path", "stdlib.cpp")

# What the table leaves out on purpose: names the standard functions look up
# only on paths that the walk and the split never take on this platform.
NOT_LOOKED_UP_HERE = {
    # genericpath._splitext compares with altsep's index; posixpath has none
    ("builtins", "max"),
    # posixpath.join calls it only when a part has the wrong type, to raise
    ("genericpath", "_check_arg_types"),
}

def table_bindings():
    """(module, name) of every row of the fast path's binding table."""
    with open(STDLIB_SOURCE, encoding="utf-8") as source:
        text = source.read()
    table = text[text.index("Binding bindings[] = {"):]
    table = table[:table.index("};")]
    # The table's modules are named as the modules themselves are.
    return set(re.findall(r'\{(\w+), "(\w+)", Expect::', table))


def looked_up(function):
    """The (module, name) pairs that `function`'s code looks up: its globals
    (built-ins where its module has no such global) and attributes of the
    modules among them."""
    namespace = function.__globals__
    found = set()
    instructions = list(dis.get_instructions(function))
    for index, instruction in enumerate(instructions):
        if instruction.opname != "LOAD_GLOBAL":
            continue
        name = instruction.argval
        if name not in namespace:
            found.add(("builtins", name))
            continue
        found.add((namespace["__name__"], name))
        value = namespace[name]
        following = instructions[index + 1] if index + 1 < len(instructions) else None
        if (type(value) is type(os) and following is not None
                and following.opname in ("LOAD_ATTR", "LOAD_METHOD")):
            found.add((value.__name__, following.argval))
    return found


def reached_from(*functions):
    """What the functions look up, and the functions they reach do, to the
    end; the lookups of NOT_LOOKED_UP_HERE are found but not followed."""
    found, seen, to_visit = set(), set(), list(functions)
    while to_visit:
        function = to_visit.pop()
        if function.__code__ in seen:
            continue
        seen.add(function.__code__)
        for module, name in looked_up(function):
            found.add((module, name))
            value = getattr(sys.modules[module], name, None)
            if type(value) is type(looked_up) and (module, name) not in NOT_LOOKED_UP_HERE:
                to_visit.append(value)
    return found


class BindingTable(unittest.TestCase):

    def test_the_table_lists_every_global_the_standard_functions_look_up(self):
        used = reached_from(os.walk, posixpath.splitext)
        self.assertEqual(used - table_bindings() - NOT_LOOKED_UP_HERE, set())
        # Each exclusion is a lookup of this version's code.
        self.assertLessEqual(NOT_LOOKED_UP_HERE, used)

    def test_each_global_they_look_up_rebound_before_a_walk_is_honoured(self):
        # Each one rebound, in turn, to an object that does its work where
        # the functions use it, so that only the way taken differs: the
        # search of the library that follows must find it wanting, and find
        # the library standard again once it is put back.
        seen = support.child_result(self, """
            import builtins, os, posixpath, sys, types
            import test_fast_path, test_walk_safety
            def stand_in(value):
                if isinstance(value, type) and issubclass(value, BaseException):
                    return (value,)  # an except clause's catch, as a tuple
                if isinstance(value, type):
                    class Meta(type):
                        def __instancecheck__(cls, instance):
                            return isinstance(instance, value)
                        def __call__(cls, *args):
                            return value(*args)
                    return Meta(value.__name__, (), {})
                if isinstance(value, types.ModuleType):
                    copy = types.ModuleType(value.__name__)
                    vars(copy).update(vars(value))
                    return copy
                if isinstance(value, dict):
                    return dict(value)
                if callable(value):
                    return lambda *args, **keywords: value(*args, **keywords)
                return False  # for a marker that only identity tests use
            used = (test_walk_safety.reached_from(os.walk, posixpath.splitext)
                    - test_walk_safety.NOT_LOOKED_UP_HERE)
            if sys.version_info < (3, 10):
                # Until functions kept the built-ins they were made with,
                # their frames took their module's.
                used |= {(module, "__builtins__") for module in ("os", "posixpath", "genericpath")}
            seen = {}
            with test_fast_path.probe_folder():
                for module, name in sorted(used):
                    owner = sys.modules[module]
                    real = getattr(owner, name)
                    setattr(owner, name, stand_in(real))
                    try:
                        rebound = test_fast_path.probe()
                    finally:
                        setattr(owner, name, real)
                    seen[module + "." + name] = [rebound, test_fast_path.probe()]
            report(seen)
            """)
        native, generic = [False, ["X", "Y"]], [True, ["X", "Y"]]
        for binding, (rebound, restored) in seen.items():
            with self.subTest(binding):
                self.assertEqual([rebound[0], sorted(rebound[1])], generic)
                self.assertEqual([restored[0], sorted(restored[1])], native)


# ------------------------------------------------------------ the checked code

class CheckedCode(unittest.TestCase):

    def test_this_interpreters_functions_are_code_the_native_path_was_checked_against(self):
        listed = code_fingerprint.listed().get(sys.version_info[:2], {})
        self.assertIn(code_fingerprint.fingerprint(), listed, textwrap.dedent("""
            CPython %s (%s): its os.walk, posixpath.splitext and the functions they
            call are not code that the native walk and split were checked against,
            so main() always takes the generic path here. Read this release's os.py,
            posixpath.py and genericpath.py, make src/fast_path/stdlib_versions.h
            and the native walk follow what changed, then add this row to
            checked_code in src/fast_path/stdlib_fingerprints.h (it is what
            `scripts/python X.Y tests/python/code_fingerprint.py` prints):
                %s""") % (sys.version.split()[0], sys.executable, code_fingerprint.row()))

    def test_code_it_was_not_checked_against_takes_the_generic_path(self):
        # Each function made again from its own source, in its own module and
        # file, with only its docstring changed: as a distribution's patched
        # library would be, and standard in every other respect.
        seen = support.child_result(self, """
            import inspect, linecache, os, posixpath
            import test_fast_path
            seen = {}
            with test_fast_path.probe_folder():
                for module, name in ((os, "walk"), (posixpath, "join")):
                    real = getattr(module, name)
                    # From the module's file: 3.11 finds no source for frozen code.
                    lines = linecache.getlines(module.__file__)[real.__code__.co_firstlineno - 1:]
                    source = "".join(inspect.getblock(lines))
                    source = source.replace('\"\"\"', '\"\"\"Patched. ', 1)
                    exec(compile(source, real.__code__.co_filename, "exec"), vars(module))
                    try:
                        patched = test_fast_path.probe()
                    finally:
                        setattr(module, name, real)
                    seen[name] = [patched, test_fast_path.probe()]
            report(seen)
            """)
        native, generic = [False, ["X", "Y"]], [True, ["X", "Y"]]
        for function, (patched, restored) in seen.items():
            with self.subTest(function):
                self.assertEqual([patched[0], sorted(patched[1])], generic)
                self.assertEqual([restored[0], sorted(restored[1])], native)


if __name__ == "__main__":
    unittest.main()
