"""The module under test, imported in this process with the stand-in
`editors` on the path; under LANGS_GENERIC_PATH=1 its walk and path are
rebound so that main() takes its generic path. Also its model in plain
Python, docs/langs.py."""
import functools
import os
import sys
import types

from .build import MODULE_DIR
from .rebinding import bind
from .source_tree import HERE, SOURCE_DIR, load_file

__all__ = ["STANDIN", "ENGLISH", "GENERIC_PATH", "generic_bindings",
           "import_langs", "import_model"]

STANDIN = os.path.join(HERE, "standin")
ENGLISH = "English (Google Translate)"
GENERIC_PATH = os.environ.get("LANGS_GENERIC_PATH") == "1"
_generic_path_forced = False


def path_entries():
    """What goes first on sys.path for the module and its stand-in."""
    return [MODULE_DIR, STANDIN, HERE]


def generic_bindings():
    """{name: stand-in} for the module's `walk` and `path`: the partial calls
    os.walk itself (and adds no frame to a traceback), the namespace holds
    posixpath's own splitext."""
    return {"walk": functools.partial(os.walk),
            "path": types.SimpleNamespace(splitext=os.path.splitext)}


def import_langs():
    """The module, imported in this process with the stand-in settings editor,
    its walk and path rebound to generic_bindings() under GENERIC_PATH."""
    for entry in reversed(path_entries()):
        if entry not in sys.path:
            sys.path.insert(0, entry)
    global _generic_path_forced
    import langs
    # Once only: later calls (keep_globals() makes them) must leave what a
    # test has bound in place.
    if GENERIC_PATH and not _generic_path_forced:
        _generic_path_forced = True
        bind(langs, generic_bindings())
    return langs


def import_model():
    """docs/langs.py, the module written in plain Python, imported under the
    name langs_model (the name langs is the native module's); it imports the
    stand-in `editors` as the module does."""
    if "langs_model" not in sys.modules:
        import_langs()  # puts the stand-in on the path
        sys.modules["langs_model"] = load_file(
            "langs_model", os.path.join(SOURCE_DIR, "docs", "langs.py"))
    return sys.modules["langs_model"]
