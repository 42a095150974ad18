"""Shared helpers of the Python suites.

The module under test is the one CTest names in LANGS_MODULE_DIR. Its tests
import it with a stand-in `editors` (standin/editors.py) on the path. Anything
that changes process-wide state of the module (a failed import, a second
interpreter) runs in a fresh interpreter through run_isolated(), or through
child_result() when the test wants a value back from it.

A test that rebinds the module's globals (or names of the built-ins) puts them
back with keep_globals() or rebound(); ABSENT stands for a name that is not
bound at all.

With LANGS_GENERIC_PATH=1 in the environment (CTest's `python.<suite>.generic`
runs), import_langs() rebinds the module's `walk` and `path`, once in each
process, to the stand-ins of generic_bindings(): they give exactly what
os.walk and os.path give, yet are not those objects, so main() takes its
generic path, calling them, where it would otherwise walk and split natively.
Fresh interpreters inherit the variable and apply it when they call
import_langs() in turn; a child that imports the module itself (to look at
what the import binds) is left as it is.
"""
import contextlib
import datetime
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import textwrap
import types

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin")
MODULE_DIR = os.environ.get("LANGS_MODULE_DIR") or os.path.join(HERE, "..", "..", "build")
SOURCE_DIR = os.environ.get("LANGS_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))
ENGLISH = "English (Google Translate)"
# The reference CPython: the suites that run the packaging tools or the
# README's commands, which choose their interpreters themselves, run in its
# build only.
REFERENCE = (3, 8)


def _path_entries():
    return [MODULE_DIR, STANDIN, HERE]


GENERIC_PATH = os.environ.get("LANGS_GENERIC_PATH") == "1"
_generic_path_forced = False


def generic_bindings():
    """{name: stand-in} for the module's `walk` and `path`: the partial calls
    os.walk itself (and adds no frame to a traceback), the namespace holds
    posixpath's own splitext."""
    return {"walk": functools.partial(os.walk),
            "path": types.SimpleNamespace(splitext=os.path.splitext)}


def import_langs():
    """The module, imported in this process with the stand-in settings editor,
    its walk and path rebound to generic_bindings() under GENERIC_PATH."""
    for entry in reversed(_path_entries()):
        if entry not in sys.path:
            sys.path.insert(0, entry)
    global _generic_path_forced
    import langs
    # Once only: later calls (keep_globals() makes them) must leave what a
    # test has bound in place.
    if GENERIC_PATH and not _generic_path_forced:
        _generic_path_forced = True
        bind(langs, generic_bindings())
    return langs


def run_isolated(code, cwd=None, env=None, timeout=120, path=None, launcher=()):
    """Runs `code` in a fresh interpreter; returns the CompletedProcess.

    `path` entries come first on sys.path, before the module and the stand-in;
    `launcher` is a command that starts the interpreter, such as a debugger's.
    """
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(list(path or []) + _path_entries())
    environment.update(env or {})
    command = list(launcher) + [sys.executable, "-c", textwrap.dedent(code)]
    return subprocess.run(command, cwd=cwd, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, timeout=timeout)


# The line on which a child of child_result() reports, and the code put
# before the child's own. Its names are bound at start-up, so a child that
# replaces the import machinery or sys.modules entries can still report; the
# line starts afresh whatever the child printed before it.
_RESULT = "RESULT "
_REPORTING = """\
import json as _report_json
import sys as _report_sys


def report(value):
    _report_sys.stdout.write("\\n%s" + _report_json.dumps(value) + "\\n")
""" % _RESULT


def child_result(testcase, code, **options):
    """Runs `code` in a fresh interpreter, as run_isolated() does with
    `options`, and returns the value that the code passed to report(value),
    which it must call exactly once (the value travels as JSON). A non-zero
    exit status fails `testcase` and shows the child's error output."""
    finished, reports = child_reports(code, **options)
    testcase.assertEqual(finished.returncode, 0, finished.stderr)
    testcase.assertEqual(len(reports), 1,
                         "not one report in:\n" + finished.stdout + finished.stderr)
    return reports[0]


# A name that is not bound: a value of ABSENT in bind() or rebound() removes it.
ABSENT = object()


def _namespace(store):
    return store if isinstance(store, dict) else vars(store)


def bound(store, names):
    """{name: the value of each of `names` in `store`, or ABSENT}; `store` is a
    module or a namespace dict."""
    namespace = _namespace(store)
    return {name: namespace.get(name, ABSENT) for name in names}


def bind(store, bindings):
    """Binds each name of `bindings` in `store` to its value, or removes it."""
    namespace = _namespace(store)
    for name, value in bindings.items():
        if value is ABSENT:
            namespace.pop(name, None)
        else:
            namespace[name] = value


def keep_globals(testcase, *names, store=None):
    """Puts each of `names` in `store` (the module under test by default) back
    as it is now, bound to the same object or not bound, when `testcase` ends.
    Returns a function that does the same at once, for a test that starts
    over."""
    store = import_langs() if store is None else store
    restore = functools.partial(bind, store, bound(store, names))
    testcase.addCleanup(restore)
    return restore


@contextlib.contextmanager
def rebound(store, **bindings):
    """Binds `bindings` in `store` for the block, then puts the names back as
    they were."""
    saved = bound(store, bindings)
    try:
        bind(store, bindings)
        yield
    finally:
        bind(store, saved)


def write_files(root, files):
    """Creates `files` ({relative path: str or bytes}) under root."""
    for relative, content in files.items():
        target = os.path.join(root, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(target, mode, **({} if mode == "wb" else {"encoding": "utf-8"})) as f:
            f.write(content)


@contextlib.contextmanager
def host_folder(files=(), settings=None):
    """A temporary working directory laid out like a host's: `files` (a dict of
    relative paths, usually under "language/") and a configs.json holding
    `settings` when given. The process works in it for the duration."""
    previous = os.getcwd()
    with tempfile.TemporaryDirectory() as root:
        write_files(root, dict(files))
        if settings is not None:
            with open(os.path.join(root, "configs.json"), "w", encoding="utf-8") as f:
                json.dump(settings, f)
        os.chdir(root)
        try:
            yield root
        finally:
            os.chdir(previous)


@contextlib.contextmanager
def folder_chain(parent, depth):
    """A chain of `depth` folders named "d", each in the one before, made in
    the existing folder `parent`; yields the deepest one's path. It is made
    and removed, with the files put in it, one level at a time: os.makedirs
    and shutil.rmtree recurse once a level, past the recursion limit on 3.8
    to 3.11. Give `parent` relative to the current directory and stay there
    until the block ends: then no path these calls take is longer than the
    chain itself, however long the temporary folder's own path is."""
    folders = []
    try:
        for _ in range(depth):
            folder = os.path.join(folders[-1] if folders else parent, "d")
            os.mkdir(folder)
            folders.append(folder)
        yield folder
    finally:
        for folder in reversed(folders):
            for name in os.listdir(folder):  # files only: the next folder is gone
                os.unlink(os.path.join(folder, name))
            os.rmdir(folder)


def language(name, document=None, folder="language"):
    """One entry for host_folder(): the file of language `name`."""
    return {"%s/%s.vlang" % (folder, name): json.dumps(document if document is not None
                                                         else {"name": name})}


def load_file(name, path):
    """The Python file at `path`, run as a new module called `name`; it does
    not enter sys.modules."""
    import importlib.util
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def copy_source_tree(destination):
    """Copies the source tree's files as they are now into `destination`: the
    ones git tracks and the new ones it does not ignore, so that work not yet
    committed is in the copy, and no build. Returns False, copying nothing,
    when the tree is not a git checkout."""
    try:
        listed = subprocess.run(["git", "-C", SOURCE_DIR, "ls-files", "-z", "--cached",
                                 "--others", "--exclude-standard"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    except FileNotFoundError:
        return False
    if listed.returncode != 0:
        return False
    for name in sorted(set(os.fsdecode(name) for name in listed.stdout.split(b"\0") if name)):
        source = os.path.join(SOURCE_DIR, name)
        # A file deleted and not yet committed is still listed.
        if os.path.lexists(source):
            target = os.path.join(destination, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(source, target, follow_symlinks=False)
    return True


# Stand-ins for Debian's package tools, for children that run the scripts as
# root: each call is a line of the log, nothing is installed, every package
# is missing, and a simulated install brings in the packages named and
# upgrades libc6. The first `apt-get update` finds the lists locked when the
# file "locked" is in the folder. debootstrap fails at once.
_FAKE_APT = {
    "apt-get": """#!/bin/sh
echo "apt-get $*" >>"$FAKE_APT/log"
case " $* " in
  *" update "*)
    if [ -e "$FAKE_APT/locked" ]; then
      rm "$FAKE_APT/locked"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
      exit 100
    fi ;;
  *" -s "*)
    for package; do
      case "$package" in
        -*|install) ;;
        *) echo "Inst $package (1.0 Debian:12/stable [amd64])" ;;
      esac
    done
    echo "Inst libc6 [2.36-9] (2.36-9+deb12u4 Debian:12/stable [amd64])" ;;
esac
""",
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "debootstrap": "#!/bin/sh\necho \"debootstrap $*\" >>\"$FAKE_APT/log\"\nexit 1\n",
}


def fake_apt(folder):
    """Writes the stand-ins into `folder`; returns the environment settings
    that put them first on PATH."""
    write_files(folder, _FAKE_APT)
    for name in _FAKE_APT:
        os.chmod(os.path.join(folder, name), 0o755)
    open(os.path.join(folder, "log"), "w").close()
    return {"FAKE_APT": folder, "PATH": folder + os.pathsep + os.environ.get("PATH", "")}


def fake_apt_calls(folder):
    """The calls the stand-ins in `folder` logged, one line each."""
    with open(os.path.join(folder, "log"), encoding="utf-8") as f:
        return f.read().splitlines()


def readme_blocks(kind):
    """The README's fenced blocks of `kind` ("sh", "yaml"), each as its text."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        return re.findall(r"^```%s\n(.*?)^```$" % re.escape(kind), f.read(), re.M | re.S)


def example_editors():
    """examples/editors.py, the example host's settings editor, loaded by path
    under a name of its own: the stand-in `editors` may be in sys.modules."""
    return load_file("example_editors", os.path.join(SOURCE_DIR, "examples", "editors.py"))


class Raising(Exception):
    """The error the suites provoke on purpose."""


class EqualityRaises:
    def __eq__(self, other):
        raise Raising("eq")


class Untruthful:
    def __bool__(self):
        raise Raising("bool")


class EqualityUntruthful:
    def __eq__(self, other):
        return Untruthful()


def module_entries(traceback):
    """The (file, function, line) of the module's own traceback entries, outermost first."""
    entries = []
    while traceback is not None:
        code = traceback.tb_frame.f_code
        if code.co_filename == "langs":
            entries.append((code.co_filename, code.co_name, traceback.tb_lineno))
        traceback = traceback.tb_next
    return entries


# Which printers show the lines that the entries cite. The interpreter's C
# printer looks for the entries' file "langs" along sys.path, where the
# module's folder holds it beside the extension: up to 3.12 the default
# excepthook prints with it. The traceback module asks linecache, which asks
# the module's loader first (the extension's, which has no source): up to
# 3.13.0 linecache then goes no further, and from 3.13 the default
# excepthook prints with the traceback module too. From 3.14, and from a
# later 3.13 patch release (3.13.15 does), linecache drops what the loader
# failed to give after that first lookup, and the next lookup finds the file
# along sys.path and keeps it: the first traceback of a process shows the
# cited lines but the first, every later one all of them. Which linecache
# this is, is asked of it rather than told by the version.
C_PRINTER_EXCEPTHOOK = sys.version_info < (3, 13)


def _linecache_keeps_no_failed_lookup():
    """Whether linecache forgets a loader that gave no source, so that its
    next lookup of that file searches sys.path."""
    import linecache

    class Sourceless:
        @staticmethod
        def get_source(name):
            return None

    probe = "langs-linecache-probe"
    linecache.getlines(probe, {"__name__": "probe", "__loader__": Sourceless})
    kept = probe in linecache.cache
    linecache.cache.pop(probe, None)
    return not kept


LINECACHE_FINDS_SOURCE_AFTER_FIRST_LOOKUP = _linecache_keeps_no_failed_lookup()


# A host that leaves a failure of main() to the default excepthook: in a
# folder whose configured language file is not JSON, on a sys.path that
# holds the module and the stand-in editors.
UNCAUGHT_FAILURE_HOST = {
    "host.py": "import langs\n\nlangs.main()\n",
    "language/X.vlang": "{not json",
    "configs.json": '{"language": "X"}',
}


def cited_lines(printed):
    """[(line, the source line printed below its entry, or None)] for each of
    the module's entries in the printed traceback `printed`."""
    lines = printed.splitlines()
    cited = []
    for at, line in enumerate(lines):
        entry = re.match(r'  File "langs", line (\d+), in ', line)
        if entry:
            below = lines[at + 1] if at + 1 < len(lines) else ""
            shown = below.strip() if below.startswith("    ") else None
            cited.append((int(entry.group(1)), shown))
    return cited


def expected_cited_lines(first_in_process=True, traceback_module=False):
    """cited_lines() of the uncaught failure of UNCAUGHT_FAILURE_HOST, printed
    by the default excepthook or by the traceback module: its two entries,
    with docs/langs.py's lines where the printer shows them."""
    with open(os.path.join(SOURCE_DIR, "docs", "langs.py"), encoding="utf-8") as f:
        source = f.read().splitlines()
    if C_PRINTER_EXCEPTHOOK and not traceback_module:
        shown = (20, 21)
    elif LINECACHE_FINDS_SOURCE_AFTER_FIRST_LOOKUP:
        shown = (21,) if first_in_process else (20, 21)
    else:
        shown = ()
    return [(line, source[line - 1].strip() if line in shown else None) for line in (20, 21)]


# Set when the suites run against the sanitizer build, where every call is many
# times slower: loops then run fewer times.
UNDER_SANITIZER = bool(os.environ.get("LANGS_UNDER_SANITIZER"))
# The interpreter itself built with ThreadSanitizer, whose runtime is then
# in every child too (the AddressSanitizer builds only preload theirs).
THREAD_SANITIZED_INTERPRETER = "--with-thread-sanitizer" in (
    sysconfig.get_config_var("CONFIG_ARGS") or "")


def script_skip_reason():
    """Why a test that runs the project's scripts cannot run here, or None:
    they choose their interpreters themselves, so such tests run in the
    reference CPython's build, and not under the sanitizers, whose runtime
    the shell and the tools would run with."""
    if UNDER_SANITIZER:
        return "the scripts would run with the sanitizer preloaded"
    if sys.version_info[:2] != REFERENCE:
        return ("the scripts choose their interpreters themselves: they run in the reference "
                "CPython %d.%d's build only" % REFERENCE)
    return None

# A debug build of the interpreter (3.11's, in scripts/test) aborts now and
# then, plain Python as well as the module, with "Slot * of type int
# succeeded with an exception set" when a signal's KeyboardInterrupt falls
# inside the interpreter's own C code: tests driven by signals skip there.
DEBUG_BUILD = hasattr(sys, "gettotalrefcount")
SIGNALS_ABORT_DEBUG_BUILDS = "a debug build's own checks can abort on a signal's exception"

# A free-threaded build of the interpreter (3.13 on, configure --disable-gil),
# whether or not the interpreter lock has been turned on again.
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def guarded(work, failures, stop=None):
    """`work` as a thread's target: what it raises is kept in `failures`,
    for the test to report, and sets `stop` when given."""
    def run():
        try:
            work()
        except BaseException as error:   # the test reports it
            failures.append(error)
            if stop is not None:
                stop.set()
    return run


def scaled(count):
    """An iteration count, cut down under the sanitizers."""
    return max(count // 20, 10) if UNDER_SANITIZER else count


# Set (to K) by the test command for its slowest builds, the sanitizers on
# the newest CPython and emulation, where each fresh interpreter costs most:
# the suites' largest tables of cases then run every K-th case, from an
# offset that moves each day, so that K days' runs cover them all.
SAMPLE = int(os.environ.get("LANGS_SAMPLE") or 1)


def sampled(cases):
    """`cases`, a dict of label: case, or the day's sample of them where
    LANGS_SAMPLE is set; a line on stderr names the sample."""
    if SAMPLE <= 1:
        return cases
    offset = datetime.date.today().toordinal() % SAMPLE
    labels = sorted(cases)[offset::SAMPLE]
    sys.stderr.write("sampled %d of %d cases (LANGS_SAMPLE=%d, offset %d)\n"
                     % (len(labels), len(cases), SAMPLE, offset))
    return {label: cases[label] for label in labels}


def built_module():
    """The path of the extension under test, or None when it is not built."""
    import importlib.machinery
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        candidate = os.path.join(MODULE_DIR, "langs" + suffix)
        if os.path.exists(candidate):
            return candidate
    return None


def package_with_module(root):
    """Makes root/pkg, a package holding a copy of the extension under test,
    so that it imports as pkg.langs with `root` on sys.path."""
    write_files(root, {"pkg/__init__.py": ""})
    shutil.copy(built_module(), os.path.join(root, "pkg"))


def has_testcapi():
    """Whether this interpreter has the test C API, with allocation failure
    injection (_testcapi.set_nomemory)."""
    try:
        import _testcapi
    except ImportError:
        return False
    return hasattr(_testcapi, "set_nomemory")


def import_model():
    """docs/langs.py, the module written in plain Python, imported under the
    name langs_model (the name langs is the native module's); it imports the
    stand-in `editors` as the module does."""
    if "langs_model" not in sys.modules:
        import_langs()  # puts the stand-in on the path
        sys.modules["langs_model"] = load_file(
            "langs_model", os.path.join(SOURCE_DIR, "docs", "langs.py"))
    return sys.modules["langs_model"]


def child_reports(code, **options):
    """Runs `code` as child_result() does and returns the CompletedProcess
    and every value that the code passed to report(), without judging them:
    for a caller that runs many children at once, or that looks into a
    child's crash itself."""
    finished = run_isolated(_REPORTING + textwrap.dedent(code), **options)
    reports = [json.loads(line[len(_RESULT):]) for line in finished.stdout.splitlines()
               if line.startswith(_RESULT)]
    return finished, reports
