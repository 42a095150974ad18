"""Threads whose failures the test reports."""

__all__ = ["guarded"]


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
