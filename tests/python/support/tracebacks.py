"""The module's own traceback entries, and which of the lines they cite the
interpreter's printers show."""
import os
import re
import sys

from .source_tree import SOURCE_DIR

__all__ = ["module_entries", "C_PRINTER_EXCEPTHOOK", "LINECACHE_FINDS_SOURCE_AFTER_FIRST_LOOKUP",
           "UNCAUGHT_FAILURE_HOST", "cited_lines", "expected_cited_lines"]


def module_entries(traceback):
    """The (file, function, line) of the module's own traceback entries, outermost first."""
    entries = []
    while traceback is not None:
        code = traceback.tb_frame.f_code
        if code.co_filename == "langs":
            entries.append((code.co_filename, code.co_name, traceback.tb_lineno))
        traceback = traceback.tb_next
    return entries


# Which printers show the lines that the entries cite. The interpreter's C
# printer looks for the entries' file "langs" along sys.path, where the
# module's folder holds it beside the extension: up to 3.12 the default
# excepthook prints with it. The traceback module asks linecache, which asks
# the module's loader first (the extension's, which has no source): up to
# 3.13.0 linecache then goes no further, and from 3.13 the default
# excepthook prints with the traceback module too. From 3.14, and from a
# later 3.13 patch release (3.13.15 does), linecache drops what the loader
# failed to give after that first lookup, and the next lookup finds the file
# along sys.path and keeps it: the first traceback of a process shows the
# cited lines but the first, every later one all of them. Which linecache
# this is, is asked of it rather than told by the version.
C_PRINTER_EXCEPTHOOK = sys.version_info < (3, 13)


def _linecache_keeps_no_failed_lookup():
    """Whether linecache forgets a loader that gave no source, so that its
    next lookup of that file searches sys.path."""
    import linecache

    class Sourceless:
        @staticmethod
        def get_source(name):
            return None

    probe = "langs-linecache-probe"
    linecache.getlines(probe, {"__name__": "probe", "__loader__": Sourceless})
    kept = probe in linecache.cache
    linecache.cache.pop(probe, None)
    return not kept


LINECACHE_FINDS_SOURCE_AFTER_FIRST_LOOKUP = _linecache_keeps_no_failed_lookup()


# A host that leaves a failure of main() to the default excepthook: in a
# folder whose configured language file is not JSON, on a sys.path that
# holds the module and the stand-in editors.
UNCAUGHT_FAILURE_HOST = {
    "host.py": "import langs\n\nlangs.main()\n",
    "language/X.vlang": "{not json",
    "configs.json": '{"language": "X"}',
}


def cited_lines(printed):
    """[(line, the source line printed below its entry, or None)] for each of
    the module's entries in the printed traceback `printed`."""
    lines = printed.splitlines()
    cited = []
    for at, line in enumerate(lines):
        entry = re.match(r'  File "langs", line (\d+), in ', line)
        if entry:
            below = lines[at + 1] if at + 1 < len(lines) else ""
            shown = below.strip() if below.startswith("    ") else None
            cited.append((int(entry.group(1)), shown))
    return cited


def expected_cited_lines(first_in_process=True, traceback_module=False):
    """cited_lines() of the uncaught failure of UNCAUGHT_FAILURE_HOST, printed
    by the default excepthook or by the traceback module: its two entries,
    with docs/langs.py's lines where the printer shows them."""
    with open(os.path.join(SOURCE_DIR, "docs", "langs.py"), encoding="utf-8") as f:
        source = f.read().splitlines()
    if C_PRINTER_EXCEPTHOOK and not traceback_module:
        shown = (20, 21)
    elif LINECACHE_FINDS_SOURCE_AFTER_FIRST_LOOKUP:
        shown = (21,) if first_in_process else (20, 21)
    else:
        shown = ()
    return [(line, source[line - 1].strip() if line in shown else None) for line in (20, 21)]
