"""Host folders: the files a host keeps beside it, laid out for main(), and
chains of folders deeper than the recursion limit."""
import contextlib
import json
import os
import tempfile

__all__ = ["write_files", "host_folder", "folder_chain", "language"]


def write_files(root, files):
    """Creates `files` ({relative path: str or bytes}) under root."""
    for relative, content in files.items():
        target = os.path.join(root, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(target, mode, **({} if mode == "wb" else {"encoding": "utf-8"})) as f:
            f.write(content)


@contextlib.contextmanager
def host_folder(files=(), settings=None):
    """A temporary working directory laid out like a host's: `files` (a dict of
    relative paths, usually under "language/") and a configs.json holding
    `settings` when given. The process works in it for the duration."""
    previous = os.getcwd()
    with tempfile.TemporaryDirectory() as root:
        write_files(root, dict(files))
        if settings is not None:
            with open(os.path.join(root, "configs.json"), "w", encoding="utf-8") as f:
                json.dump(settings, f)
        os.chdir(root)
        try:
            yield root
        finally:
            os.chdir(previous)


@contextlib.contextmanager
def folder_chain(parent, depth):
    """A chain of `depth` folders named "d", each in the one before, made in
    the existing folder `parent`; yields the deepest one's path. It is made
    and removed, with the files put in it, one level at a time: os.makedirs
    and shutil.rmtree recurse once a level, past the recursion limit on 3.8
    to 3.11. Give `parent` relative to the current directory and stay there
    until the block ends: then no path these calls take is longer than the
    chain itself, however long the temporary folder's own path is."""
    folders = []
    try:
        for _ in range(depth):
            folder = os.path.join(folders[-1] if folders else parent, "d")
            os.mkdir(folder)
            folders.append(folder)
        yield folder
    finally:
        for folder in reversed(folders):
            for name in os.listdir(folder):  # files only: the next folder is gone
                os.unlink(os.path.join(folder, name))
            os.rmdir(folder)


def language(name, document=None, folder="language"):
    """One entry for host_folder(): the file of language `name`."""
    return {"%s/%s.vlang" % (folder, name): json.dumps(document if document is not None
                                                         else {"name": name})}
