"""main()'s fast path against its generic path.

While the module's `walk` is the standard os.walk and its `path` the standard
posixpath, nothing those functions look up is rebound and no tool watches the
calls, main() walks and splits file names natively; otherwise it calls them.
Here both ways run on the same generated folder trees and must give the same
result or exception, catalogue, texts, settings writes, files opened and audit
events; the native walk must be taken exactly when its conditions hold, on
each version; and a tree deeper than the recursion limit must be walked to
its end.

The generic path is forced by rebinding `walk` and `path` to the stand-ins of
support.generic_bindings(), which call the standard functions. Every test
binds what it needs itself, so the suite compares both ways whether
LANGS_GENERIC_PATH is set or not.

LANGS_FAST_PATH_SEED sets the seed of the generated trees (default below).
"""
import builtins
import contextlib
import copy
import gc
import genericpath
import json
import os
import posixpath
import random
import shutil
import sys
import types
import unittest

import support
from support import ENGLISH, host_folder, language

langs = support.import_langs()
import editors  # noqa: E402  (the stand-in the module imported)

SEED = int(os.environ.get("LANGS_FAST_PATH_SEED", "20261224"))
TREES = support.scaled(150)

STANDARD = {"walk": os.walk, "path": os.path}
GENERIC = support.generic_bindings()
# Each of the walk and the split done natively or through the calls, compared
# with both done through the calls.
WAYS = {
    "fast": STANDARD,
    "generic walk, native split": {"walk": GENERIC["walk"], "path": os.path},
    "native walk, generic split": {"walk": os.walk, "path": GENERIC["path"]},
}

# ---------------------------------------------------------------- observing

# The audit events of one main() call: the walk's, the listings' and the opens.
# An audit hook cannot be removed, so it records only while a list is pushed,
# and fails only while a failure is set: (event, first argument, exception class).
_recording = []
_failing = []


def _audit(event, args):
    if _recording and (event == "open" or event.startswith("os.")):
        _recording[-1].append((event, args))
    for failing_event, argument, kind in _failing:
        if event == failing_event and args[:1] == (argument,):
            raise kind("%s %s" % (event, argument))


sys.addaudithook(_audit)


def observe(bindings, settings):
    """Everything a host sees of one main() call in the current directory,
    with `bindings` for the module's globals (walk and path, and load where
    the host's own is wanted) and `settings` (a JSON text) in configs.json."""
    with open("configs.json", "w", encoding="utf-8") as f:
        f.write(settings)
    editors.reset()
    support.bind(langs, dict(bindings, randint=random.Random(SEED).randint,
                             lang_list=support.ABSENT, texts=support.ABSENT))
    events = []
    _recording.append(events)
    try:
        outcome = ["returned", langs.main()]
    except Exception as exc:
        outcome = ["raised", type(exc), exc.args, getattr(exc, "filename", None),
                   support.module_entries(exc.__traceback__)]
    finally:
        _recording.pop()
    seen = {"outcome": outcome, "audit events": events,
            "editor calls": copy.deepcopy(editors.calls),
            "settings written": copy.deepcopy(editors.written)}
    for query in ("langlist", "lang", "langexist"):
        try:
            seen[query] = copy.deepcopy(getattr(langs, query)())
        except NameError as exc:
            seen[query] = ["NameError", str(exc)]
    with open("configs.json", encoding="utf-8") as f:
        seen["settings file"] = f.read()
    return seen


@contextlib.contextmanager
def probe_folder():
    """A small host folder: language X at the top, Y in a subfolder,
    and a link to that subfolder."""
    with host_folder(dict(language("X"), **language("Y", folder="language/sub"))) as root:
        os.symlink("sub", "language/link")
        yield root


def listing():
    """The tree in the current directory, for a failure's message."""
    lines = []
    for folder, subfolders, files in os.walk("."):
        for name in sorted(subfolders + files, key=os.fsencode):
            path = os.path.join(folder, name)
            lines.append(repr(path) + (" -> %r" % os.readlink(path) if os.path.islink(path)
                                       else "/" if name in subfolders else ""))
    return "\n".join(lines)


# ---------------------------------------------------------------- generated trees

# Language names: dots inside, leading and trailing, names that are not UTF-8
# (a surrogate escape stands for each byte that does not decode), other
# characters the file system allows.
STEMS = ["Deutsch", ENGLISH, "a.b.c", ".hidden", "..dots", "a.", "with space",
         "Espa\u00f1ol", "\u65e5\u672c\u8a9e", "caf\udce9", "\udcff\udcfe", "tab\there",
         "x.vlang"]
# Names of files that are not languages: the extension in another case, before
# another one, or the whole name.
OTHERS = ["x.VLANG", "y.Vlang", ".vlang", "..vlang", "x.vlang.bak", "readme.txt", "noext",
          "dot."]
FOLDERS = ["sub", "d.vlang", ".hid", "\u00fcber", "two words", "caf\udce9", "x"]


class TreeBuilder:
    """Lays out a random host folder in the current directory."""

    def __init__(self, rng):
        self.rng = rng
        self.stems = []         # of every language file made for the walk
        self.top_stems = set()  # of those in its top folder
        self.folders = []       # every real folder made for the walk, the top first
        self.locked = []        # folders whose permissions were taken away

    def write(self, path, stem):
        rng = self.rng
        if rng.random() < 0.85:
            content = json.dumps({"language": stem, "n": rng.randint(0, 99)})
        else:
            content = rng.choice(["{not json", "", b"\xff\xfe\"x\""])
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))

    def folder(self, path, depth):
        rng = self.rng
        os.mkdir(path)
        self.folders.append(path)
        for _ in range(rng.randint(0, 5)):
            if rng.random() < 0.7:
                stem = rng.choice(STEMS)
                self.stems.append(stem)
                if depth == 0:
                    self.top_stems.add(stem)
                self.write(os.path.join(path, stem + ".vlang"), stem)
            else:
                self.write(os.path.join(path, rng.choice(OTHERS)), "other")
        if rng.random() < 0.05:
            for number in range(200):
                if number % 10:
                    self.write(os.path.join(path, "f%03d.txt" % number), "other")
                else:
                    self.write(os.path.join(path, "L%03d.vlang" % number), "L%03d" % number)
            self.stems.append("L100")
        for name in rng.sample(FOLDERS, rng.randint(0, 3) if depth < 3 else 0):
            self.folder(os.path.join(path, name), depth + 1)

    def link(self, where):
        """A symbolic link in folder `where`: to a folder (listed, never
        entered), to a file, to nothing, or one of two that point at each other."""
        rng = self.rng
        kind = rng.choice(["folder", "outside folder", "ancestor", "file", "outside file",
                           "broken", "loop"])
        targets = {
            "folder": ("to a folder", os.path.abspath(rng.choice(self.folders))),
            "outside folder": ("outside.vlang", os.path.abspath("outside")),
            "ancestor": ("up", ".."),
            "file": ("file link.vlang", os.path.abspath("outside/Outside.vlang")),
            "outside file": ("%s.vlang" % ENGLISH, "../" * where.count("/") +
                             "../outside/Outside.vlang"),
            "broken": ("broken.vlang", "nowhere"),
            "loop": ("loop a.vlang", "loop b.vlang"),
        }
        name, target = targets[kind]
        path = os.path.join(where, name)
        if os.path.lexists(path):
            return
        os.symlink(target, path)
        if kind == "loop" and not os.path.lexists(os.path.join(where, "loop b.vlang")):
            os.symlink(name, os.path.join(where, "loop b.vlang"))
        if name.endswith(".vlang") and kind not in ("outside folder", "folder"):
            self.stems.append(name[:-len(".vlang")])
            if where == self.folders[0]:
                self.top_stems.add(name[:-len(".vlang")])

    def build(self):
        """Makes the tree; returns the settings file's text."""
        rng = self.rng
        # Reached only through links: the walk lists them, entering none.
        os.makedirs("outside/inner")
        self.write("outside/Outside.vlang", "Outside")
        self.write("outside/inner/Inner.vlang", "Inner")
        top = rng.choices(["tree", "linked tree", "absent", "empty", "file"],
                          [12, 1.5, 1, 1, 0.5])[0]
        if top in ("tree", "linked tree"):
            self.folder("language" if top == "tree" else "real language", 0)
            if top == "linked tree":
                os.symlink("real language", "language")
            for _ in range(rng.randint(0, 4)):
                self.link(rng.choice(self.folders))
            if rng.random() < 0.15 and len(self.folders) > 1:
                # Unreadable, unless the tests run as root: skipped silently.
                locked = rng.choice(self.folders[1:])
                os.chmod(locked, 0)
                self.locked.append(locked)
        elif top == "empty":
            os.mkdir("language")
        elif top == "file":
            self.write("language", "not a folder")
        below = [stem for stem in self.stems if stem not in self.top_stems]
        choices = {
            "found": self.stems, "only in a subfolder": below,
            "behind a link to a folder": ["Outside", "Inner"], "missing": ["Klingon"],
            "English": [ENGLISH], "no key": None}
        kind = rng.choices(list(choices), [5, 2, 0.5, 3, 1, 0.3])[0]
        settings = {"theme": "dark"}
        if choices[kind] is not None:
            # A tree without languages, or without any below the top, configures a missing one.
            settings["language"] = rng.choice(choices[kind] or ["Klingon"])
        return json.dumps(settings)

    def unlock(self):
        for locked in self.locked:
            os.chmod(locked, 0o755)


class SameResults(unittest.TestCase):
    """Both ways give the same observations on the same trees."""

    # One observation at a time is compared, so its whole difference is shown.
    maxDiff = None

    def setUp(self):
        support.keep_globals(self, "walk", "path", "load", "randint", "lang_list", "texts")

    def assertSame(self, seen, reference, way, describe):
        for key, expected in reference.items():
            if seen[key] != expected:
                self.assertEqual(seen[key], expected, "%s: %s not as on the generic path, "
                                 "on\n%s" % (way, key, describe()))

    def assertSameEveryWay(self, run, describe):
        """run(bindings) observes one main() call with `bindings`; every way
        must see what the generic path sees."""
        reference = run(GENERIC)
        for way, bindings in WAYS.items():
            self.assertSame(run(bindings), reference, way, describe)

    def test_generated_trees(self):
        for index in range(TREES):
            rng = random.Random("%d %d" % (SEED, index))
            with self.subTest(tree=index, seed=SEED), host_folder():
                builder = TreeBuilder(rng)
                try:
                    settings = builder.build()
                    self.assertSameEveryWay(lambda bindings: observe(bindings, settings),
                                            listing)
                finally:
                    builder.unlock()

    def test_failing_audit_hooks_fail_alike(self):
        # An OSError where a folder is listed drops the folder; any other error,
        # or one elsewhere, ends main().
        cases = [
            ("os.walk", "language", RuntimeError),
            ("os.scandir", "language", RuntimeError),
            ("os.scandir", "language", PermissionError),
            ("os.scandir", "language/sub", LookupError),
            ("os.scandir", "language/sub", FileNotFoundError),
            ("open", "language/sub/Y.vlang", OSError),
        ]
        settings = json.dumps({"language": "Y"})
        with probe_folder():
            for failing in cases:
                with self.subTest(failing=failing):
                    _failing.append(failing)
                    try:
                        self.assertSameEveryWay(lambda bindings: observe(bindings, settings),
                                                listing)
                    finally:
                        _failing.remove(failing)

    def test_a_tree_changed_by_the_host_mid_walk(self):
        # The host's load of X runs while the walk is in the top folder, which
        # it has listed already, and changes what comes after.
        files = dict(language("X"), **language("A", folder="language/a"),
                     **language("B", folder="language/b"),
                     **language("C", folder="language/c/deeper"))

        def relink(folder, target):
            shutil.rmtree(folder)
            os.symlink(target, folder)

        changes = {
            "a folder removed": lambda: shutil.rmtree("language/b"),
            "a folder replaced by a link": lambda: relink("language/a", "c"),
            "a language added below": lambda: support.write_files(
                ".", language("New", folder="language/c")),
            "a folder added to the top": lambda: support.write_files(
                ".", language("Late", folder="language/late")),
        }
        settings = json.dumps({"language": "X"})
        for label, change in changes.items():
            def run(bindings):
                def load(langfile):
                    change()
                    return json.load(langfile)
                with host_folder(files):
                    return observe(dict(bindings, load=load), settings)
            with self.subTest(label):
                self.assertSameEveryWay(run, lambda: label)

    def test_names_from_a_host_walk_split_alike(self):
        # Names that no folder lists: separators and dots anywhere.
        pieces = [".", "..", "vlang", ".vlang", ".VLANG", "/", "a", "b c", "\udcff", "\u00e9"]
        rng = random.Random(SEED)
        names = ["".join(rng.choice(pieces) for _ in range(rng.randint(0, 6)))
                 + rng.choice(["", ".vlang"]) for _ in range(support.scaled(400))]

        def walk(top):
            return [(top, [], names)]

        settings = json.dumps({"language": rng.choice(names)})
        with host_folder():
            reference = observe({"walk": walk, "path": GENERIC["path"]}, settings)
            self.assertSame(observe({"walk": walk, "path": os.path}, settings), reference,
                            "the native split", lambda: repr(names))


# ---------------------------------------------------------------- when the fast path is taken

# The generator that the standard os.walk runs: 3.9 to 3.11 hand the walk to
# os._walk, the others are generators themselves.
WALK_CODE = (os._walk if (3, 9) <= sys.version_info < (3, 12) else os.walk).__code__


def live_walks():
    return sum(1 for found in gc.get_objects()
               if type(found) is types.GeneratorType and found.gi_code is WALK_CODE
               and found.gi_frame is not None)


def probe(at_load=lambda: None):
    """Runs main() in a probe_folder(), configured for X, with a load that
    first calls at_load(). Returns whether the standard walk's generator was
    running when load ran (None when it never ran), and the catalogue."""
    during = []

    def load(langfile):
        during.append(live_walks())
        at_load()
        return json.load(langfile)

    with open("configs.json", "w", encoding="utf-8") as f:
        json.dump({"language": "X"}, f)
    langs.load = load
    before = live_walks()
    langs.main()
    return (during[0] > before if during else None), langs.langlist()


# The ids that sys.monitoring (3.12 on) hands to tools.
TOOLS = range(6)


def calls_watched():
    monitoring = getattr(sys, "monitoring", None)
    return bool(sys.gettrace() or sys.getprofile() or
                (monitoring and any(monitoring.get_tool(tool) is not None for tool in TOOLS)))


@contextlib.contextmanager
def recorded(owner, name):
    """owner.name replaced for the block by a wrapper that records the
    arguments of each call; yields the list of them."""
    real = getattr(owner, name)
    calls = []

    def recording(*args, **kwargs):
        calls.append(args)
        return real(*args, **kwargs)

    with support.rebound(owner, **{name: recording}):
        yield calls


@contextlib.contextmanager
def recorded_path():
    """The module's path rebound to a namespace with a recorded splitext."""
    namespace = types.SimpleNamespace(splitext=os.path.splitext)
    with recorded(namespace, "splitext") as calls, support.rebound(langs, path=namespace):
        yield calls


@contextlib.contextmanager
def attribute(owner, name, value):
    """owner.<name> set to `value` for the block: attributes such as a
    function's __code__ or a module's __class__, which no namespace holds."""
    saved = getattr(owner, name)
    setattr(owner, name, value)
    try:
        yield
    finally:
        setattr(owner, name, saved)


def replaced_walk(top, topdown=True, onerror=None, followlinks=False):
    yield top, [], ["Replaced.vlang"]


def replaced_inner_walk(top, topdown, onerror, followlinks):
    yield top, [], ["Replaced.vlang"]


@contextlib.contextmanager
def copied(function, recorded_global, *owners):
    """`function` rebound in each of `owners`, under its name, to a copy with
    its code and defaults whose globals hold a recording `recorded_global`;
    yields the calls."""
    real = function.__globals__[recorded_global]
    calls = []

    def recording(*args):
        calls.append(args)
        return real(*args)

    globals_ = dict(function.__globals__, **{recorded_global: recording})
    copy = types.FunctionType(function.__code__, globals_, function.__name__,
                              function.__defaults__, function.__closure__)
    with contextlib.ExitStack() as stack:
        for owner in owners:
            stack.enter_context(support.rebound(owner, **{function.__name__: copy}))
        yield calls


def copied_walk_generator():
    """The standard walk's generator copied with a recording os.scandir,
    where os.walk and the module's walk find it."""
    function = getattr(os, WALK_CODE.co_name)
    return copied(function, "scandir", os, *([langs] if function is os.walk else []))


def always_a_link(path):
    return True


@contextlib.contextmanager
def watching(install):
    """A trace or profile function, set with install(), that records the code
    of every frame started or resumed, for the block; yields the codes."""
    codes = []

    def watcher(frame, event, arg):
        if event == "call":
            codes.append(frame.f_code)

    install(watcher)
    try:
        yield codes
    finally:
        install(None)


@contextlib.contextmanager
def monitoring_tool(tool, events=0):
    """sys.monitoring tool `tool` registered for the block, with `events`
    (PY_START and PY_RESUME, or none) recorded; yields the codes seen."""
    monitoring = sys.monitoring
    codes = []
    watched = (monitoring.events.PY_START, monitoring.events.PY_RESUME)
    monitoring.use_tool_id(tool, "langs tests")
    try:
        for event in watched:
            monitoring.register_callback(tool, event, lambda code, offset: codes.append(code))
        monitoring.set_events(tool, events)
        yield codes
    finally:
        monitoring.set_events(tool, 0)
        for event in watched:
            monitoring.register_callback(tool, event, None)
        monitoring.free_tool_id(tool)


class Engagement(unittest.TestCase):
    """The native walk runs with everything standard, and the generic path
    whenever one condition fails, until it holds again."""

    def setUp(self):
        if calls_watched():
            self.skipTest("a tracer, profiler or monitoring tool watches this run, which "
                          "keeps the native walk off")
        support.keep_globals(self, "walk", "path", "load", "lang_list", "texts")
        support.bind(langs, STANDARD)
        folder = probe_folder()
        folder.__enter__()
        self.addCleanup(folder.__exit__, None, None, None)

    def assertNative(self):
        generic, names = probe()
        self.assertIs(generic, False, "the standard walk ran")
        self.assertEqual(sorted(names), ["X", "Y"])

    def test_everything_standard_walks_natively(self):
        self.assertNative()
        self.assertNative()

    def test_each_rebinding_is_honoured(self):
        audits = sys.version_info >= (3, 9)
        cases = [
            # label, the rebinding, whether the walk goes through os.walk too,
            # a call the rebound function must see (an argument that is no
            # string, truth value or None by its type's name), if any
            ("the module's walk", lambda: recorded(langs, "walk"), True, ("language",)),
            ("the module's path", recorded_path, False, ("X.vlang",)),
            ("os.scandir", lambda: recorded(os, "scandir"), True, ("language",)),
            ("os.lstat", lambda: recorded(os, "lstat"), True, ("language/link",)),
            ("os.fspath", lambda: recorded(os, "fspath"), True, ("language",)),
            ("posixpath.islink", lambda: recorded(posixpath, "islink"), True,
             ("language/link",)),
            ("posixpath.splitext", lambda: recorded(posixpath, "splitext"), True,
             ("X.vlang",)),
            ("genericpath._splitext", lambda: recorded(genericpath, "_splitext"), True,
             ("X.vlang", "/", None, ".")),
            # 3.8's walk raises no audit event, so it looks no audit up.
            ("os.walk's generator copied with other globals", copied_walk_generator, True,
             ("language",)),
            # The copy shares os.walk's defaults.
            ("the module's walk, a copy of os.walk with other globals",
             lambda: copied(os.walk, "fspath", langs), True, ("language",)),
            ("sys.audit", lambda: recorded(sys, "audit"), audits,
             ("os.walk", "language", True, None, False) if audits else None),
        ]
        if sys.version_info < (3, 14):
            # From 3.14 on the walk reads a listing with a for loop.
            cases.append(("builtins.next", lambda: recorded(builtins, "next"), True,
                          ("ScandirIterator",)))
        for label, rebinding, walks_generically, call in cases:
            with self.subTest(label):
                with rebinding() as calls:
                    generic, names = probe()
                self.assertIs(generic, walks_generically)
                shown = [tuple(argument if argument is None or isinstance(argument, (str, bool))
                               else type(argument).__name__ for argument in arguments)
                         for arguments in calls]
                if call is None:
                    self.assertEqual(shown, [])
                else:
                    self.assertIn(call, shown)
                self.assertEqual(sorted(names), ["X", "Y"])
                self.assertNative()

    def test_changed_defaults_of_os_walk_are_honoured(self):
        # Links followed: the linked folder is entered, its language found twice.
        with attribute(os.walk, "__defaults__", os.walk.__defaults__[:2] + (True,)):
            generic, names = probe()
        self.assertIs(generic, True)
        self.assertEqual(sorted(names), ["X", "Y", "Y"])
        self.assertNative()

    def test_defaults_changed_before_the_library_is_searched_again_are_honoured(self):
        # A walk that finds os.scandir rebound has the next one search the
        # library again, with the defaults as they are by then.
        cases = [
            ((False, None, False), ["X", "Y"]),      # bottom up
            ((True, always_a_link, False), ["X", "Y"]),  # errors handed to a function
            ((True, None, True), ["X", "Y", "Y"]),   # links followed
            ((True, None), TypeError),               # topdown left without a default
        ]
        for defaults, expected in cases:
            with self.subTest(defaults=defaults):
                with recorded(os, "scandir"):
                    probe()
                with attribute(os.walk, "__defaults__", defaults):
                    if expected is TypeError:
                        self.assertRaises(TypeError, probe)
                        continue
                    generic, names = probe()
                self.assertIs(generic, True)
                self.assertEqual(sorted(names), expected)
        self.assertNative()

    def test_changed_code_of_os_walk_is_honoured(self):
        with attribute(os.walk, "__code__", replaced_walk.__code__):
            _, names = probe()
        self.assertEqual(names, ["Replaced"])
        self.assertNative()

    def test_changed_code_of_what_os_walk_calls_is_honoured(self):
        # islink always true: no subfolder is entered; the walk's recursion
        # (3.9 to 3.11) replaced by one that yields a made-up folder.
        cases = [("islink", posixpath.islink, always_a_link.__code__, ["X"])]
        if hasattr(os, "_walk"):
            cases.append(("os._walk", os._walk, replaced_inner_walk.__code__, ["Replaced"]))
        for label, function, code, expected in cases:
            with self.subTest(label):
                with attribute(function, "__code__", code):
                    _, names = probe()
                self.assertEqual(names, expected)
                self.assertNative()

    def test_a_module_given_another_class_is_honoured(self):
        # posixpath.islink read through a class that answers for it.
        class Answering(types.ModuleType):
            def __getattribute__(self, name):
                if name == "islink":
                    return always_a_link
                return super().__getattribute__(name)

        with attribute(posixpath, "__class__", Answering):
            generic, names = probe()
        self.assertIs(generic, True)
        self.assertEqual(names, ["X"])
        self.assertNative()

    def test_a_key_of_another_kind_in_a_namespace_is_honoured_while_it_is_there(self):
        # Its hash collides with a name the split looks up, so every lookup
        # of that name runs its __eq__, which the native split would skip.
        class Colliding:
            def __hash__(self):
                return hash("_splitext")

            def __eq__(self, other):
                return NotImplemented

        for namespace in (vars(genericpath), vars(os)):
            with self.subTest(namespace["__name__"]):
                namespace[Colliding()] = "odd key"
                try:
                    generic, names = probe()
                finally:
                    for key in [key for key in namespace if isinstance(key, Colliding)]:
                        del namespace[key]
                self.assertIs(generic, True)
                self.assertEqual(sorted(names), ["X", "Y"])
                self.assertNative()

    def test_the_walk_turns_native_again_once_the_library_is_standard_again(self):
        # In a fresh interpreter, whose first walk finds os.scandir wrapped.
        seen = support.child_result(self, """
            import json, os
            import support
            import test_fast_path
            langs = support.import_langs()
            real = os.scandir
            os.scandir = lambda path: real(path)
            running = []
            def load(langfile):
                running.append(test_fast_path.live_walks())
                return json.load(langfile)
            langs.load = load
            with support.host_folder(support.language("X"), {"language": "X"}):
                langs.main()
                os.scandir = real
                langs.main()
            report(running)
            """)
        self.assertEqual(seen, [1, 0])

    def test_trace_and_profile_functions_see_the_calls(self):
        cases = [("trace function", sys.settrace), ("profile function", sys.setprofile)]
        for label, install in cases:
            with self.subTest(label):
                with watching(install) as codes:
                    generic, names = probe()
                self.assertIs(generic, True)
                self.assertIn(WALK_CODE, codes)
                self.assertIn(posixpath.splitext.__code__, codes)
                self.assertEqual(sorted(names), ["X", "Y"])
                self.assertNative()

    @unittest.skipUnless(hasattr(sys, "monitoring"), "sys.monitoring came with 3.12")
    def test_a_registered_monitoring_tool_sees_the_calls(self):
        for tool in TOOLS:
            with self.subTest(tool=tool):
                # Registered, watching no event yet: it may start at any call.
                with monitoring_tool(tool):
                    generic, _ = probe()
                self.assertIs(generic, True)
                self.assertNative()
        events = sys.monitoring.events
        with monitoring_tool(0, events.PY_START | events.PY_RESUME) as codes:
            generic, _ = probe()
        self.assertIs(generic, True)
        self.assertIn(WALK_CODE, codes)
        self.assertIn(posixpath.splitext.__code__, codes)
        self.assertNative()

    def mid_walk(self, change, restore):
        """{way: what change() returned, once main() has run} for the native
        and the generic walk, where the host's load calls change() while the
        walk is still in the top folder; restore() undoes the change."""
        results = {}
        for way, bindings in (("native", STANDARD), ("generic", GENERIC)):
            support.bind(langs, bindings)
            seen = []
            try:
                probe(lambda: seen.append(change()))
            finally:
                restore()
            results[way] = seen[0]
        return results

    # Not so yet: the native walk checks its conditions once, when it starts,
    # where os.walk looks scandir up again for every folder it lists, and a
    # tracer set meanwhile sees os.walk's frames resumed.
    @unittest.expectedFailure
    def test_a_scandir_rebound_mid_walk_lists_the_folders_after(self):
        with contextlib.ExitStack() as stack:
            results = self.mid_walk(lambda: stack.enter_context(recorded(os, "scandir")),
                                    stack.close)
        self.assertEqual(results["native"], results["generic"])

    @unittest.expectedFailure
    def test_a_trace_function_set_mid_walk_sees_the_walk(self):
        with contextlib.ExitStack() as stack:
            results = self.mid_walk(lambda: stack.enter_context(watching(sys.settrace)),
                                    stack.close)
        self.assertEqual([WALK_CODE in codes for codes in results.values()], [True, True])


# ---------------------------------------------------------------- deep trees

class DeepTree(unittest.TestCase):

    def setUp(self):
        support.keep_globals(self, "walk", "path", "randint", "lang_list", "texts")

    def test_a_tree_deeper_than_the_recursion_limit_is_walked_to_its_end(self):
        depth = sys.getrecursionlimit() + 50
        settings = json.dumps({"language": "Deep"})
        with host_folder():
            os.mkdir("language")
            with support.folder_chain("language", depth) as bottom:
                with open(os.path.join(bottom, "Deep.vlang"), "w", encoding="utf-8") as f:
                    json.dump({"depth": depth}, f)
                fast = observe(STANDARD, settings)
                self.assertEqual(fast["outcome"], ["returned", None])
                self.assertEqual((fast["langlist"], fast["lang"]), (["Deep"], {"depth": depth}))
                generic = observe(GENERIC, settings)
                if sys.version_info < (3, 12):
                    # os.walk recurses, a generator a level, and gives up:
                    # the one way in which the paths may differ. Given room,
                    # it gets as far as the native walk.
                    self.assertIs(generic["outcome"][1], RecursionError)
                    limit = sys.getrecursionlimit()
                    sys.setrecursionlimit(2 * depth)
                    try:
                        generic = observe(GENERIC, settings)
                    finally:
                        sys.setrecursionlimit(limit)
                self.assertEqual(generic, fast)


# ---------------------------------------------------------------- the suites' generic mode

class GenericMode(unittest.TestCase):
    """LANGS_GENERIC_PATH=1 makes support.import_langs() force the generic
    path in the process, and in the fresh interpreters the suites start."""

    def test_the_variable_decides_the_path_of_import_langs(self):
        code = """
            import os
            import test_fast_path
            langs = test_fast_path.langs
            generic, names = test_fast_path.probe()
            report([generic, langs.walk is os.walk, langs.path is os.path, sorted(names)])
            """
        for value, expected in (("1", [True, False, False]), ("", [False, True, True])):
            with self.subTest(LANGS_GENERIC_PATH=value), probe_folder() as root:
                seen = support.child_result(self, code, cwd=root,
                                            env={"LANGS_GENERIC_PATH": value})
                self.assertEqual(seen, expected + [["X", "Y"]])


if __name__ == "__main__":
    unittest.main()
