"""Sources put before a child interpreter's own code, for the children that
need private interfaces of the interpreter: sub-interpreters, and
allocations that fail on request."""


# Source for a fresh interpreter that works with sub-interpreters through the
# private interface each CPython version has: new_interpreter() makes one that
# shares the main interpreter's settings (as 3.8 to 3.11 always do),
# run_in(interpreter, code) returns None or "<class 'Error'>: message", and
# end_interpreter(interpreter) destroys it.
SUBINTERPRETERS = '''
import sys as _sys
try:
    import _interpreters as _interpreters
except ImportError:
    import _xxsubinterpreters as _interpreters


def new_interpreter():
    if _sys.version_info >= (3, 13):
        return _interpreters.create("legacy")
    if _sys.version_info >= (3, 12):
        return _interpreters.create(isolated=False)
    return _interpreters.create()


def run_in(interpreter, code):
    try:
        failure = _interpreters.run_string(interpreter, code)
    except getattr(_interpreters, "RunFailedError", ()) as exc:
        return str(exc)
    if failure is None:
        return None
    return "<class '%s'>: %s" % (failure.type.__name__, failure.msg)


def end_interpreter(interpreter):
    _interpreters.destroy(interpreter)
'''


# Source for a fresh interpreter that fails allocations: attempt(call, start,
# stop) makes allocations start + 1 to stop fail (or leaves that to `call`,
# without a start), calls `call`, and returns (its result, the exception it
# raised), each None where there is none, with the failures over.
FAILING_ALLOCATIONS = '''
import _testcapi


def attempt(call, start=None, stop=None):
    # Locals only, and the hooks removed again and again until that works:
    # the window of failures may outlast the call.
    result = caught = None
    try:
        if start is not None:
            _testcapi.set_nomemory(start, stop)
        result = call()
    except BaseException as exc:
        caught = exc
    while True:
        try:
            _testcapi.remove_mem_hooks()
            break
        except MemoryError:
            pass
    return result, caught
'''
