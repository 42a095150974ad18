"""Benchmark of `langs` against the same catalogue in pure Python and against
the interpreter's own floor for the same work.

Contestants, each timed in this one process with their repeats interleaved
(one sample of each in turn, the order rotating every round), so that a slow
moment of the machine hits all of them alike; ratios are taken within a round
and their median is reported:

  module   the native module `langs`
  python   docs/langs.py, the plain-Python catalogue
  floor    the least the interpreter must do for the same work: the
           built-in globals() for a query; for main() the standard-library
           calls the algorithm cannot avoid (the walk, two path.splitext per
           file, the open and load of the chosen file) in a plain loop

Run it through bench/run, which builds the release module first. Targets are
printed beside the figures; the benchmark never fails on them.
"""
import argparse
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
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
# The plain-Python catalogue, imported as langs_model beside the native langs.
MODEL = os.path.join(REPO, "docs", "langs.py")
ENGLISH = "English (Google Translate)"
SIZES = (10, 100, 1000, 10000)
FILE_BYTES = 1024

clock = time.perf_counter_ns


# ---- set-up -----------------------------------------------------------------

def language_document(name):
    """A JSON document of about FILE_BYTES bytes: a flat table of texts."""
    document = {"name": name}
    index = 0
    while len(json.dumps(document)) < FILE_BYTES - 40:
        document["text_%03d" % index] = "Text number %d of %s" % (index, name)
        index += 1
    return json.dumps(document)


def make_folder(root, count):
    """A host folder with `count` language files under language/: one of them
    English (Google Translate), the others L00000, L00001, ... It returns the
    name of the language that a matching run configures."""
    folder = os.path.join(root, "language")
    os.makedirs(folder)
    names = ["L%05d" % i for i in range(count - 1)] + [ENGLISH]
    for name in names:
        with open(os.path.join(folder, name + ".vlang"), "w", encoding="utf-8") as f:
            f.write(language_document(name))
    return names[len(names) // 2] if count > 1 else ENGLISH


def import_contestants(module_dir):
    for entry in (module_dir, HERE):  # HERE ends up first
        sys.path.insert(0, entry)
    import editors
    if os.path.dirname(os.path.abspath(editors.__file__)) != HERE:
        raise SystemExit("bench: imported the wrong editors module: %s" % editors.__file__)
    import langs
    if not os.path.exists(MODEL):
        return editors, langs, None
    import importlib.util
    found = importlib.util.spec_from_file_location("langs_model", MODEL)
    langs_model = importlib.util.module_from_spec(found)
    found.loader.exec_module(langs_model)
    return editors, langs, langs_model


# ---- timing -----------------------------------------------------------------

def interleaved(contestants, rounds, inner):
    """Times each contestant `rounds` times, one sample of each in turn.

    `contestants` maps a name to a function taking a count and returning the
    nanoseconds that many repetitions took. Returns {name: [ns per repetition
    of each round]}, the rounds aligned across contestants.
    """
    names = list(contestants)
    samples = {name: [] for name in names}
    for name in names:  # warm-up: caches, lazy imports, the page cache
        contestants[name](max(1, inner // 10))
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        for turn in range(rounds):
            order = names[turn % len(names):] + names[:turn % len(names)]
            for name in order:
                gc.collect()
                samples[name].append(contestants[name](inner) / inner)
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


# ---- the measurements ---------------------------------------------------------

class Report:
    def __init__(self):
        self.rows = []   # (what, module, reference name, reference, ratio, target, met)
        self.data = {}

    def ratio_row(self, what, unit, module, reference_name, reference, ratio, limit, below=False):
        met = ratio < limit if below else ratio <= limit
        target = ("<" if below else "<=") + "%.2f" % limit
        self.rows.append((what, fmt(module, unit), reference_name, fmt(reference, unit),
                          "%.3f" % ratio, target, "yes" if met else "NO"))
        return met

    def info_row(self, what, unit, module, reference_name, reference, ratio):
        """A figure shown for explanation, with no target."""
        self.rows.append((what, fmt(module, unit), reference_name, fmt(reference, unit),
                          "%.3f" % ratio, "-", ""))

    def note_row(self, what, figure, target, met):
        self.rows.append((what, figure, "", "", "", target, "yes" if met else "NO"))


def fmt(value, unit):
    if unit == "ns":
        return "%.1f ns" % value
    if value >= 1e6:
        return "%.2f ms" % (value / 1e6)
    return "%.1f us" % (value / 1e3)


def bench_calls(report, langs, model, rounds, sample_ns):
    """The queries, per call, with the cost of the loop itself subtracted."""
    results = {}
    pairs = [("lang", langs.lang, model and model.lang, 1.15, 0.6),
             ("langlist", langs.langlist, model and model.langlist, 1.15, 0.6),
             ("langexist", langs.langexist, model and model.langexist, None, 0.7)]
    for name, native, python, globals_limit, python_limit in pairs:
        contestants = {"module": call_loop(native), "globals": call_loop(globals),
                       "empty": empty_loop}
        if python is not None:
            contestants["python"] = call_loop(python)
        inner = calibrate(contestants["module"], sample_ns)
        raw = interleaved(contestants, rounds, inner)
        net = {key: [max(t - e, 0.01) for t, e in zip(raw[key], raw["empty"])]
               for key in raw if key != "empty"}
        medians = {key: statistics.median(values) for key, values in net.items()}
        results[name] = {"ns_per_call": medians, "loop_ns": statistics.median(raw["empty"]),
                         "calls_per_sample": inner}
        if globals_limit is not None:
            ratio = median_ratio(net, "module", "globals")
            results[name]["vs_globals"] = ratio
            report.ratio_row("%s() vs globals()" % name, "ns", medians["module"],
                             "globals()", medians["globals"], ratio, globals_limit)
        if "python" in net:
            ratio = median_ratio(net, "module", "python")
            results[name]["vs_python"] = ratio
            report.ratio_row("%s() vs pure Python" % name, "ns", medians["module"],
                             "python", medians["python"], ratio, python_limit)
    report.data["calls"] = results


def floor_main(walk, splitext, open, load, chosen):
    """The standard-library work of one main() run, with nothing around it."""
    def run():
        for files in walk("language"):
            for name in files[-1]:
                splitext(name)
                splitext(name)
        with open(chosen, "r", encoding="utf-8") as langfile:
            load(langfile)
    return run


def floor_with_names(walk, splitext, open, load, chosen):
    """The floor plus the one thing main()'s result needs beyond those calls:
    a new list holding every language name, kept until the next run. It
    shows how much of the distance to the floor the result itself costs."""
    kept = []

    def run():
        names = []
        kept[:] = [names]
        for files in walk("language"):
            for name in files[-1]:
                splitext(name)
                names.append(splitext(name)[0])
        with open(chosen, "r", encoding="utf-8") as langfile:
            load(langfile)
    return run


def run_loop(function):
    def timed(count):
        start = clock()
        for _ in range(count):
            function()
        return clock() - start
    return timed


def bench_main(report, editors, langs, model, sizes, rounds, sample_ns, workdir):
    from os import walk, path
    from json import load
    results = {}
    per_file = {}
    previous = os.getcwd()
    try:
        for size in sizes:
            root = os.path.join(workdir, "folder-%d" % size)
            matched = make_folder(root, size)
            os.chdir(root)
            for case, configured in (("match", matched), ("fallback", "Missing")):
                editors.settings = {"language": configured}
                chosen = "language/%s.vlang" % (matched if case == "match" else ENGLISH)
                stdlib = (walk, path.splitext, open, load, chosen)
                contestants = {"module": run_loop(langs.main),
                               "floor": run_loop(floor_main(*stdlib))}
                if size >= 1000:
                    contestants["floor+names"] = run_loop(floor_with_names(*stdlib))
                if model is not None:
                    contestants["python"] = run_loop(model.main)
                check_same_outcome(langs, model, size, case, matched)
                inner = calibrate(contestants["module"], sample_ns)
                samples = interleaved(contestants, rounds, inner)
                medians = {key: statistics.median(values) for key, values in samples.items()}
                entry = {"ns_per_run": medians, "runs_per_sample": inner,
                         "vs_floor": median_ratio(samples, "module", "floor")}
                label = "main() %d files, %s" % (size, case)
                if size >= 1000:
                    report.ratio_row(label + " vs floor", "ms", medians["module"], "floor",
                                     medians["floor"], entry["vs_floor"], 1.05)
                    entry["vs_floor_with_names"] = median_ratio(samples, "module", "floor+names")
                    report.info_row("  (same, vs floor + list of names)", "ms", medians["module"],
                                    "floor+names", medians["floor+names"],
                                    entry["vs_floor_with_names"])
                if "python" in samples:
                    entry["vs_python"] = median_ratio(samples, "module", "python")
                    report.ratio_row(label + " vs pure Python", "ms", medians["module"],
                                     "python", medians["python"], entry["vs_python"], 1.0,
                                     below=True)
                results["%d/%s" % (size, case)] = entry
                per_file.setdefault(case, {})[size] = (medians["module"] / size,
                                                       medians["floor"] / size)
            shutil.rmtree(root)
    finally:
        os.chdir(previous)
        editors.settings = {"language": None}
    # Time per file should not depend on the folder's size: each figure from
    # 100 files up lies within the target of the median of them.
    def spread_of(values):
        centre = statistics.median(values)
        return max(abs(value / centre - 1) for value in values)

    for case, figures in per_file.items():
        steady = sorted(size for size in figures if size >= 100)
        if len(steady) < 2:
            continue
        spreads = [spread_of([figures[size][which] for size in steady]) for which in (0, 1)]
        report.data.setdefault("per_file_spread", {})[case] = {
            "module": spreads[0], "floor": spreads[1],
            "ns_per_file": {size: figures[size][0] for size in steady},
            "floor_ns_per_file": {size: figures[size][1] for size in steady}}
        cells = ["%s (+-%.0f%%)" % (" / ".join("%.0f" % figures[size][which] for size in steady),
                                    100 * spreads[which]) for which in (0, 1)]
        report.rows.append(("main() %s: ns per file at %s files" % (
            case, "/".join(map(str, steady))), cells[0], "floor", cells[1], "", "+-20%",
            "yes" if spreads[0] <= 0.20 else "NO"))
    report.data["main"] = results


def check_same_outcome(langs, model, size, case, matched):
    """Both catalogues give the same result on this folder before they are timed."""
    langs.main()
    expected_name = matched if case == "match" else ENGLISH
    if len(langs.langlist()) != size or langs.lang().get("name") != expected_name:
        raise SystemExit("bench: langs.main() gave an unexpected result on %d files (%s)"
                         % (size, case))
    if model is not None:
        model.main()
        if sorted(model.langlist()) != sorted(langs.langlist()) or model.lang() != langs.lang():
            raise SystemExit("bench: langs and the pure-Python model disagree (%d files, %s)"
                             % (size, case))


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
    report.note_row("memory: %d calls x %d paths, worst growth" % (calls, len(results)),
                    "%+d blocks, %+d KB peak RSS" % (worst["blocks"], worst["peak_rss_kb"]),
                    "no growth", all_met)
    for name, figures in results.items():
        if not figures["met"]:
            report.note_row("  memory: " + name, "%+d blocks, %+d KB peak RSS"
                            % (figures["blocks"], figures["peak_rss_kb"]), "no growth", False)
    report.data["memory"] = results


# ---- output ---------------------------------------------------------------------

def print_table(report, header):
    print(header)
    columns = ("measure", "module", "vs", "reference", "ratio", "target", "met")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module-dir", default=os.path.join(REPO, "build-release"),
                        help="folder holding the built module (default: build-release)")
    parser.add_argument("--quick", action="store_true",
                        help="a smoke run: every measurement, few repeats")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    parser.add_argument("--sizes", type=lambda text: tuple(int(n) for n in text.split(",")),
                        default=SIZES, help="folder sizes for main(), comma-separated "
                        "(default: %s)" % ",".join(map(str, SIZES)))
    parser.add_argument("--rounds", type=int, help="interleaved rounds (default: 15, quick: 3)")
    parser.add_argument("--only", choices=("calls", "main", "import", "memory"), action="append",
                        help="run only these parts (repeatable)")
    options = parser.parse_args()
    module_dir = os.path.abspath(options.module_dir)
    editors, langs, model = import_contestants(module_dir)
    if options.quick:
        rounds, sample_ns, import_runs, memory_calls = 3, 2_000_000, 5, 2_000
    else:
        rounds, sample_ns, import_runs, memory_calls = 15, 40_000_000, 60, 100_000
    rounds = options.rounds or rounds
    parts = options.only or ["calls", "main", "import", "memory"]
    report = Report()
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
            bench_calls(report, langs, model, rounds, sample_ns // 4)
        if "main" in parts:
            bench_main(report, editors, langs, model, options.sizes, rounds, sample_ns, workdir)
        if "import" in parts:
            bench_import(report, module_dir, model is not None, import_runs, workdir)
        if "memory" in parts:
            bench_memory(report, editors, langs, memory_calls, workdir)
    report.data["environment"] = {
        "python": sys.version.split()[0], "executable": sys.executable,
        "module": getattr(langs, "__file__", None), "model": model is not None,
        "rounds": rounds, "quick": options.quick}
    report.data["table"] = [dict(zip(("measure", "module", "vs", "reference", "ratio",
                                      "target", "met"), row)) for row in report.rows]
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
