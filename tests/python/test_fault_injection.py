"""Allocation failure at every step of every operation.

Each operation runs in a fresh interpreter with the Nth allocation failing
(_testcapi.set_nomemory(N, N + 1)), and again with it and the next two
failing (N, N + 3), for every N up to the operation's allocation count: the
smallest N from which on the operation runs as it does without failures,
measured by bisection in the same fresh interpreters. The runs go in
parallel, on as many workers as there are processors. After each run:

- an operation that failed raised an exception of its own, never a
  SystemError for an exception lost or left pending;
- one that succeeded left the state a run without failures leaves;
- no half-made module is in sys.modules, and sys.exc_info() is clear;
- the operation retried without failures succeeds: the import runs the
  whole initialisation again and gives a working module, main() gives the
  list and texts, a query its value or its NameError.

The imports run with the standard library's random imported already, as os
and json are: loading it would add some four thousand allocations, all of
them the interpreter's own code, where the interpreter itself fails (3.8
raises SystemErrors from the initialisation of math, _sha512 and _random and
deadlocks on an import lock; 3.15 segfaults; the same sweep with
docs/langs.py as the module fails at the same steps). What the module does
when a module it imports fails to load, it does for the host's `editors`,
which every import here loads, at every N.
"""
import concurrent.futures
import os
import py_compile
import shutil
import subprocess
import tempfile
import unittest

import child_sources
import interpreter_faults
import support

# The operations, by the state their process sets up before the failures
# start: each row names the kind of operation (its checks are the child's
# check_<kind>) and its settings for the child.
OPERATIONS = {
    "import langs": ("import", {"name": "langs"}),
    "import pkg.langs": ("import", {"name": "pkg.langs"}),
    "main, the configured language": ("main", {"language": "Deutsch"}),
    "main, the fallback": ("main", {"language": "Klingon"}),
    "langexist, bound": ("query", {"query": "langexist", "bound": True}),
    "langexist, unbound": ("query", {"query": "langexist", "bound": False}),
    "lang, bound": ("query", {"query": "lang", "bound": True}),
    "lang, unbound": ("query", {"query": "lang", "bound": False}),
    "langlist, bound": ("query", {"query": "langlist", "bound": True}),
    "langlist, unbound": ("query", {"query": "langlist", "bound": False}),
}

# Runs of each N: the Nth allocation fails, then also the next two.
WIDTHS = (1, 3)

# The measuring runs fail every allocation from N on for this long: past
# the end of any operation, yet bounded, as the interpreter retries some
# allocations in a loop until one succeeds.
MEASURING_WIDTH = 10 ** 6
# A start that no run reaches, for a run without failures.
NEVER = 2 ** 31 - 1
# A child runs for a fraction of a second; one that runs for this long hangs.
TIMEOUT = 30

# The host's settings editor: the settings stay in memory, as the runs share
# one folder.
EDITORS = """\
class ConfigEditor:
    stored = {"language": "Deutsch"}

    def __init__(self, path):
        pass

    def read(self):
        return dict(ConfigEditor.stored)

    def write(self, configs):
        ConfigEditor.stored = configs
"""

CHILD = """
import functools
import gc
import sys

KIND, SETTINGS, START, STOP, ENGLISH = %r, %r, %d, %d, %r
LANGUAGES = ["Deutsch", ENGLISH]
DOCUMENTS = {"Deutsch": {"greeting": "Hallo"}, ENGLISH: {"greeting": "Hello"}}
MODULE_NAMES = ("langs", SETTINGS.get("name", "langs"))


def called(call):
    try:
        return call(), None
    except BaseException as exc:
        return None, exc


def chain(exc):
    seen = []
    while exc is not None and not any(exc is e for e in seen):
        seen.append(exc)
        exc = exc.__cause__ or exc.__context__
    return seen


def described(exc):
    return "%%s: %%s" %% (type(exc).__name__, exc)


def settings():
    return sys.modules["editors"].ConfigEditor


def modules_problems():
    \"\"\"What is wrong with the module's entries in sys.modules: each is the
    whole module, the same under both names.\"\"\"
    entries = [sys.modules[name] for name in MODULE_NAMES if name in sys.modules]
    names = ("main", "langexist", "lang", "langlist", "walk", "path", "load", "randint",
             "editors", "__test__")
    missing = [name for name in names for entry in entries[:1] if name not in vars(entry)]
    problems = ["the module in sys.modules lacks " + ", ".join(missing)] if missing else []
    if any(entry is not entries[0] for entry in entries):
        problems.append("sys.modules holds two modules")
    return problems


def main_problems(langs, result, complete):
    \"\"\"What is wrong with the state main() left, when it returned `result`;
    `complete` when that must be the state of a run without failures.\"\"\"
    problems = [] if result is None else ["main returned %%r" %% (result,)]
    configured = SETTINGS.get("language", "Deutsch")
    chosen = configured if configured in DOCUMENTS else ENGLISH
    texts = vars(langs).get("texts")
    stored = settings().stored["language"]
    if langs.lang_list != LANGUAGES:
        problems.append("lang_list is %%r" %% (langs.lang_list,))
    # The fallback drops its failures: it may have stored the choice and
    # loaded the texts, or not.
    partly = () if complete or chosen == configured else (None, configured)
    if texts != DOCUMENTS[chosen] and texts not in partly:
        problems.append("texts is %%r" %% (texts,))
    if stored != chosen and stored not in partly:
        problems.append("the settings name %%r" %% (stored,))
    return problems


def retried_main(langs):
    problems = main_problems(langs, langs.main(), True)
    if langs.langexist() is not True or langs.lang() is not langs.texts \\
            or langs.langlist() is not langs.lang_list:
        problems.append("the queries disagree with main()")
    return ["retried main(): " + problem for problem in problems]


def set_up_import():
    import random  # noqa: F401
    if SETTINGS["name"].startswith("pkg."):
        import pkg  # noqa: F401
    return functools.partial(__import__, SETTINGS["name"])


def check_import(result, caught):
    # An import that fails after the module body ran (in the import system's
    # last steps) leaves the whole module in sys.modules.
    problems = [] if caught is not None or "langs" in sys.modules else ["langs is not imported"]
    differences = problems + ([described(caught)] if caught is not None else [])
    __import__(SETTINGS["name"])
    problems += ["retried import: " + problem for problem in modules_problems()]
    if not problems:
        problems += retried_main(sys.modules["langs"])
    return problems, differences


def set_up_main():
    import langs
    settings().stored = {"language": SETTINGS["language"]}
    return langs.main


def check_main(result, caught):
    import langs
    problems = [] if caught is not None else main_problems(langs, result, False)
    differences = [described(caught)] if caught is not None else main_problems(langs, result, True)
    return problems + retried_main(langs), differences


def set_up_query():
    import langs
    if SETTINGS["bound"]:
        langs.main()
    return getattr(langs, SETTINGS["query"])


def query_outcome(langs, result, caught):
    \"\"\"What the query gave: whether it returned the expected object, or the
    exception with the module's own traceback entries.\"\"\"
    if caught is None:
        expected = {"langexist": True, "lang": vars(langs).get("texts"),
                    "langlist": vars(langs).get("lang_list")}[SETTINGS["query"]]
        return "returned the %%s" %% ("expected value" if result is expected else "wrong value")
    # Imported here, with the failures over: the suites' helpers import
    # modules of their own, which must not change the state the runs start in.
    import support
    entries = ["%%s:%%d" %% entry[1:] for entry in support.module_entries(caught.__traceback__)]
    return "%%s %%s" %% (described(caught), entries)


def query_outcomes():
    \"\"\"The query's outcome without failures, and the others that failures
    may give besides a MemoryError.\"\"\"
    query = SETTINGS["query"]
    if SETTINGS["bound"]:
        return "returned the expected value", ()
    name = "texts" if query == "lang" else "lang_list"
    entry = "'langs.%%s:%%d'" %% (query, {"langexist": 36, "lang": 42, "langlist": 45}[query])
    clean = "NameError: name '%%s' is not defined [%%s]" %% (name, entry)
    # Where making its message fails, the interpreter's PyErr_Format raises
    # the bare exception; where making the entry fails, the exception stands
    # without it.
    return clean, (clean.replace(entry, ""), "NameError:  [%%s]" %% entry, "NameError:  []")


def check_query(result, caught):
    import langs
    outcome = query_outcome(langs, result, caught)
    clean, others = query_outcomes()
    problems = []
    if outcome != clean and outcome not in others and not isinstance(caught, MemoryError):
        problems.append("the query " + outcome)
    retried = query_outcome(langs, *called(getattr(langs, SETTINGS["query"])))
    if retried != clean:
        problems.append("the retried query " + retried)
    return problems, [] if outcome == clean else [outcome]


call = globals()["set_up_" + KIND]()
result, caught = attempt(call, START, STOP)
del call
gc.collect()
problems = ["raised " + described(exc) for exc in chain(caught) if isinstance(exc, SystemError)]
if sys.exc_info()[0] is not None:
    problems.append("sys.exc_info() holds " + described(sys.exc_info()[1]))
problems += modules_problems()
checked, differences = globals()["check_" + KIND](result, caught)
report({"problems": problems + checked, "differences": differences,
        "outcome": "returned" if caught is None else described(caught)})
"""


def run(kind, settings, start, stop, folder, launcher=()):
    """One fresh interpreter's run of the operation with allocations
    start + 1 to stop failing: its report, or the crash instead, and the
    CompletedProcess."""
    try:
        finished, reports = support.child_reports(
            child_sources.FAILING_ALLOCATIONS
            + CHILD % (kind, settings, start, stop, support.ENGLISH),
            cwd=folder, timeout=TIMEOUT, env={"PYTHONHASHSEED": "0"}, launcher=launcher)
    except subprocess.TimeoutExpired:
        return {"problems": ["hung for %d s" % TIMEOUT], "differences": ["hung"],
                "outcome": "hung"}, None
    if finished.returncode != 0 or len(reports) != 1:
        return {"problems": ["exited with status %d: %s" % (finished.returncode,
                                                           finished.stderr[-2000:])],
                "differences": ["crashed"], "outcome": "crashed"}, finished
    return reports[0], finished


def allocation_count(kind, settings, folder):
    """The smallest N from which on the operation runs as without failures:
    doubling, then bisection."""
    def undisturbed(start):
        return not run(kind, settings, start, start + MEASURING_WIDTH, folder)[0]["differences"]

    high = 16
    while not undisturbed(high):
        if high > MEASURING_WIDTH:
            seen = run(kind, settings, NEVER, 0, folder)[0]
            raise AssertionError("%s %r, without failures: %s"
                                 % (kind, settings, seen["differences"] + seen["problems"]))
        high *= 2
    low = -1
    while high - low > 1:
        middle = (low + high) // 2
        if undisturbed(middle):
            high = middle
        else:
            low = middle
    return high


def interpreter_fault(run_of, folder):
    """The known fault of this interpreter (interpreter_faults) that one of
    the failed allocations of `run_of` (an operation's label, start and
    stop) runs into, seen in gdb; None when there is none."""
    label, start, stop = run_of
    _, finished = run(*OPERATIONS[label], start, stop, folder,
                      launcher=interpreter_faults.gdb_launcher(folder))
    return interpreter_faults.met(finished.stdout)


@unittest.skipIf(support.UNDER_SANITIZER, "too slow under the sanitizers")
@unittest.skipUnless(os.environ.get("LANGS_FAULT_INJECTION") == "1",
                     "LANGS_FAULT_INJECTION is off in this build: scripts/test turns it on for "
                     "the 3.8 build and the newest CPython's (cmake -DLANGS_FAULT_INJECTION=ON)")
@unittest.skipUnless(support.has_testcapi(), "this interpreter has no _testcapi")
@unittest.skipIf(interpreter_faults.NO_GDB, interpreter_faults.NO_GDB)
class AllocationFailure(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        support.write_files(cls.folder, {"language/README.txt": "-", "editors.py": EDITORS})
        support.write_files(cls.folder, support.language("Deutsch", {"greeting": "Hallo"}))
        support.write_files(cls.folder, support.language(
            support.ENGLISH, {"greeting": "Hello"}, folder="language/extra"))
        support.package_with_module(cls.folder)
        # Compiled, as a host's own modules usually are.
        py_compile.compile(os.path.join(cls.folder, "editors.py"), doraise=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_every_operation_survives_allocation_failure_at_every_step(self):
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            counts = dict(zip(OPERATIONS, pool.map(
                lambda row: allocation_count(*row, self.folder), OPERATIONS.values())))
            # Up to the count itself, where nothing the operation needs fails: a
            # query that allocates nothing still runs once.
            runs = [(label, start, start + width) for label in OPERATIONS
                    for start in range(counts[label] + 1) for width in WIDTHS]
            reports = pool.map(lambda run_of: run(*OPERATIONS[run_of[0]], *run_of[1:],
                                                  self.folder)[0], runs)
            wrong = [(run_of, seen) for run_of, seen in zip(runs, reports) if seen["problems"]]
            faults = (pool.map(lambda entry: interpreter_fault(entry[0], self.folder), wrong)
                      if interpreter_faults.KNOWN else [None] * len(wrong))
            found = {label: [] for label in OPERATIONS}
            for ((label, start, stop), seen), fault in zip(wrong, faults):
                if not fault:
                    found[label] += ["set_nomemory(%d, %d), %s: %s" % (
                        start, stop, seen["outcome"], problem) for problem in seen["problems"]]
        for label, problems in found.items():
            with self.subTest(label, allocations=counts[label]):
                self.assertEqual(problems[:10], [])


if __name__ == "__main__":
    unittest.main()
