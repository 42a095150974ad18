"""The source tree: its files, a copy of them, the README's blocks and the
list of supported CPython versions."""
import os
import re
import shutil
import subprocess

__all__ = ["HERE", "SOURCE_DIR", "load_file", "copy_source_tree", "readme_blocks",
           "example_editors", "supported_versions"]

# The suites' folder, which holds this package.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.environ.get("LANGS_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))


def load_file(name, path):
    """The Python file at `path`, run as a new module called `name`; it does
    not enter sys.modules."""
    import importlib.util
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def copy_source_tree(destination):
    """Copies the source tree's files as they are now into `destination`: the
    ones git tracks and the new ones it does not ignore, so that work not yet
    committed is in the copy, and no build. Returns False, copying nothing,
    when the tree is not a git checkout."""
    try:
        listed = subprocess.run(["git", "-C", SOURCE_DIR, "ls-files", "-z", "--cached",
                                 "--others", "--exclude-standard"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    except FileNotFoundError:
        return False
    if listed.returncode != 0:
        return False
    for name in sorted(set(os.fsdecode(name) for name in listed.stdout.split(b"\0") if name)):
        source = os.path.join(SOURCE_DIR, name)
        # A file deleted and not yet committed is still listed.
        if os.path.lexists(source):
            target = os.path.join(destination, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(source, target, follow_symlinks=False)
    return True


def readme_blocks(kind):
    """The README's fenced blocks of `kind` ("sh", "yaml"), each as its text."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        return re.findall(r"^```%s\n(.*?)^```$" % re.escape(kind), f.read(), re.M | re.S)


def example_editors():
    """examples/editors.py, the example host's settings editor, loaded by path
    under a name of its own: the stand-in `editors` may be in sys.modules."""
    return load_file("example_editors", os.path.join(SOURCE_DIR, "examples", "editors.py"))


def supported_versions(*where):
    """The supported CPython versions of cpython-versions.txt ("3.8", "3.13t",
    ...), oldest first; with `where`, only those found there ("found", "sid",
    "built")."""
    with open(os.path.join(SOURCE_DIR, "cpython-versions.txt"), encoding="utf-8") as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    return [version for version, found in rows if not where or found in where]
