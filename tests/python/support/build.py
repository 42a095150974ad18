"""Facts of the build under test and of the interpreter that runs it, and
what the suites scale or skip by them."""
import datetime
import os
import shutil
import sys
import sysconfig
import unittest

from .folders import write_files
from .source_tree import HERE, supported_versions

__all__ = ["MODULE_DIR", "REFERENCE", "reference_only", "UNDER_SANITIZER",
           "THREAD_SANITIZED_INTERPRETER", "DEBUG_BUILD", "SIGNALS_ABORT_DEBUG_BUILDS",
           "FREE_THREADED", "scaled", "SAMPLE", "sampled", "built_module",
           "package_with_module", "has_testcapi"]

MODULE_DIR = os.environ.get("LANGS_MODULE_DIR") or os.path.join(HERE, "..", "..", "build")
# The reference CPython, the first supported version: the suites that run the
# packaging tools or the project's scripts, which choose their interpreters
# themselves, run in its build only (reference_only()).
REFERENCE = tuple(int(part) for part in supported_versions()[0].split("."))

# Set when the suites run against the sanitizer build, where every call is many
# times slower: loops then run fewer times.
UNDER_SANITIZER = bool(os.environ.get("LANGS_UNDER_SANITIZER"))
# The interpreter itself built with ThreadSanitizer, whose runtime is then
# in every child too (the AddressSanitizer builds only preload theirs).
THREAD_SANITIZED_INTERPRETER = "--with-thread-sanitizer" in (
    sysconfig.get_config_var("CONFIG_ARGS") or "")


def reference_only(*reasons):
    """Skips the decorated test or class but in the reference CPython's build
    outside the sanitizers, and where one of `reasons` (each a reason to skip,
    or None) is given: for tests that run the project's scripts or tools,
    which choose their interpreters themselves and would run with the
    sanitizer's runtime preloaded."""
    if UNDER_SANITIZER:
        reason = "the tools it runs would run with the sanitizer preloaded"
    elif sys.version_info[:2] != REFERENCE:
        reason = ("the tools it runs choose their interpreters themselves: it runs in the "
                  "reference CPython %d.%d's build only" % REFERENCE)
    else:
        reason = next((given for given in reasons if given), None)
    return unittest.skipIf(reason, reason)


# A debug build of the interpreter (3.11's, in scripts/test) aborts now and
# then, plain Python as well as the module, with "Slot * of type int
# succeeded with an exception set" when a signal's KeyboardInterrupt falls
# inside the interpreter's own C code: tests driven by signals skip there.
DEBUG_BUILD = hasattr(sys, "gettotalrefcount")
SIGNALS_ABORT_DEBUG_BUILDS = "a debug build's own checks can abort on a signal's exception"

# A free-threaded build of the interpreter (3.13 on, configure --disable-gil),
# whether or not the interpreter lock has been turned on again.
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def scaled(count):
    """An iteration count, cut down under the sanitizers."""
    return max(count // 20, 10) if UNDER_SANITIZER else count


# Set (to K) by the test command for its slowest builds, the sanitizers on
# the newest CPython and emulation, where each fresh interpreter costs most:
# the suites' largest tables of cases then run every K-th case, from an
# offset that moves each day, so that K days' runs cover them all.
SAMPLE = int(os.environ.get("LANGS_SAMPLE") or 1)


def sampled(cases):
    """`cases`, a dict of label: case, or the day's sample of them where
    LANGS_SAMPLE is set; a line on stderr names the sample."""
    if SAMPLE <= 1:
        return cases
    offset = datetime.date.today().toordinal() % SAMPLE
    labels = sorted(cases)[offset::SAMPLE]
    sys.stderr.write("sampled %d of %d cases (LANGS_SAMPLE=%d, offset %d)\n"
                     % (len(labels), len(cases), SAMPLE, offset))
    return {label: cases[label] for label in labels}


def built_module():
    """The path of the extension under test, or None when it is not built."""
    import importlib.machinery
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        candidate = os.path.join(MODULE_DIR, "langs" + suffix)
        if os.path.exists(candidate):
            return candidate
    return None


def package_with_module(root):
    """Makes root/pkg, a package holding a copy of the extension under test,
    so that it imports as pkg.langs with `root` on sys.path."""
    write_files(root, {"pkg/__init__.py": ""})
    shutil.copy(built_module(), os.path.join(root, "pkg"))


def has_testcapi():
    """Whether this interpreter has the test C API, with allocation failure
    injection (_testcapi.set_nomemory)."""
    try:
        import _testcapi
    except ImportError:
        return False
    return hasattr(_testcapi, "set_nomemory")
