"""Benchmark of `langs` against the same catalogue in pure Python and against
the least the same work can cost.

Contestants, each timed in this one process with their repeats interleaved
(one sample of each in turn, the order rotating every round), so that a slow
moment of the machine hits all of them alike; ratios are taken within a round
and their median is reported:

  fast     the native module `langs` as hosts use it: `walk` and `path` are
           the standard os.walk and posixpath, so main() walks and splits
           natively, reading each folder through the standard os.scandir
  generic  the same module with `walk` rebound to `lambda top: os.walk(top)`
           and `path` to a namespace holding os.path.splitext: equivalents it
           does not recognise, so main() calls them as a Python module would
  python   docs/langs.py, the plain-Python catalogue
  floor    for a query, gc.isenabled(): a built-in function that answers with
           next to no work; for main(), bench/native_floor.cpp, the same
           catalogue made with opendir/readdir and no interpreter object but
           the result, followed by the same open and load of the chosen file

The native floor is a limit the module does not reach by design: it reads
folders only through the interpreter's standard library, never with a
directory call of its own, and os.scandir makes a DirEntry object and its
strings for every entry and releases and takes back the interpreter lock
around every readdir. The rows "os.scandir floor" (the native floor with its
listing done by os.scandir, and nothing else) show how much of the distance
that accounts for.

The depth rows time main() on chains of nested folders, as the cost per
level. A walk that names each folder by its path from the top, as os.walk
does and the native floor with it, has the kernel resolve every component of
that path at every level, so that its cost per level grows with the depth;
the native floor by descriptor opens each folder from its parent instead,
and shows the same walk without that.

On a free-threaded interpreter with the GIL off, the thread rows call each
query from 1, 2 and 4 threads at once and give the total throughput as a
multiple of one thread's: in a host's loop, and as bare calls, whose loop
takes no reference to the function.

Run it through bench/run, which builds the release module and the native
floor first. Targets are printed beside the figures; the benchmark never
fails on them.
"""
import argparse
import collections
import gc
import itertools
import json
import os
import py_compile
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import sysconfig
import textwrap
import threading
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
# The plain-Python catalogue, imported as langs_model beside the native langs.
MODEL = os.path.join(REPO, "docs", "langs.py")
ENGLISH = "English (Google Translate)"
SIZES = (10, 100, 1000, 10000)
# The sizes at which main() has targets against pure Python, and the one at
# which it has a target against the native floor.
PYTHON_TARGET_SIZES = (100, 10000)
FLOOR_TARGET_SIZE = 10000
# The sizes at which main() has a target against the os.scandir floor.
SCANDIR_TARGET_SIZES = (10, 100, 10000)
# The languages of the host whose whole process is measured.
PROCESS_LANGUAGES = 10
# Chains of nested folders below language/; a path must stay shorter than the
# system's limit of 4096 bytes, which "d/" per level allows to about 2040.
DEPTHS = (10, 100, 1000, 2000)
# One file in LANGUAGE_SHARE of a host's folder is a language file.
LANGUAGE_SHARE = 50
LANGUAGE_BYTES = 2048
# The subfolders of a host's language/ folder, "" for the folder itself.
SUBFOLDERS = ("", "extra", "fonts", "images", "images/flags")
# The other files among the languages, with dots of every kind.
OTHER_FILES = ("icon-%05d.png", "notes-%05d.txt", "font-%05d.ttf", "readme.%05d.md",
               "archive-%05d.tar.gz", ".cache-%05d", "old-%05d.vlang.bak", "LICENSE-%05d")
# The files of each level of a chain: one language and two others.
LEVEL_FILES = ("L%04d.vlang", "notes-%04d.txt", "icon-%04d.png")

clock = time.perf_counter_ns


# ---- set-up -----------------------------------------------------------------

def language_document(name, size):
    """A JSON document of about `size` bytes: a flat table of texts."""
    document = {"name": name}
    index = 0
    while len(json.dumps(document)) < size - 40:
        document["text_%03d" % index] = "Text number %d of %s" % (index, name)
        index += 1
    return json.dumps(document)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_folder(root, count):
    """A host folder with `count` language files of 1 KB under language/:
    one of them English (Google Translate), the others L00000, L00001, ...
    It returns the name of the language that a matching run configures."""
    folder = os.path.join(root, "language")
    os.makedirs(folder)
    names = ["L%05d" % i for i in range(count - 1)] + [ENGLISH]
    for name in names:
        write(os.path.join(folder, name + ".vlang"), language_document(name, 1024))
    return names[len(names) // 2] if count > 1 else ENGLISH


def make_host_folder(root, count):
    """A host folder as hosts have them: `count` files in language/ and its
    subfolders, about one in LANGUAGE_SHARE a language file of LANGUAGE_BYTES
    (English (Google Translate) at the top, L00000, L00001, ... at the top and
    in extra/), the others small files of other kinds spread over every
    folder. Returns the language that a matching run configures and the
    number of languages."""
    folder = os.path.join(root, "language")
    for subfolder in SUBFOLDERS:
        os.makedirs(os.path.join(folder, subfolder), exist_ok=True)
    languages = max(1, round(count / LANGUAGE_SHARE))
    names = ["L%05d" % i for i in range(languages - 1)] + [ENGLISH]
    for index, name in enumerate(names):
        subfolder = "extra" if index % 2 and name != ENGLISH else ""
        write(os.path.join(folder, subfolder, name + ".vlang"),
              language_document(name, LANGUAGE_BYTES))
    for index in range(count - languages):
        pattern = OTHER_FILES[index % len(OTHER_FILES)]
        subfolder = SUBFOLDERS[index % len(SUBFOLDERS)]
        write(os.path.join(folder, subfolder, pattern % index), "content of file %d\n" % index)
    return names[(len(names) - 1) // 2], languages


def chain_levels(depth):
    """The folders of a chain `depth` deep, from the top, as relative paths."""
    return [os.path.join("language", *["d"] * level) for level in range(depth + 1)]


def make_chain(root, depth):
    """language/ and a chain of `depth` folders below it, language/d/d/...,
    every level holding LEVEL_FILES; English (Google Translate), the language
    a run configures, at the top. Made with relative paths, which stay within
    the system's limit where the absolute ones of the deepest would not."""
    previous = os.getcwd()
    os.makedirs(root)
    os.chdir(root)
    try:
        for level, folder in enumerate(chain_levels(depth)):
            os.mkdir(folder)
            for pattern in LEVEL_FILES:
                write(os.path.join(folder, pattern % level), "{}")
        write(os.path.join("language", ENGLISH + ".vlang"),
              language_document(ENGLISH, LANGUAGE_BYTES))
    finally:
        os.chdir(previous)


def remove_chain(root, depth):
    """Removes what make_chain made, deepest first: shutil.rmtree recurses
    once per level, beyond the recursion limit of a deep chain."""
    previous = os.getcwd()
    os.chdir(root)
    try:
        for folder in reversed(chain_levels(depth)):
            for name in os.listdir(folder):
                if name != "d":
                    os.remove(os.path.join(folder, name))
            os.rmdir(folder)
    finally:
        os.chdir(previous)
    os.rmdir(root)


def import_contestants(module_dir):
    for entry in (module_dir, HERE):  # HERE ends up first
        sys.path.insert(0, entry)
    import editors
    if os.path.dirname(os.path.abspath(editors.__file__)) != HERE:
        raise SystemExit("bench: imported the wrong editors module: %s" % editors.__file__)
    import langs
    try:
        import native_floor
    except ImportError:  # a module folder that bench/run did not build
        native_floor = None
    if not os.path.exists(MODEL):
        return editors, langs, None, native_floor
    import importlib.util
    found = importlib.util.spec_from_file_location("langs_model", MODEL)
    langs_model = importlib.util.module_from_spec(found)
    found.loader.exec_module(langs_model)
    return editors, langs, langs_model, native_floor


# ---- timing -----------------------------------------------------------------

def interleaved(contestants, rounds, counts):
    """Times each contestant `rounds` times, one sample of each in turn.

    `contestants` maps a name to a function taking a count and returning the
    nanoseconds that many repetitions took; `counts` maps each name to the
    repetitions of one sample. Returns {name: [ns per repetition of each
    round]}, the rounds aligned across contestants.
    """
    names = list(contestants)
    samples = {name: [] for name in names}
    for name in names:  # warm-up: caches, lazy imports, the page cache
        contestants[name](max(1, counts[name] // 10))
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        for turn in range(rounds):
            order = names[turn % len(names):] + names[:turn % len(names)]
            for name in order:
                gc.collect()
                samples[name].append(contestants[name](counts[name]) / counts[name])
    finally:
        if was_enabled:
            gc.enable()
    return samples


def median_ratio(samples, top, bottom):
    return statistics.median(a / b for a, b in zip(samples[top], samples[bottom]))


def call_loop(function):
    """A timer for `count` calls of `function` in a tight loop."""
    def timed(count):
        loop = itertools.repeat(None, count)
        start = clock()
        for _ in loop:
            function()
        return clock() - start
    return timed


def empty_loop(count):
    loop = itertools.repeat(None, count)
    start = clock()
    for _ in loop:
        pass
    return clock() - start


def calibrate(timed, sample_ns):
    """How many repetitions make one sample last about `sample_ns`."""
    count = 1
    while True:
        spent = timed(count)
        if spent >= sample_ns / 4 or count >= 1 << 24:
            return max(1, int(count * sample_ns / max(spent, 1)))
        count *= 4


def in_folder(folder, timed):
    """`timed`, run with `folder` as the current directory."""
    def run(count):
        os.chdir(folder)
        return timed(count)
    return run


# Equivalents of the standard walk and path that the module does not take
# for them, so that main() takes its generic path: both, as either alone
# leaves the other's fast path in place.
GENERIC_BINDINGS = {"walk": lambda top: os.walk(top),
                    "path": types.SimpleNamespace(splitext=os.path.splitext)}


def generic(langs, timed):
    """`timed`, run with GENERIC_BINDINGS bound on the module."""
    def run(count):
        saved = {name: vars(langs)[name] for name in GENERIC_BINDINGS}
        vars(langs).update(GENERIC_BINDINGS)
        try:
            return timed(count)
        finally:
            vars(langs).update(saved)
    return run


def calibrated(contestants, sample_ns):
    """Each contestant's repetitions for samples of about `sample_ns`."""
    return {name: calibrate(timed, sample_ns) for name, timed in contestants.items()}


# ---- the measurements ---------------------------------------------------------

class Report:
    def __init__(self):
        self.rows = []   # (what, figure, reference name, reference, ratio, target, met)
        self.notes = []  # printed under the table
        self.data = {}

    def row(self, what, figure, reference_name="", reference="", ratio="", limit=None,
            value=None):
        """A line of the table; with a limit, a target that `value` meets at
        or below it."""
        if limit is None:
            self.rows.append((what, figure, reference_name, reference, ratio, "-", ""))
            return
        self.rows.append((what, figure, reference_name, reference, ratio, "<=%.2f" % limit,
                          "yes" if value <= limit else "NO"))

    def ratio_row(self, what, unit, figure, reference_name, reference, ratio, limit=None):
        self.row(what, fmt(figure, unit), reference_name, fmt(reference, unit), "%.3f" % ratio,
                 limit, ratio)

    def target_row(self, what, figure, target, met):
        """A target that is no ratio."""
        self.rows.append((what, figure, "", "", "", target, "yes" if met else "NO"))


def fmt(value, unit):
    if unit == "ns":
        return "%.1f ns" % value
    if value >= 1e6:
        return "%.2f ms" % (value / 1e6)
    return "%.1f us" % (value / 1e3)


QUERIES = ("lang", "langlist", "langexist")
# The calls of each query that callgrind counts.
COUNTED_CALLS = 50_000


def query_instructions(module_dir, workdir):
    """{query: instructions per call} and the same for the own-type call
    floor, each counted in a fresh process that runs main() once and then
    COUNTED_CALLS calls in a loop, less a process whose loop calls nothing;
    None where valgrind is missing."""
    folder = os.path.join(workdir, "counted-calls")
    wanted = make_folder(folder, 10)
    program = textwrap.dedent("""
        import itertools, sys
        sys.path[:0] = [%r, %r]
        import editors, langs, native_floor
        editors.settings = {"language": %r}
        langs.main()
        call = %s
        for _ in itertools.repeat(None, %d):
            %s
        """)
    environment = dict(os.environ)

    def counted(callable_text, body):
        code = program % (module_dir, HERE, wanted, callable_text, COUNTED_CALLS, body)
        return instructions([sys.executable, "-c", code], environment, folder)

    # Once uncounted: the first run may write the editors' byte code.
    subprocess.run([sys.executable, "-c", program % (module_dir, HERE, wanted, "None", 0,
                                                      "pass")],
                   env=environment, cwd=folder, check=True)
    empty = counted("None", "pass")
    if empty is None:
        return None
    per_call = {name: (counted("langs." + name, "call()") - empty) / COUNTED_CALLS
                for name in QUERIES}
    per_call["own type"] = (counted("native_floor.constant", "call()") - empty) / COUNTED_CALLS
    return per_call


def bench_calls(report, langs, model, floor, module_dir, rounds, sample_ns, workdir):
    """The queries, per call, with the cost of the loop itself subtracted:
    timed against gc.isenabled(), pure Python and the own-type call floor,
    and counted against that floor by callgrind where valgrind is present."""
    results = {}
    counts = query_instructions(module_dir, workdir) if floor is not None else None
    for name, python_limit in (("lang", 0.6), ("langlist", 0.6), ("langexist", 0.7)):
        contestants = {"module": call_loop(getattr(langs, name)),
                       "gc.isenabled": call_loop(gc.isenabled), "empty": empty_loop}
        if model is not None:
            contestants["python"] = call_loop(getattr(model, name))
        if floor is not None:
            contestants["own type"] = call_loop(floor.constant)
        inner = calibrate(contestants["module"], sample_ns)
        raw = interleaved(contestants, rounds, dict.fromkeys(contestants, inner))
        net = {key: [max(t - e, 0.01) for t, e in zip(raw[key], raw["empty"])]
               for key in raw if key != "empty"}
        medians = {key: statistics.median(values) for key, values in net.items()}
        results[name] = {"ns_per_call": medians, "loop_ns": statistics.median(raw["empty"]),
                         "calls_per_sample": inner,
                         "vs_gc_isenabled": median_ratio(net, "module", "gc.isenabled")}
        report.ratio_row("%s() vs gc.isenabled()" % name, "ns", medians["module"],
                         "gc.isenabled()", medians["gc.isenabled"],
                         results[name]["vs_gc_isenabled"], 1.0)
        if "python" in net:
            ratio = median_ratio(net, "module", "python")
            results[name]["vs_python"] = ratio
            report.ratio_row("%s() vs pure Python" % name, "ns", medians["module"],
                             "python", medians["python"], ratio, python_limit)
        if "own type" in net:
            ratio = median_ratio(net, "module", "own type")
            results[name]["vs_own_type"] = ratio
            report.ratio_row("%s() vs own-type call floor" % name, "ns", medians["module"],
                             "own type", medians["own type"], ratio)
        if counts is not None:
            ratio = counts[name] / counts["own type"]
            results[name]["instructions"] = counts[name]
            results[name]["own_type_instructions"] = counts["own type"]
            results[name]["instructions_vs_own_type"] = ratio
            report.row("  %s() instructions per call (callgrind)" % name,
                       "%.0f" % counts[name], "own type", "%.0f" % counts["own type"],
                       "%.3f" % ratio, 1.2, ratio)
    if floor is not None and counts is None:
        report.notes.append("valgrind is not installed: the queries are timed, not counted")
    report.data["calls"] = results


# ---- threads ------------------------------------------------------------------

THREADS = (1, 2, 4)
# langexist() answers from the lookup cache with an immortal bool, so nothing
# shared need be written: its throughput at 4 threads, as a multiple of one
# thread's, should come near 4.
LANGEXIST_SCALING = 3.5


def host_loop(function, count):
    """A host's loop: every call takes a reference to the function, as
    `langs.lang()` does when it fetches the attribute."""
    for _ in itertools.repeat(None, count):
        function()


def bare_loop(function, count):
    """The calls alone: itertools.starmap holds the function for the whole
    loop, so that what each call writes is the query's own and its result's
    reference count."""
    collections.deque(itertools.starmap(function, itertools.repeat((), count)), 0)


LOOPS = (("host's loop", host_loop), ("bare calls", bare_loop))


def threaded(loop, function, threads):
    """A timer: `threads` threads, each calling `function` `count` times in
    a loop of its own, released together; the nanoseconds until the last
    one ends."""
    def timed(count):
        barrier = threading.Barrier(threads + 1)

        def work():
            barrier.wait()
            loop(function, count)

        workers = [threading.Thread(target=work) for _ in range(threads)]
        for worker in workers:
            worker.start()
        barrier.wait()
        start = clock()
        for worker in workers:
            worker.join()
        return clock() - start
    return timed


def untimed_loop(loop, function):
    """A timer of `loop` run here, for the calibration."""
    def timed(count):
        start = clock()
        loop(function, count)
        return clock() - start
    return timed


def without_gil():
    """Why the scaling rows cannot run in this process, or None."""
    if not sysconfig.get_config_var("Py_GIL_DISABLED"):
        return "this interpreter is not a free-threaded build"
    if sys._is_gil_enabled():
        return ("the GIL is on (PYTHON_GIL=1, or an imported module that does not declare it "
                "can run without it turned it on); PYTHON_GIL=0 keeps it off")
    return None


def scaling_figure(entry):
    return "%.1f M/s; %s" % (entry["calls_per_s"][1] / 1e6, " / ".join(
        "%.2fx" % entry["scaling"][n] for n in THREADS[1:]))


def thread_scaling(loop, functions, rounds, sample_ns):
    """{who: {"calls_per_s": {threads: calls}, "scaling": {threads: multiple
    of one thread's}}} for each function of `functions` in `loop`, its runs
    at every number of threads interleaved with the others'."""
    contestants = {(who, n): threaded(loop, function, n)
                   for who, function in functions.items() for n in THREADS}
    # Calibrated in this thread, which starts none: the cost of starting
    # threads must not count as calls.
    counts = {who: calibrate(untimed_loop(loop, function), sample_ns)
              for who, function in functions.items()}
    samples = interleaved(contestants, rounds, {key: counts[key[0]] for key in contestants})
    # A sample is the time of one call of each thread, in which n threads
    # make n calls.
    return {who: {"calls_per_s": {n: statistics.median(n * 1e9 / ns for ns in samples[who, n])
                                  for n in THREADS},
                  "scaling": {n: statistics.median(n * one / ns for one, ns in
                                                   zip(samples[who, 1], samples[who, n]))
                              for n in THREADS}}
            for who in functions}


def bench_threads(report, langs, model, rounds, sample_ns):
    """Each query called from 1, 2 and 4 threads at once, each thread in a
    loop of its own: the total throughput of each run as a multiple of one
    thread's, the module beside pure Python, and gc.isenabled(), a built-in
    function of a module, whose count the interpreter does not write per
    call (3.13t makes it immortal), to show what the loop itself allows."""
    missing = without_gil()
    if missing is not None:
        report.notes.append("the thread-scaling rows are left out: " + missing)
        return
    cores = len(os.sched_getaffinity(0))
    if cores < max(THREADS):
        report.notes.append("the thread-scaling rows ran on %d cores: beyond that many threads "
                            "they measure sharing, not scaling" % cores)
    runs = "from %s threads" % "/".join(map(str, THREADS))
    then = "1 thread, then x%s" % "/x".join(map(str, THREADS[1:]))
    results = {}
    for loop_name, loop in LOOPS:
        results[loop_name] = {}
        for query in QUERIES:
            functions = {"module": getattr(langs, query)}
            if model is not None:
                functions["python"] = getattr(model, query)
            entries = results[loop_name][query] = thread_scaling(loop, functions, rounds,
                                                                 sample_ns)
            module, python = entries["module"], entries.get("python")
            label = "%s() %s, %s: %s" % (query, runs, loop_name, then)
            if query == "langexist":
                met = module["scaling"][THREADS[-1]] >= LANGEXIST_SCALING
                target = ">=%.1fx at %d" % (LANGEXIST_SCALING, THREADS[-1])
            elif python is not None:
                met = all(module["scaling"][n] >= python["scaling"][n] for n in THREADS[1:])
                target = ">=python's"
            else:
                report.row(label, scaling_figure(module))
                continue
            reference = ("python", scaling_figure(python)) if python else ("", "")
            report.rows.append((label, scaling_figure(module)) + reference
                               + ("", target, "yes" if met else "NO"))
        floor = results[loop_name]["gc.isenabled"] = thread_scaling(
            loop, {"floor": gc.isenabled}, rounds, sample_ns)
        report.row("  gc.isenabled() %s, %s: %s" % (runs, loop_name, then),
                   scaling_figure(floor["floor"]))
    report.data["threads"] = {"cores": cores, "loops": results}


def floor_main(floor, wanted, by_descriptor=False):
    """The native floor of a main() run that loads `wanted`: the catalogue,
    then the same open and load of the file it names."""
    load = json.load

    def run():
        chosen = floor.catalogue("language", wanted, by_descriptor)[1]
        with open(chosen, "r", encoding="utf-8") as langfile:
            load(langfile)
    return run


def scandir_floor(folders, chosen):
    """The native floor with its listing done by os.scandir instead, every
    folder's entries taken into a list and nothing more: how far a walk
    through the standard library can go."""
    scandir, load = os.scandir, json.load

    def run():
        for folder in folders:
            with scandir(folder) as entries:
                list(entries)
        with open(chosen, "r", encoding="utf-8") as langfile:
            load(langfile)
    return run


def main_contestants(langs, model, floor, wanted):
    """The timers of main() each way, in the current folder, where a run
    loads the language `wanted`."""
    contestants = {"fast": call_loop(langs.main), "generic": generic(langs, call_loop(langs.main))}
    if model is not None:
        contestants["python"] = call_loop(model.main)
    if floor is not None:
        contestants["floor"] = call_loop(floor_main(floor, wanted))
    return contestants


def check_same_outcome(langs, model, floor, contestants, wanted, languages, what):
    """Every way gives the same result on the current folder before any is
    timed: the same names in the same order, the same texts."""
    results = {}
    for way in ("fast", "generic", "python"):
        if way in contestants:
            contestants[way](1)
            module = model if way == "python" else langs
            results[way] = (module.langlist(), module.lang())
    names, texts = results["fast"]
    if len(names) != languages or texts.get("name") != wanted:
        raise SystemExit("bench: langs.main() gave an unexpected result on %s" % what)
    for way, result in results.items():
        if result != results["fast"]:
            raise SystemExit("bench: %s: the %s way and the fast path disagree" % (what, way))
    for by_descriptor in (False, True):
        if floor is not None and floor.catalogue("language", wanted, by_descriptor)[0] != names:
            raise SystemExit("bench: %s: the native floor and langs disagree" % what)


def bench_main(report, editors, langs, model, floor, sizes, rounds, sample_ns, workdir):
    results = {}
    per_file = {}
    previous = os.getcwd()
    try:
        for size in sizes:
            root = os.path.join(workdir, "folder-%d" % size)
            matched, languages = make_host_folder(root, size)
            os.chdir(root)
            walked = list(os.walk("language"))
            for case, configured in (("match", matched), ("fallback", "Missing")):
                editors.settings = {"language": configured}
                wanted = matched if case == "match" else ENGLISH
                label = "main() %d files, %s" % (size, case)
                contestants = main_contestants(langs, model, floor, wanted)
                check_same_outcome(langs, model, floor, contestants, wanted, languages, label)
                chosen = next(os.path.join(top, wanted + ".vlang")
                              for top, _, files in walked if wanted + ".vlang" in files)
                contestants["scandir"] = call_loop(
                    scandir_floor([top for top, _, _ in walked], chosen))
                samples = interleaved(contestants, rounds, calibrated(contestants, sample_ns))
                medians = {key: statistics.median(values) for key, values in samples.items()}
                entry = {"ns_per_run": medians, "languages": languages}
                comparisons = [("fast", "python", label + ": fast vs pure Python",
                                0.5 if size in PYTHON_TARGET_SIZES else None),
                               ("generic", "python", "  generic vs pure Python", None),
                               ("fast", "floor", "  fast vs native floor",
                                1.3 if size == FLOOR_TARGET_SIZE else None),
                               ("scandir", "floor", "  os.scandir floor vs native floor", None),
                               ("fast", "scandir", "  fast vs os.scandir floor",
                                1.1 if size in SCANDIR_TARGET_SIZES else None)]
                for top, bottom, what, limit in comparisons:
                    if top in samples and bottom in samples:
                        ratio = median_ratio(samples, top, bottom)
                        entry["%s_vs_%s" % (top, bottom)] = ratio
                        report.ratio_row(what, "ms", medians[top], bottom, medians[bottom],
                                         ratio, limit)
                results["%d/%s" % (size, case)] = entry
                per_file.setdefault(case, {})[size] = (medians["fast"] / size,
                                                       medians.get("floor", 0) / size)
            shutil.rmtree(root)
    finally:
        os.chdir(previous)
        editors.settings = {"language": None}
    # Time per file should not depend on the folder's size: each figure from
    # 1000 files up lies within the target of the median of them. Below, the
    # costs of a run and of a folder, whatever they hold, weigh more.
    def spread_of(values):
        centre = statistics.median(values)
        return max(abs(value / centre - 1) for value in values) if centre else 0

    for case, figures in per_file.items():
        steady = sorted(size for size in figures if size >= 1000)
        if len(steady) < 2:
            continue
        spreads = [spread_of([figures[size][which] for size in steady]) for which in (0, 1)]
        report.data.setdefault("per_file_spread", {})[case] = {
            "fast": spreads[0], "floor": spreads[1],
            "ns_per_file": {size: figures[size][0] for size in steady},
            "floor_ns_per_file": {size: figures[size][1] for size in steady}}
        cells = ["%s (+-%.0f%%)" % (" / ".join("%.0f" % figures[size][which] for size in steady),
                                    100 * spreads[which]) for which in (0, 1)]
        report.row("main() %s: ns per file at %s files, fast" % (
            case, "/".join(map(str, steady))), cells[0], "floor", cells[1], limit=0.2,
            value=spreads[0])
    report.data["main"] = results


DEPTH_ROWS = {"fast": "fast path", "generic": "generic path",
              "generic less fast": "generic path less fast path", "floor": "native floor",
              "floor by descriptor": "native floor, by descriptor"}


def bench_depth(report, editors, langs, floor, depths, rounds, sample_ns, workdir):
    """main() on chains of nested folders, as the cost per level: the time of
    a chain less that of language/ alone, divided by the depth. Linear in the
    depth, that cost stays the same at every depth."""
    editors.settings = {"language": ENGLISH}
    previous = os.getcwd()
    limit = sys.getrecursionlimit()
    # Up to 3.11 os.walk recurses once per level, the generic path with it.
    needed = max(depths) + 100 if sys.version_info < (3, 12) else 0
    if needed > limit:
        sys.setrecursionlimit(needed)
        report.notes.append("os.walk recurses once per folder level on this version: the depth "
                            "rows ran with the recursion limit raised from %d to %d, which the "
                            "generic path needs" % (limit, needed))
    # The floor by descriptor holds a folder open at every level.
    files_limit = soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    descriptors = max(depths) + 64
    allowed = hard == resource.RLIM_INFINITY or hard >= descriptors
    by_descriptor = floor is not None and allowed
    if by_descriptor and soft != resource.RLIM_INFINITY and soft < descriptors:
        resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, hard))
    if floor is not None and not allowed:
        report.notes.append("the floor by descriptor is left out: it needs %d open files, the "
                            "system allows %d" % (descriptors, hard))
    contestants = {}
    made = []
    try:
        for depth in (0,) + depths:
            root = os.path.join(workdir, "chain-%d" % depth)
            make_chain(root, depth)
            made.append((root, depth))
            os.chdir(root)
            ways = main_contestants(langs, None, floor, ENGLISH)
            if by_descriptor:
                ways["floor by descriptor"] = call_loop(floor_main(floor, ENGLISH, True))
            # A language at each level, and English (Google Translate).
            check_same_outcome(langs, None, floor, ways, ENGLISH, depth + 2,
                               "a chain %d deep" % depth)
            for way, timed in ways.items():
                contestants[way, depth] = in_folder(root, timed)
        samples = interleaved(contestants, rounds, calibrated(contestants, sample_ns))
    finally:
        os.chdir(previous)
        sys.setrecursionlimit(limit)
        resource.setrlimit(resource.RLIMIT_NOFILE, files_limit)
        editors.settings = {"language": None}
        for root, depth in made:
            remove_chain(root, depth)
    # The generic path less the fast path: what os.walk adds to the same
    # system calls, its own recursion included.
    samples.update({("generic less fast", depth): [
        generic_run - fast_run for generic_run, fast_run in zip(samples["generic", depth],
                                                                samples["fast", depth])]
        for depth in (0,) + depths})
    results = {}
    for way in DEPTH_ROWS:
        if (way, 0) not in samples:
            continue
        per_level = {depth: statistics.median((chain - alone) / depth for chain, alone in
                                              zip(samples[way, depth], samples[way, 0]))
                     for depth in depths}
        growth = per_level[depths[-1]] / per_level[depths[0]]
        results[way] = {"ns_per_level": per_level, "growth": growth,
                        "ns_alone": statistics.median(samples[way, 0])}
        what = "  " + DEPTH_ROWS[way]
        if way == "fast":
            what = "main() per folder level at depth %s, deepest/shallowest: %s" % (
                "/".join(map(str, depths)), DEPTH_ROWS[way])
        report.row(what, " / ".join(fmt(per_level[depth], "us") for depth in depths),
                   ratio="%.2f" % growth, limit=2.0 if way == "fast" else None, value=growth)
    report.data["depth"] = results


# ---- whole processes -------------------------------------------------------

def instructions(command, environment, cwd):
    """The instructions a whole run of `command` executes, counted by
    callgrind (valgrind), with hash randomisation off so that runs repeat;
    None where valgrind is missing."""
    if shutil.which("valgrind") is None:
        return None
    out = os.path.join(cwd, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                   env=dict(environment, PYTHONHASHSEED="0"), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out, encoding="utf-8") as counts:
        for line in counts:
            if line.startswith(("summary:", "totals:")):
                os.remove(out)
                return int(line.split()[1])
    raise SystemExit("bench: callgrind wrote no total to %s" % out)


def process_places(module_dir, workdir, name):
    """A host folder `name` with PROCESS_LANGUAGES languages and the
    benchmark's editors, and for each contestant the path that makes
    `import langs` import it: the module, or docs/langs.py as langs.py."""
    host = os.path.join(workdir, name)
    wanted = make_folder(host, PROCESS_LANGUAGES)
    shutil.copy(os.path.join(HERE, "editors.py"), host)
    model_dir = os.path.join(workdir, name + "-model")
    os.makedirs(model_dir)
    shutil.copy(MODEL, os.path.join(model_dir, "langs.py"))
    for folder in (host, model_dir):  # byte code cached, as after a first run
        for source in os.listdir(folder):
            if source.endswith(".py"):
                py_compile.compile(os.path.join(folder, source), doraise=True)
    return host, wanted, {"module": module_dir, "python": model_dir}


def bench_process(report, module_dir, have_model, runs, workdir):
    """What a host feels: a fresh process that imports langs, runs main()
    once and exits, with the module and with docs/langs.py in its place,
    timed in pairs, and counted by callgrind where valgrind is present."""
    if not have_model:
        return
    host, wanted, places = process_places(module_dir, workdir, "process")
    program = ("import editors; editors.settings = {'language': %r}; "
               "import langs; langs.main()" % wanted)
    environments = {}
    for name, place in places.items():
        environments[name] = dict(os.environ, PYTHONPATH=os.pathsep.join([place, host]))
        environments[name].pop("PYTHONDONTWRITEBYTECODE", None)

    def start(name):
        begin = clock()
        subprocess.run([sys.executable, "-c", program], env=environments[name], cwd=host,
                       check=True)
        return clock() - begin

    for name in places:
        start(name)
    samples = {name: [] for name in places}
    for turn in range(runs):
        for name in (("module", "python") if turn % 2 else ("python", "module")):
            samples[name].append(start(name))
    medians = {name: statistics.median(values) for name, values in samples.items()}
    entry = {"ns_per_process": medians, "runs": runs, "languages": PROCESS_LANGUAGES,
             "vs_python": median_ratio(samples, "module", "python")}
    report.ratio_row("a host process: import, main() once, exit (%d languages)"
                     % PROCESS_LANGUAGES, "ms", medians["module"], "python", medians["python"],
                     entry["vs_python"], 1.0)
    counts = {name: instructions([sys.executable, "-c", program], environments[name], host)
              for name in places}
    if counts["module"] is not None:
        entry["instructions"] = counts
        entry["instructions_vs_python"] = counts["module"] / counts["python"]
        report.row("  the same process, instructions (callgrind)",
                   "%.2f M" % (counts["module"] / 1e6), "python",
                   "%.2f M" % (counts["python"] / 1e6), "%.3f" % entry["instructions_vs_python"],
                   1.0, entry["instructions_vs_python"])
    else:
        report.notes.append("valgrind is not installed: the whole process is timed, not counted")
    report.data["process"] = entry


def bench_import(report, module_dir, have_model, runs, workdir):
    """A fresh `python -c "import X"` against `python -c pass`, interleaved."""
    place = os.path.join(workdir, "import")
    os.makedirs(place)
    sources = {"editors.py": os.path.join(HERE, "editors.py")}
    if have_model:
        sources["langs_model.py"] = MODEL
    for name, source in sources.items():
        target = os.path.join(place, name)
        shutil.copy(source, target)
        py_compile.compile(target, doraise=True)  # byte code cached, as after a first run
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([place, module_dir]))
    environment.pop("PYTHONDONTWRITEBYTECODE", None)
    programs = {"pass": "pass", "module": "import langs"}
    if have_model:
        programs["python"] = "import langs_model"

    def start(code):
        begin = clock()
        subprocess.run([sys.executable, "-c", code], env=environment, cwd=place, check=True)
        return clock() - begin

    for code in programs.values():
        start(code)
    samples = {name: [] for name in programs}
    names = list(programs)
    for turn in range(runs):
        for name in names[turn % len(names):] + names[:turn % len(names)]:
            samples[name].append(start(programs[name]))
    net = {name: [max(t - p, 1.0) for t, p in zip(samples[name], samples["pass"])]
           for name in programs if name != "pass"}
    medians = {name: statistics.median(values) for name, values in net.items()}
    entry = {"ns_net": medians, "ns_interpreter_start": statistics.median(samples["pass"]),
             "runs": runs}
    if have_model:
        entry["vs_python"] = median_ratio(net, "module", "python")
        report.ratio_row("import in a fresh process (start-up subtracted)", "ms",
                         medians["module"], "python", medians["python"], entry["vs_python"], 1.1)
    report.data["import"] = entry


# ---- memory -------------------------------------------------------------------

class Unequal:
    def __eq__(self, other):
        raise ValueError("no comparison")


def memory_cases(langs, editors, folders):
    """(name, set-up, call) for the success and the main error paths of each
    function; set-up returns the folder to work in."""
    def good():
        editors.settings = {"language": "L00002"}
        langs.main()
        return folders["good"]

    def unbound():
        for name in ("lang_list", "texts"):
            langs.__dict__.pop(name, None)
        return folders["good"]

    def raising_list():
        langs.lang_list = Unequal()
        return folders["good"]

    def settings(value, folder):
        def setup():
            editors.settings = value
            return folders[folder]
        return setup

    def expecting(function, error):
        def call():
            try:
                function()
            except error:
                pass
            else:
                raise SystemExit("bench: %s did not raise %s" % (function.__name__,
                                                                 error.__name__))
        return call

    return [
        ("main() loads the configured language", settings({"language": "L00002"}, "good"),
         langs.main),
        ("main() falls back", settings({"language": "Missing"}, "good"), langs.main),
        ("main() fallback fails silently", settings({"language": "Missing"}, "empty"),
         langs.main),
        ("main() KeyError (no language setting)", settings({}, "good"),
         expecting(langs.main, KeyError)),
        ("main() malformed language file", settings({"language": "Broken"}, "good"),
         expecting(langs.main, ValueError)),
        ("main() language file cannot be opened", settings({"language": "Gone"}, "good"),
         expecting(langs.main, OSError)),
        ("lang()", good, langs.lang),
        ("langlist()", good, langs.langlist),
        ("langexist()", good, langs.langexist),
        ("lang() NameError", unbound, expecting(langs.lang, NameError)),
        ("langlist() NameError", unbound, expecting(langs.langlist, NameError)),
        ("langexist() NameError", unbound, expecting(langs.langexist, NameError)),
        ("langexist() comparison raises", raising_list, expecting(langs.langexist, ValueError)),
    ]


def peak_rss_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def bench_memory(report, editors, langs, calls, workdir):
    good = os.path.join(workdir, "memory-good")
    make_folder(good, 5)
    with open(os.path.join(good, "language", "Broken.vlang"), "w", encoding="utf-8") as f:
        f.write('{"name": ')
    # A language file whose open fails: a link to nothing.
    os.symlink("nowhere", os.path.join(good, "language", "Gone.vlang"))
    folders = {"good": good, "empty": os.path.join(workdir, "memory-empty")}
    os.makedirs(folders["empty"])
    previous = os.getcwd()
    results = {}
    all_met = True
    try:
        for name, setup, call in memory_cases(langs, editors, folders):
            os.chdir(setup())
            warm = max(calls // 10, 100)
            for _ in range(warm):
                call()
            gc.collect()
            blocks_before, rss_before = sys.getallocatedblocks(), peak_rss_kb()
            for _ in range(calls):
                call()
            gc.collect()
            blocks = sys.getallocatedblocks() - blocks_before
            rss = peak_rss_kb() - rss_before
            # A few blocks may come and go with the interpreter's own caches;
            # a leak of one block per call would show as `calls` blocks.
            met = blocks <= 32 and rss <= 64
            all_met = all_met and met
            results[name] = {"blocks": blocks, "peak_rss_kb": rss, "calls": calls, "met": met}
    finally:
        os.chdir(previous)
        editors.settings = {"language": None}
    worst = max(results.values(), key=lambda r: (r["blocks"], r["peak_rss_kb"]))
    report.target_row("memory: %d calls x %d paths, worst growth" % (calls, len(results)),
                    "%+d blocks, %+d KB peak RSS" % (worst["blocks"], worst["peak_rss_kb"]),
                    "no growth", all_met)
    for name, figures in results.items():
        if not figures["met"]:
            report.target_row("  memory: " + name, "%+d blocks, %+d KB peak RSS"
                            % (figures["blocks"], figures["peak_rss_kb"]), "no growth", False)
    report.data["memory"] = results


# ---- output ---------------------------------------------------------------------

def print_table(report, header):
    print(header)
    columns = ("measure", "figure", "vs", "reference", "ratio", "target", "met")
    rows = [columns] + report.rows
    widths = [max(len(str(row[i])) for row in rows) for i in range(len(columns))]
    for index, row in enumerate(rows):
        print("  ".join(str(cell).ljust(widths[i]) if i in (0, 2) else str(cell).rjust(widths[i])
                        for i, cell in enumerate(row)).rstrip())
        if index == 0:
            print("  ".join("-" * width for width in widths))
    targets = [row for row in report.rows if row[-1]]
    missed = sum(1 for row in targets if row[-1] == "NO")
    print("%d of %d targets met (the benchmark reports them, it does not enforce them)"
          % (len(targets) - missed, len(targets)))
    heading = ""
    for what, figure, _, _, ratio, target, met in report.rows:
        # An indented row continues the measure of the row above it.
        if not what.startswith(" "):
            heading = what.split(":")[0]
        elif met == "NO":
            what = heading + ":" + what[1:]
        if met == "NO":
            print("  missed: %s: %s against %s" % (what, ratio or figure, target))
    for note in report.notes:
        print("note: " + note)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module-dir", default=os.path.join(REPO, "build-release"),
                        help="folder holding the built module and native floor "
                        "(default: build-release)")
    parser.add_argument("--quick", action="store_true",
                        help="a smoke run: every measurement, few repeats")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")

    def numbers(text):
        return tuple(sorted(int(n) for n in text.split(",")))

    parser.add_argument("--sizes", type=numbers, default=SIZES,
                        help="folder sizes for main(), comma-separated (default: %s)"
                        % ",".join(map(str, SIZES)))
    parser.add_argument("--depths", type=numbers, default=DEPTHS,
                        help="depths of the folder chains, comma-separated (default: %s)"
                        % ",".join(map(str, DEPTHS)))
    parser.add_argument("--rounds", type=int, help="interleaved rounds (default: 15, quick: 3)")
    parts = ("calls", "threads", "main", "depth", "import", "process", "memory")
    parser.add_argument("--only", choices=parts, action="append",
                        help="run only these parts (repeatable)")
    options = parser.parse_args()
    if min(options.depths) < 1:
        parser.error("--depths: a chain is at least one folder deep")
    module_dir = os.path.abspath(options.module_dir)
    editors, langs, model, floor = import_contestants(module_dir)
    if options.quick:
        rounds, sample_ns, import_runs, memory_calls = 3, 2_000_000, 5, 2_000
    else:
        rounds, sample_ns, import_runs, memory_calls = 15, 40_000_000, 60, 100_000
    rounds = options.rounds or rounds
    parts = options.only or parts
    report = Report()
    if floor is None:
        report.notes.append("no native floor in %s (bench/run builds it): its rows are left out"
                            % module_dir)
    with tempfile.TemporaryDirectory(prefix="langs-bench-") as workdir:
        folder = os.path.join(workdir, "calls")
        make_folder(folder, 10)
        previous = os.getcwd()
        os.chdir(folder)
        editors.settings = {"language": "L00002"}
        langs.main()
        if model is not None:
            model.main()
        os.chdir(previous)
        if "calls" in parts:
            bench_calls(report, langs, model, floor, module_dir, rounds, sample_ns // 4,
                        workdir)
        if "threads" in parts:
            bench_threads(report, langs, model, rounds, sample_ns // 8)
        if "main" in parts:
            bench_main(report, editors, langs, model, floor, options.sizes, rounds, sample_ns,
                       workdir)
        if "depth" in parts:
            bench_depth(report, editors, langs, floor, options.depths, rounds, sample_ns,
                        workdir)
        if "import" in parts:
            bench_import(report, module_dir, model is not None, import_runs, workdir)
        if "process" in parts:
            bench_process(report, module_dir, model is not None, import_runs // 2, workdir)
        if "memory" in parts:
            bench_memory(report, editors, langs, memory_calls, workdir)
    report.data["environment"] = {
        "python": sys.version.split()[0], "executable": sys.executable,
        "module": getattr(langs, "__file__", None), "model": model is not None,
        "native_floor": getattr(floor, "__file__", None), "rounds": rounds,
        "quick": options.quick}
    report.data["table"] = [dict(zip(("measure", "figure", "vs", "reference", "ratio",
                                      "target", "met"), row)) for row in report.rows]
    report.data["notes"] = report.notes
    if options.json:
        json.dump(report.data, sys.stdout, indent=2, sort_keys=True)
        print()
        return
    header = "langs benchmark: CPython %s, %s%s; medians of %d interleaved rounds" % (
        sys.version.split()[0], os.path.basename(langs.__file__),
        "" if model is not None else " (no pure-Python model found)", rounds)
    print_table(report, header)


if __name__ == "__main__":
    main()
