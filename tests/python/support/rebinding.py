"""Names of the module under test, or of the built-ins, bound for a test and
put back after it; ABSENT stands for a name that is not bound at all."""
import contextlib
import functools

__all__ = ["ABSENT", "bound", "bind", "keep_globals", "rebound"]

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
    # The module's import rebinds through this file: imported when called.
    from .module import import_langs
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
