"""Runs one suite as CTest's test of it: `python -m suite_runner SUITE`.

unittest's own runner, verbose, whose exit status tells a skipped suite
apart on every version: 0 when a test passed and none failed, 1 when one
failed (or none was found), SKIPPED when every test skipped; then the last
line names the reasons, which scripts/test's verdict shows. (unittest's own
status for an all-skipped suite differs between versions: CPython 3.12's is
5, the others' 0.)
"""
import sys
import unittest

# What CTest takes for a skipped test (tests/CMakeLists.txt: SKIP_RETURN_CODE).
SKIPPED = 77


class CountingResult(unittest.TextTestResult):
    """Counts the tests that passed, which unittest's result does not keep."""

    passes = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passes += 1

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self.passes += 1


def main(suite):
    runner = unittest.TextTestRunner(resultclass=CountingResult, verbosity=2)
    result = unittest.main(module=None, argv=[sys.argv[0], suite], testRunner=runner,
                           exit=False).result
    if not result.wasSuccessful():
        return 1
    if result.passes:
        return 0
    if not result.skipped:
        print("suite_runner: %s holds no test" % suite, file=sys.stderr)
        return 1
    reasons = sorted(set(reason for _, reason in result.skipped))
    # Beside unittest's report, after it.
    print("every test skipped: " + "; ".join(reasons), file=sys.stderr)
    return SKIPPED


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
