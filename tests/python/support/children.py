"""Fresh interpreters: a child runs code with the module and its stand-in on
its path, and may report values back to the test."""
import json
import os
import subprocess
import sys
import textwrap

from .module import path_entries

__all__ = ["run_isolated", "child_result", "child_reports"]


def run_isolated(code, cwd=None, env=None, timeout=120, path=None, launcher=()):
    """Runs `code` in a fresh interpreter; returns the CompletedProcess.

    `path` entries come first on sys.path, before the module and the stand-in;
    `launcher` is a command that starts the interpreter, such as a debugger's.
    """
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(list(path or []) + path_entries())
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


def child_reports(code, **options):
    """Runs `code` as child_result() does and returns the CompletedProcess
    and every value that the code passed to report(), without judging them:
    for a caller that runs many children at once, or that looks into a
    child's crash itself."""
    finished = run_isolated(_REPORTING + textwrap.dedent(code), **options)
    reports = [json.loads(line[len(_RESULT):]) for line in finished.stdout.splitlines()
               if line.startswith(_RESULT)]
    return finished, reports
