"""The verdict of scripts/test: one row per build, with its passed, failed and
skipped tests, then why tests were skipped and which failed, and last, alone
on its line, "N passed, N failed, N skipped", which CI reads.

    python3 scripts/verdict.py RUNS STATUS

RUNS is the run's record (lib.sh's record_run: title, outcome, build folder,
tab-separated), STATUS the exit status scripts/test was leaving with. A build
that was tested is read from CTest's results in its folder
(ctest-results.xml, CTest's JUnit output). A skipped test's reason is the
last line of its output: the suites' runner (tests/python/suite_runner.py),
the lint checks and the C++ unit tests' stand-in each end with it. Exits 1
when anything failed or STATUS is not 0, else 0.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

RESULTS = "ctest-results.xml"
# CTest's reasons for a test it did not run that mean "skipped", not "failed".
SKIPPED_BY = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION", "Disabled")


class Row:
    def __init__(self, title):
        self.title = title
        self.passed = self.failed = self.skipped = 0
        self.note = ""
        self.skips = {}         # reason -> [test name]
        self.failures = []      # test name, or what failed


def last_line(text):
    lines = [line.strip() for line in (text or "").splitlines() if line.strip()]
    return lines[-1] if lines else ""


def read_results(row, folder):
    try:
        suite = ElementTree.parse(os.path.join(folder, RESULTS)).getroot()
    except (OSError, ElementTree.ParseError) as error:
        row.failed += 1
        row.failures.append("no results from CTest (%s)" % error)
        return
    for case in suite.iter("testcase"):
        name, status = case.get("name"), case.get("status")
        skipped = case.find("skipped")
        why = skipped.get("message", "") if skipped is not None else ""
        if status == "run":
            row.passed += 1
        elif status == "disabled" or (status == "notrun" and why.startswith(SKIPPED_BY)):
            row.skipped += 1
            reason = last_line(case.findtext("system-out")) or why
            row.skips.setdefault(reason, []).append(name)
        else:
            row.failed += 1
            row.failures.append(name + (" (%s)" % why if why else ""))


def rows_of(record):
    rows = []
    with open(record, encoding="utf-8", errors="replace") as f:
        for line in f:
            title, outcome, folder = (line.rstrip("\n").split("\t") + ["", ""])[:3]
            row = Row(title)
            if outcome == "tested":
                read_results(row, folder)
            elif outcome == "passed":
                row.passed = 1
            elif outcome.startswith("skipped: "):
                row.note = "skipped"
                row.skips[outcome[len("skipped: "):]] = []
            else:
                row.failed = 1
                row.failures.append(outcome)
            rows.append(row)
    return rows


def show(rows, status):
    if (status != 0 or not rows) and not any(row.failed for row in rows):
        stopped = Row("scripts/test itself")
        stopped.failed = 1
        stopped.failures.append("stopped with status %d before the end (see above)" % status
                                if status else "no build was recorded")
        rows.append(stopped)
    width = max([len(row.title) for row in rows] + [len("build")])
    print()
    print("== verdict")
    print("%-*s  %6s  %6s  %7s" % (width, "build", "passed", "failed", "skipped"))
    for row in rows:
        if row.note:
            print("%-*s  %s" % (width, row.title, row.note))
        else:
            print("%-*s  %6d  %6d  %7d" % (width, row.title, row.passed, row.failed, row.skipped))
    for heading, entries in (
            ("skipped", [(row.title, "%s%s" % (", ".join(names) + ": " if names else "", reason))
                         for row in rows for reason, names in row.skips.items()]),
            ("failed", [(row.title, failure) for row in rows for failure in row.failures])):
        if entries:
            print("%s:" % heading)
            for title, text in entries:
                print("  %s: %s" % (title, text))
    totals = [sum(getattr(row, field) for row in rows) for field in ("passed", "failed", "skipped")]
    print("%d passed, %d failed, %d skipped" % tuple(totals))
    return 1 if totals[1] else 0


def main(argv):
    record, status = argv[1], int(argv[2])
    try:
        rows = rows_of(record)
    except OSError as error:
        rows = []
        print("scripts/verdict.py: no record of the run: %s" % error, file=sys.stderr)
    return show(rows, status)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
