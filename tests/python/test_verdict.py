"""scripts/test's verdict (scripts/verdict.py), run as scripts/test runs it on
a record of builds and CTest's JUnit results: one row per build, the skip
reasons and the failures, and the closing line that CI reads."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import support

VERDICT = os.path.join(support.SOURCE_DIR, "scripts", "verdict.py")
CLOSING = re.compile(r"^(\d+) passed, (\d+) failed, (\d+) skipped$")


def testcase(name, status, output="", skipped=None, failure=None):
    reason = ('<skipped message="%s"/>' % skipped if skipped else
              '<failure message="%s"/>' % failure if failure else "")
    return ('<testcase name="%s" classname="%s" time="0.1" status="%s">%s<properties/>'
            '<system-out>%s</system-out></testcase>' % (name, name, status, reason, output))


def results(*cases):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="x" tests="%d">%s'
            '</testsuite>' % (len(cases), "".join(cases)))


PASSING = results(testcase("python.test_main", "run", "OK\n"),
                  testcase("lint.ruff", "run"),
                  testcase("python.test_install", "notrun",
                           "test_x ... skipped 'sanitizer'\nevery test skipped: the sanitizer\n",
                           skipped="SKIP_RETURN_CODE=77"),
                  testcase("python.test_model", "notrun",
                           "every test skipped: the sanitizer\n", skipped="SKIP_RETURN_CODE=77"))
FAILING = results(testcase("python.test_main", "run"),
                  testcase("python.test_queries", "fail", "FAILED (failures=1)\n",
                           failure="Failed"),
                  testcase("python.test_leaks", "notrun", skipped="Fixture required"))


class Verdict(unittest.TestCase):
    def verdict(self, runs, status=0):
        """(exit status, output lines) of the verdict on `runs`: [(title,
        outcome, results or None)], each build's results written to a folder
        of its own."""
        with tempfile.TemporaryDirectory() as root:
            record = os.path.join(root, "runs.tsv")
            with open(record, "w", encoding="utf-8") as f:
                for at, (title, outcome, xml) in enumerate(runs):
                    folder = os.path.join(root, "build-%d" % at)
                    os.mkdir(folder)
                    if xml is not None:
                        with open(os.path.join(folder, "ctest-results.xml"), "w",
                                  encoding="utf-8") as out:
                            out.write(xml)
                    f.write("%s\t%s\t%s\n" % (title, outcome, folder))
            ran = subprocess.run([sys.executable, VERDICT, record, str(status)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 universal_newlines=True, timeout=60)
        return ran.returncode, ran.stdout.splitlines()

    def test_rows_reasons_failures_and_the_closing_line(self):
        cases = [
            # (label, runs, status, exit status, closing counts, lines shown)
            ("all passed, some skipped, a build not found",
             [("CPython 3.8", "tested", PASSING),
              ("CPython 3.9", "skipped: not found", None),
              ("the example host on CPython 3.14", "passed", None)], 0,
             0, (3, 0, 2),
             [re.compile(r"^CPython 3\.8 +2 +0 +2$"), re.compile(r"^CPython 3\.9 +skipped$"),
              "  CPython 3.8: python.test_install, python.test_model: every test skipped: "
              "the sanitizer", "  CPython 3.9: not found"]),
            ("a failed test, a test not run, a failed build, a failed step",
             [("CPython 3.8", "tested", FAILING),
              ("CPython 3.12", "the build failed", None),
              ("the example host", "failed with status 1", None)], 0,
             1, (1, 4, 0),
             ["failed:", "  CPython 3.8: python.test_queries", "  CPython 3.8: "
              "python.test_leaks (Fixture required)", "  CPython 3.12: the build failed",
              "  the example host: failed with status 1"]),
            ("CTest left no results", [("CPython 3.8", "tested", None)], 0,
             1, (0, 1, 0), [re.compile(r"^  CPython 3\.8: no results from CTest")]),
            ("the command stopped early", [("CPython 3.8", "tested", PASSING)], 2,
             1, (2, 1, 2), ["  scripts/test itself: stopped with status 2 before the end "
                            "(see above)"]),
            ("nothing recorded", [], 0, 1, (0, 1, 0),
             ["  scripts/test itself: no build was recorded"]),
        ]
        for label, runs, status, exit_status, counts, shown in cases:
            with self.subTest(label):
                returned, lines = self.verdict(runs, status)
                self.assertEqual(returned, exit_status, "\n".join(lines))
                closing = CLOSING.match(lines[-1])
                self.assertIsNotNone(closing, lines)
                self.assertEqual(tuple(int(n) for n in closing.groups()), counts, lines)
                self.assertEqual(sum(1 for line in lines if CLOSING.match(line)), 1, lines)
                for wanted in shown:
                    if isinstance(wanted, str):
                        self.assertIn(wanted, lines)
                    else:
                        self.assertTrue(any(wanted.match(line) for line in lines),
                                        (wanted.pattern, lines))


@support.reference_only()
class ScriptStatus(unittest.TestCase):
    """A script that keeps a run record (lib.sh's keep_run_record, as
    scripts/test does) ends with the verdict, and fails when it does."""

    def test_the_verdict_is_the_last_word_and_the_status(self):
        cases = [
            # (label, what the script records, how it ends, its status, closing line)
            ("all passed", 'record_run "the example host" passed', "exit 0", 0,
             "1 passed, 0 failed, 0 skipped"),
            ("a build failed, the script went on to the end",
             'record_run "CPython 3.8" "the build failed"', "exit 0", 1,
             "0 passed, 1 failed, 0 skipped"),
            ("the script stopped at a failing step", 'record_run "the example host" passed',
             "false", 1, "1 passed, 1 failed, 0 skipped"),
        ]
        for label, recorded, ending, status, closing in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                script = "\n".join([
                    "source %s" % os.path.join(support.SOURCE_DIR, "scripts", "lib.sh"),
                    "keep_run_record %s" % os.path.join(root, "runs.tsv"),
                    recorded, ending, "echo not reached"])
                ran = subprocess.run(["bash", "-c", script], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, universal_newlines=True,
                                     timeout=60)
                self.assertEqual(ran.returncode, status, ran.stdout)
                self.assertEqual(ran.stdout.splitlines()[-1], closing, ran.stdout)
                self.assertNotIn("not reached", ran.stdout)



if __name__ == "__main__":
    unittest.main()
