"""The example host's settings editor: the settings file is one JSON object.

`langs` uses it through exactly three calls: ``ConfigEditor("configs.json")``,
``read()``, and ``write(configs)`` with the object that ``read()`` returned.
A host may use it the same way for its own settings::

    editor = ConfigEditor("configs.json")
    configs = editor.read()
    configs["theme"] = "dark"
    editor.write(configs)

The settings file:

* is UTF-8 JSON holding one object, written indented and with non-ASCII text
  kept as it is (a byte-order mark is accepted when reading);
* may be missing: ``read()`` then returns ``{"language": None}``, which the
  module treats as "no language chosen yet", so it picks a fallback language
  and its ``write`` creates the file;
* may lack the key "language": ``read()`` adds it with the value None for the
  same reason (the module reads that item for every language file it finds);
  every other key is kept as it is and survives a read/write round trip;
* is never replaced silently when it cannot be used: a file that is not valid
  UTF-8, not valid JSON (nested too deeply for the reader included), not a
  JSON object, not a regular file (a FIFO, a device) or larger than
  `MAX_BYTES` makes ``read()`` raise `SettingsError` at once and is left
  untouched. Other operating-system errors (permissions, a directory in its
  place) propagate as they are.
* is refused the same way when ``write()`` could not store back what it
  holds: ``NaN``, ``Infinity`` or ``-Infinity`` (which Python's JSON reader
  accepts but JSON has not) or a number too large for a float (``1e999``).
  Read, they would make every later ``write()`` fail, and with it the
  module's fallback, which would drop that failure silently; the error names
  the value.

``write()`` never leaves a truncated or half-written settings file: it
serialises the whole object first, writes it to a temporary file in the same
folder, flushes and syncs that file to disk, and only then puts it in place of
the old one with an atomic rename. If anything fails on the way (a value that
JSON cannot hold, a full disk, an interrupt at any point), the old file stays
as it was, the temporary file is removed and the first error is the one
raised; only a folder that forbids removing files (an append-only one) keeps
the temporary file. The replacement keeps the old file's permission bits, and
a settings file that is a symbolic link keeps being one: the file it points to
is replaced.
"""
import errno
import functools
import json
import os
import stat

__all__ = ["ConfigEditor", "SettingsError", "MAX_BYTES"]

LANGUAGE_KEY = "language"
# Far beyond any settings file; a larger one is refused rather than read.
MAX_BYTES = 1024 * 1024
# Tries at a free temporary name before giving up.
NAME_ATTEMPTS = 100


class SettingsError(ValueError):
    """The settings file exists but cannot be used as settings."""

    def __init__(self, path, problem):
        super().__init__("settings file %r cannot be read: %s" % (path, problem))
        self.path = path
        self.problem = problem


class ConfigEditor:
    """Reads and writes the settings file at `path`.

    A relative path is taken from the current directory at construction, so a
    later change of directory does not move the settings file.
    """

    def __init__(self, path):
        self.path = os.path.abspath(os.fspath(path))

    def read(self):
        """The settings as a new dict (see the module's documentation)."""
        try:
            raw = _read_regular_file(self.path)
        except FileNotFoundError:
            return {LANGUAGE_KEY: None}
        except _Unusable as unusable:
            raise SettingsError(self.path, str(unusable)) from None
        try:
            text = raw.decode("utf-8-sig")
        except UnicodeDecodeError as error:
            raise SettingsError(self.path, "not UTF-8 (%s)" % error) from error
        try:
            configs = json.loads(text, parse_constant=_finite_number, parse_float=_finite_number)
        except _Unstorable as value:
            raise SettingsError(self.path, "it holds the number %s, which write() could not "
                                "store back (JSON has no NaN or infinite numbers)" % value) \
                from None
        except RecursionError as error:
            raise SettingsError(self.path, "not valid JSON (nested too deeply to be read)") \
                from error
        except ValueError as error:
            raise SettingsError(self.path, "not valid JSON (%s)" % error) from error
        if not isinstance(configs, dict):
            raise SettingsError(self.path, "it holds a JSON %s, not an object"
                                % type(configs).__name__)
        configs.setdefault(LANGUAGE_KEY, None)
        return configs

    def write(self, configs):
        """Stores `configs` (a dict) in place of the settings file, atomically."""
        if not isinstance(configs, dict):
            raise TypeError("settings must be a dict, not %s" % type(configs).__name__)
        # Serialised in full before the disk is touched: an unserialisable
        # value fails here and changes nothing.
        data = _serialised(configs)
        target = os.path.realpath(self.path)
        folder, base = os.path.split(target)
        try:
            mode = stat.S_IMODE(os.stat(target).st_mode)
        except FileNotFoundError:
            mode = None
        # The temporary file is named before it exists, so that the cleanup
        # finds it by that name wherever an interrupt stops the write, even
        # before open() has returned. Its descriptor belongs to the file
        # object from the moment it is opened (the opener is a partial of
        # os.open, so no Python code runs in between where an interrupt could
        # fall): only that object closes it, once, whether the with-block ends
        # or the object is dropped. Created with the old file's bits, so that
        # nobody the old file kept out can open the new one meanwhile.
        opener = functools.partial(os.open, mode=0o666 if mode is None else mode)
        temporary = None
        replaced = False
        try:
            for _ in range(NAME_ATTEMPTS):
                temporary = os.path.join(folder, ".%s.%s.tmp" % (base, os.urandom(6).hex()))
                try:
                    new_file = open(temporary, "xb", opener=opener)
                    break
                except FileExistsError:
                    temporary = None     # not ours to remove
            else:
                raise FileExistsError(errno.EEXIST, "no free temporary file name", folder)
            with new_file:
                if mode is not None:
                    os.fchmod(new_file.fileno(), mode)
                new_file.write(data)
                new_file.flush()
                os.fsync(new_file.fileno())
            os.replace(temporary, target)
            replaced = True
        finally:
            if temporary is not None and not replaced:
                _remove_quietly(temporary)
        _sync_folder(folder)


class _Unusable(Exception):
    """Why a settings file is not read at all."""


class _Unstorable(Exception):
    """A number of the settings file that write() could not store back."""


def _finite_number(text):
    """A number of the settings file, NaN and the infinite ones refused."""
    value = float(text)
    if value - value != 0:  # NaN or infinite
        raise _Unstorable(text)
    return value


def _serialised(configs):
    """The bytes of the settings file that holds `configs`."""
    return (json.dumps(configs, indent=2, ensure_ascii=False, allow_nan=False)
            + "\n").encode("utf-8")


def _read_regular_file(path):
    """The bytes of the regular file at `path`, at most MAX_BYTES of them.

    Opened without blocking and judged by the descriptor itself, so that a
    FIFO or a device put in its place is refused at once instead of waiting
    for a writer or reading without end."""
    flags = (os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOCTTY", 0)
             | getattr(os, "O_CLOEXEC", 0))
    descriptor = os.open(path, flags)
    try:
        info = os.fstat(descriptor)
        if stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if not stat.S_ISREG(info.st_mode):
            raise _Unusable("not a regular file")
        # The size it has now keeps a huge file from being read at all; the
        # read is capped all the same, as the file may grow meanwhile.
        chunks, total = [], 0
        while info.st_size <= MAX_BYTES and total <= MAX_BYTES:
            chunk = os.read(descriptor, MAX_BYTES + 1 - total)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
            total += len(chunk)
        raise _Unusable("larger than %d bytes" % MAX_BYTES)
    finally:
        os.close(descriptor)


def _remove_quietly(path):
    """Removes a temporary file while another error is on its way: a failure
    here (the file already gone, a folder that forbids removing it) must not
    take that error's place."""
    try:
        os.unlink(path)
    except OSError:
        pass


def _sync_folder(folder):
    """Makes the rename itself durable where the system allows it."""
    # The descriptor is bare from os.open() to the try-block (nothing in the
    # standard library takes a folder's descriptor into an object that
    # closes it), so an interrupt in between leaves it open; never closed
    # twice.
    try:
        descriptor = os.open(folder, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(descriptor)
    except OSError:
        pass
    finally:
        os.close(descriptor)
