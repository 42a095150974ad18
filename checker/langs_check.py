"""langs-check: checks a host application's language folder before it ships.

The `langs` module reports a broken language file only when the host starts,
and some faults (a broken fallback file, missing texts) not even then. This
checker reads the host's folder the way the module does and reports, without
changing anything:

* language files that cannot be read or parsed: not UTF-8 (with the byte
  offset of the first bad byte), not JSON (with the reader's line and column),
  too large, dangling or looping symlinks, files that are not regular files;
* language names found more than once, with their files and the one the
  module loads (the last in walk order);
* for every language file holding a JSON object, the keys it lacks and the
  keys it has beyond the reference language, nested objects compared by
  dotted key paths ("menu.file.open"); the keys of one object that are
  missing (or extra) are one finding, which names that object's path once;
* whether the settings file's "language" names an installed language, and
  if not, the language the module falls back to; broken settings files.

What a language file is, and its name, follow the module exactly: the walk is
os.walk("language")'s (directory symlinks are listed but not followed), to
the end of a chain of folders of any depth, as the module walks; a file is a
language file when os.path.splitext(name)[-1] == ".vlang" (so "x.VLANG" is
not, nor are ".vlang" and "..vlang", whose leading dots splitext counts to
the name, leaving no extension; "a.b.vlang" names "a.b"), its name is
os.path.splitext(name)[0], and it is opened from the folder it was found in.
The fallback opens the last file of the chosen name that the walk found, else
"language/<name>.vlang".

The settings file is judged the way the settings editor that ships beside
the module, examples/editors.py, reads it: UTF-8 JSON holding one object, a
byte-order mark accepted; a missing file, or a missing "language" key, read
as no language chosen (null), so that main() falls back; a file that is not
UTF-8 or JSON, not an object, not a regular file or larger than the editor's
limit (SETTINGS_MAX_BYTES, 1 MiB; --max-bytes limits the settings file too)
refused with its SettingsError, which main() passes on, as is one that holds
what the editor's write() could not store back (NaN, Infinity, a number too
large for a float). A host with a
settings editor of its own is held to the module's own rule: main() reads
the item "language" of what read() returns at the first language file it
finds, so a missing key is a KeyError there.

Severities. error: unreadable or unparsable language files, duplicate names,
missing keys, keys that are an object on one side only, a folder under
language/ that cannot be listed, a settings language that is not installed
or whose file cannot be loaded, a missing or broken settings file, a
--reference language that is not installed. warning: extra keys, language
documents that are not JSON objects, no usable default reference language.
note: names that look like language files but are not (a folder "x.vlang",
"x.VLANG", ".vlang", "..vlang"); notes never change the exit status.

Exit status: 0 nothing wrong (warnings allowed unless --strict), 1 something
wrong, 2 the folder cannot be checked (no language/ folder, not a folder, not
readable), the check itself failed (an unexpected-error finding), or the
command line is wrong (argparse's message on stderr, nothing on stdout).

--json prints one object (format 3), whatever the exit status once the
command line is read:

  {"format": 3, "root": str, "reference": str, "strict": bool,
   "max_bytes": int, "exit_status": int, "verdict": "ok"|"failed"|"unchecked",
   "counts": {"errors": int, "warnings": int, "notes": int},
   "names": [str, ...],            # language names in walk order, as the
                                   # module's lang_list holds them
   "files": [{"path": str, "name": str, "opened_by_module": bool,
              "problem": null | {"kind": str, "message": str, ...}}, ...],
   "languages": [{"name": str, "files": [str, ...], "loads": str,
                  "status": str, "missing": int, "extra": int,
                  "mismatched": int}, ...],       # numbers of keys
   "settings": {"path": "configs.json", "problem": null | str (a kind),
                "language": str | null, "installed": bool,
                "fallback": null | {"language": str | null, "random": bool,
                                    "loads": bool | null}},
   "findings": [{"severity": "error"|"warning"|"note", "kind": str,
                 "where": str, "message": str, ...}, ...]}

"opened_by_module" marks the file the module opens when its language is
configured (the last of its name in walk order), whether or not it then
loads; "names" keeps duplicates, as the
module's list does. "fallback" tells what the module does when the settings
name no installed language: "English (Google Translate)" when installed,
else a random installed language ("random": true), else nothing; "loads" is
false when that file cannot be loaded (the fallback opens the last file of
that name in walk order, and its failures are silent). A finding about keys
(missing-key, extra-key, mismatched-key) covers the keys of one object:
"parent" is that object's dotted key path ("" at the top of the document),
"keys" all its keys concerned (its message names the first 20). Format 2
called "opened_by_module" "loaded". Format 1 gave one finding, with the
key's whole dotted path, for every key, and the lists of those paths in
"languages".

Paths are relative to the root ("language/sub/x.vlang"). Every string that
comes from a file name or a document is given in the report's escaped form,
once: bytes of a file name that are not UTF-8 as \\xNN, unprintable
characters as \\n, \\t, \\xNN, \\uNNNN (a lone surrogate of a document as
\\udcNN), and the backslash itself as \\\\. Finding kinds: cannot-open,
dangling-symlink, symlink-loop, not-regular-file, too-large, not-utf8
("offset"), not-json ("line", "column"), unexpected-error, unlisted-folder,
duplicate ("files", "loads"), missing-key / extra-key / mismatched-key
("parent", "keys"), not-an-object, no-reference, not-a-language-file, and for the
settings file settings-missing, settings-unreadable, settings-not-json,
settings-not-storable (a value that the shipped editor could not write back),
settings-not-object, settings-no-language, settings-language-not-string,
settings-language-not-installed, settings-language-fails; and, for a folder
that cannot be checked, no-language-folder, language-not-a-folder,
language-unreadable.
"""
import argparse
import codecs
import errno
import json
import os
import shlex
import stat
import sys
from itertools import compress, repeat

__all__ = ["main", "check", "DEFAULT_REFERENCE", "DEFAULT_MAX_BYTES"]

DEFAULT_REFERENCE = "English (Google Translate)"
DEFAULT_MAX_BYTES = 16 * 1024 * 1024
EXTENSION = ".vlang"
LANGUAGE_FOLDER = "language"
SETTINGS_FILE = "configs.json"
SETTINGS_KEY = "language"
# The largest settings file that the shipped settings editor reads (its
# MAX_BYTES); it refuses a larger one.
SETTINGS_MAX_BYTES = 1024 * 1024
JSON_FORMAT = 3
# Keys named in one finding's message; its "keys" in the JSON object has all.
SHOWN_KEYS = 20

EXIT_OK, EXIT_FAILED, EXIT_UNCHECKED = 0, 1, 2


# ---------------------------------------------------------------- escaping --

_SHORT_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\"}


def escape(text, document=False):
    """`text` safe to print: unprintable characters become a backslash escape,
    everything printable stays as it is. In a name from the file system a
    surrogate U+DC80..U+DCFF stands for a byte that is not UTF-8 and is shown
    as that byte, \\xNN; in a string from a `document` it is a lone surrogate
    of the JSON text and is shown as one, \\udcNN."""
    if text.isprintable() and "\\" not in text:
        return text
    out = []
    for char in text:
        code = ord(char)
        if char in _SHORT_ESCAPES:
            out.append(_SHORT_ESCAPES[char])
        elif 0xDC80 <= code <= 0xDCFF and not document:
            out.append("\\x%02x" % (code - 0xDC00))
        elif char.isprintable():
            out.append(char)
        elif code < 0x100:
            out.append("\\x%02x" % code)
        elif code < 0x10000:
            out.append("\\u%04x" % code)
        else:
            out.append("\\U%08x" % code)
    return "".join(out)


def _in_quotes(escaped):
    return '"%s"' % escaped.replace('"', '\\"')


def quoted(text, document=False):
    return _in_quotes(escape(text, document))


def dotted(key_path):
    """A key path as the report gives it: its keys, each escaped, joined by dots."""
    return ".".join(escape(key, document=True) for key in key_path)


def quoted_path(key_path):
    return _in_quotes(dotted(key_path))


def json_kind(value):
    if isinstance(value, dict):
        return "an object"
    if isinstance(value, list):
        return "an array"
    if isinstance(value, str):
        return "a string"
    if isinstance(value, bool):
        return "a boolean"
    if value is None:
        return "null"
    return "a number"


# ----------------------------------------------------------------- reading --

class Problem:
    """Why a file could not be read or parsed: a kind, a message and details."""

    def __init__(self, kind, message, short, **details):
        self.kind = kind
        self.message = message
        self.short = short
        self.details = details


def _file_type(mode):
    for test, label in ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"),
                        (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a character device"),
                        (stat.S_ISBLK, "a block device")):
        if test(mode):
            return label
    return "not a regular file"


def _stat_problem(full, error):
    if error.errno == errno.ELOOP:
        return Problem("symlink-loop", "symlink loop", "symlink loop")
    if error.errno == errno.ENOENT and os.path.islink(full):
        try:
            target = os.readlink(full)
        except OSError:
            target = "?"
        return Problem("dangling-symlink", "dangling symlink (points to %s, which does not exist)"
                       % quoted(target), "dangling symlink")
    return Problem("cannot-open", "cannot be opened: %s" % (error.strerror or error),
                   "cannot be read")


def _too_large(size, limit):
    return Problem("too-large", "too large to check: %s bytes, over the limit of %d bytes "
                   "(--max-bytes)" % (size, limit), "too large", size=size, limit=limit)


def read_bytes(full, limit):
    """The contents of file `full` (at most `limit` bytes), or a Problem. Never
    opens anything but a regular file, so a FIFO or a device cannot hang it."""
    try:
        info = os.stat(full)
    except OSError as error:
        return _stat_problem(full, error)
    if not stat.S_ISREG(info.st_mode):
        label = _file_type(info.st_mode)
        return Problem("not-regular-file", "not a regular file (%s)" % label, label)
    if info.st_size > limit:
        return _too_large(info.st_size, limit)
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOCTTY", 0)
    try:
        descriptor = os.open(full, flags | getattr(os, "O_CLOEXEC", 0))
    except OSError as error:
        return _stat_problem(full, error)
    try:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            return Problem("not-regular-file", "not a regular file", "not a regular file")
        chunks, total = [], 0
        while True:
            chunk = os.read(descriptor, min(1 << 20, limit + 1 - total))
            if not chunk:
                break
            chunks.append(chunk)
            total += len(chunk)
            if total > limit:
                return _too_large("more than %d" % limit, limit)
        return b"".join(chunks)
    except OSError as error:
        return Problem("cannot-open", "cannot be read: %s" % (error.strerror or error),
                       "cannot be read")
    finally:
        os.close(descriptor)


def parse_document(data, settings=False):
    """The JSON document in `data` as the module reads a language file (the
    text opened with encoding "utf-8", universal newlines, then json.load),
    or for the `settings` file as the shipped settings editor reads it (the
    bytes decoded as UTF-8 after an optional byte-order mark, then
    json.loads); or a Problem."""
    skipped = 3 if settings and data.startswith(codecs.BOM_UTF8) else 0
    try:
        text = data[skipped:].decode("utf-8")
    except UnicodeDecodeError as error:
        offset = skipped + error.start
        return Problem("not-utf8", "not UTF-8: %s (byte 0x%02x) at byte offset %d"
                       % (error.reason, data[offset], offset), "not UTF-8", offset=offset)
    if "\r" in text and not settings:
        text = text.replace("\r\n", "\n").replace("\r", "\n")
    try:
        if settings:
            return Document(json.loads(text, parse_constant=_finite_number,
                                       parse_float=_finite_number))
        return Document(json.loads(text))
    except _Unstorable as number:
        return Problem("not-storable", "holds the number %s, which the shipped settings "
                       "editor could not write back (JSON has no NaN or infinite numbers)"
                       % number, "not storable")
    except json.JSONDecodeError as error:
        # Some of the reader's messages end in "at" already.
        reason = error.msg[:-3] if error.msg.endswith(" at") else error.msg
        return Problem("not-json", "not JSON: %s at line %d, column %d"
                       % (reason, error.lineno, error.colno), "not JSON",
                       line=error.lineno, column=error.colno)
    except RecursionError:
        return Problem("not-json", "not JSON: nested too deeply to be read", "not JSON")
    except ValueError as error:
        return Problem("not-json", "not JSON: %s" % escape(str(error)), "not JSON")


class Document:
    def __init__(self, value):
        self.value = value


class _Unstorable(Exception):
    """A number of the settings that the shipped settings editor refuses to
    read, as its write() could not store it back."""


def _finite_number(text):
    """A number of the settings, as the shipped editor reads them."""
    value = float(text)
    if value - value != 0:  # NaN or infinite
        raise _Unstorable(text)
    return value


def load(full, limit, settings=False):
    """A Document or a Problem for the file `full` (the `settings` file read
    as parse_document() says); never raises."""
    try:
        data = read_bytes(full, limit)
        if isinstance(data, Problem):
            return data
        return parse_document(data, settings)
    except Exception as error:  # anything unforeseen is a finding, not a crash
        return Problem("unexpected-error", "unexpected error while reading: %s: %s"
                       % (type(error).__name__, escape(str(error))), "unexpected error")


# --------------------------------------------------------------- comparing --

def _object_keys(mapping):
    """The keys of `mapping` whose values are objects, in order (C-level scan)."""
    return list(compress(mapping, map(isinstance, mapping.values(), repeat(dict))))


def compare_keys(reference, document, _cache=None):
    """(missing, extra, mismatched) keys of `document` against `reference`,
    both dicts, grouped by the object that holds them: each group is (the key
    path of that object, a tuple; the keys, a list), and a group of
    mismatched keys (keys holding an object on one side only) also tells
    whether the reference has the objects. One key path per group, so the
    result stays proportional to the documents however deep they nest.
    Iterative, in reference order, linear in the size of both documents; the
    scans of a level run in the interpreter's own loops. `_cache` (a dict)
    keeps the reference's per-level object keys between calls with the same
    reference."""
    cache = {} if _cache is None else _cache
    missing, extra, mismatched = [], [], []

    def group(found, prefix, keys, *more):
        if keys:
            found.append((prefix, keys) + more)

    stack = [((), reference, document)]
    while stack:
        prefix, ours, theirs = stack.pop()
        same_keys = ours.keys() == theirs.keys()
        if not same_keys:
            group(missing, prefix, [key for key in ours if key not in theirs])
        ours_nested = cache.get(id(ours))
        if ours_nested is None:
            ours_nested = cache[id(ours)] = _object_keys(ours)
        theirs_nested = _object_keys(theirs)
        if ours_nested or theirs_nested:
            theirs_set = set(theirs_nested)
            below, only_ours = [], []
            for key in ours_nested:
                if key in theirs_set:
                    below.append((prefix + (key,), ours[key], theirs[key]))
                elif key in theirs:
                    only_ours.append(key)
            group(mismatched, prefix, only_ours, True)
            ours_set = set(ours_nested)
            group(mismatched, prefix, [key for key in theirs_nested
                                       if key in ours and key not in ours_set], False)
            stack.extend(reversed(below))
        if not same_keys:
            group(extra, prefix, [key for key in theirs if key not in ours])
    return missing, extra, mismatched


def count_keys(document):
    """The number of leaf keys (values that are not objects) in a dict."""
    count, stack = 0, [document]
    while stack:
        for value in stack.pop().values():
            if isinstance(value, dict):
                stack.append(value)
            else:
                count += 1
    return count


# ------------------------------------------------------------------ report --

class Finding:
    def __init__(self, severity, kind, where, message, **details):
        self.severity = severity
        self.kind = kind
        self.where = where
        self.message = message
        self.details = details

    def line(self):
        if not self.where:
            return "%s: %s" % (self.severity, self.message)
        return "%s: %s: %s" % (self.severity, self.where, self.message)

    def as_json(self):
        result = {"severity": self.severity, "kind": self.kind, "where": self.where,
                  "message": self.message}
        result.update(self.details)
        return result


class LanguageFile:
    def __init__(self, path, full, name):
        self.path = path        # relative to the root, as the module opens it
        self.full = full
        self.name = name
        self.outcome = None     # the reference's Document or Problem, until compared
        self.problem = None     # why it cannot be read or parsed
        self.kind = None        # the JSON kind of its document ("an object", ...)
        self.results = None     # (missing, extra, mismatched) against the reference
        self.opened_by_module = False   # the file the module opens for this name


class Report:
    def __init__(self, root, reference, strict, max_bytes):
        self.root = root
        self.reference = reference
        self.strict = strict
        self.max_bytes = max_bytes
        self.findings = []
        self.files = []
        self.languages = {}     # name -> [LanguageFile], first-seen order
        self.summaries = []     # (name, json entry, line)
        self.settings = {"path": SETTINGS_FILE, "problem": None, "language": None,
                         "installed": False, "fallback": None}
        self.settings_line = None
        self.unchecked = False

    @property
    def names(self):
        return [entry.name for entry in self.files]

    def add(self, severity, kind, where, message, **details):
        self.findings.append(Finding(severity, kind, where, message, **details))

    def count(self, severity):
        return sum(1 for finding in self.findings if finding.severity == severity)

    @property
    def exit_status(self):
        if self.unchecked:
            return EXIT_UNCHECKED
        if self.count("error") or (self.strict and self.count("warning")):
            return EXIT_FAILED
        return EXIT_OK

    def verdict(self):
        if self.unchecked:
            return "verdict: cannot check this folder"
        errors, warnings = self.count("error"), self.count("warning")
        warned = "%d warning%s" % (warnings, "" if warnings == 1 else "s")
        if self.exit_status == EXIT_OK:
            return "verdict: ok" + (", " + warned if warnings else "")
        return "verdict: FAILED (%d error%s, %s%s)" % (
            errors, "" if errors == 1 else "s", warned,
            "; --strict" if self.strict and warnings else "")


# ----------------------------------------------------------------- walking --

def walk_folders(top, onerror):
    """os.walk(top, onerror=onerror) as the module walks "language": top
    down, the same order, symlinks to folders listed but not followed, a
    folder that cannot be listed reported to `onerror` and skipped. Kept on
    a stack of folders rather than by recursion, so that a chain of folders
    of any depth is walked to its end, as the module does (the recursive
    os.walk of 3.8 to 3.11 raises RecursionError past the recursion limit)."""
    stack = [top]
    while stack:
        folder = stack.pop()
        try:
            entries = os.scandir(folder)
        except OSError as error:
            onerror(error)
            continue
        folders, files = [], []
        with entries:
            while True:
                try:
                    entry = next(entries)
                except StopIteration:
                    break
                except OSError as error:
                    onerror(error)
                    folders = None
                    break
                try:
                    is_folder = entry.is_dir()
                except OSError:
                    is_folder = False
                (folders if is_folder else files).append(entry.name)
        if folders is None:
            continue
        yield folder, folders, files
        for name in reversed(folders):
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                stack.append(path)


def _not_a_language_file(file_name):
    """Why a name that looks like a language file is none, or None."""
    if not file_name.lower().endswith(EXTENSION):
        return None
    if os.path.splitext(file_name)[-1] == "":
        # "...vlang" is all name: splitext takes leading dots for the name's.
        return ("not a language file: a name that starts with dots has no extension for the "
                "module (os.path.splitext finds none)")
    return 'not a language file: the extension must be ".vlang" exactly'


def _walk(report, top):
    """Lists every language file under `top` in the module's walk order."""
    failures = []
    for directory, folders, file_names in walk_folders(top, failures.append):
        shown = LANGUAGE_FOLDER + escape(directory[len(top):])
        for folder in folders:
            if folder.lower().endswith(EXTENSION):
                report.add("note", "not-a-language-file", shown + "/" + escape(folder),
                           "a folder, not a language file")
        for file_name in file_names:
            path = shown + "/" + escape(file_name)
            if os.path.splitext(file_name)[-1] != EXTENSION:
                why = _not_a_language_file(file_name)
                if why is not None:
                    report.add("note", "not-a-language-file", path, why)
                continue
            entry = LanguageFile(path, os.path.join(directory, file_name),
                                 os.path.splitext(file_name)[0])
            report.files.append(entry)
            report.languages.setdefault(entry.name, []).append(entry)
    return failures


def _duplicates(report):
    for name, entries in report.languages.items():
        entries[-1].opened_by_module = True
        if len(entries) > 1:
            report.add("error", "duplicate", "language " + quoted(name),
                       "found %d times: %s; the module loads the last, %s"
                       % (len(entries), ", ".join(entry.path for entry in entries),
                          entries[-1].path),
                       files=[entry.path for entry in entries], loads=entries[-1].path)


def _reference(report, explicit):
    """(reference file, its document if it is an object, else None), with a
    finding when the reference is unusable. The file is read here, once."""
    entries = report.languages.get(report.reference)
    where = "language " + quoted(report.reference)
    if not entries:
        message = "the reference language is not installed; keys are not compared"
        if not explicit and report.languages:
            message += " (name the language to compare with: --reference NAME, e.g. " \
                       "--reference %s)" % shlex.quote(escape(next(iter(report.languages))))
        report.add("error" if explicit else "warning", "no-reference", where, message)
        return None, None
    chosen = entries[-1]
    outcome = load(chosen.full, report.max_bytes)
    chosen.outcome = outcome
    if isinstance(outcome, Problem):
        why = "cannot be read"
    elif not isinstance(outcome.value, dict):
        why = "is not a JSON object"
    else:
        return chosen, outcome.value
    report.add("warning", "no-reference", where,
               "the reference file %s %s; keys are not compared" % (chosen.path, why))
    return chosen, None


def _read_and_compare(report, reference_file, reference):
    """Reads every language file once, in walk order, and compares it with the
    reference; only the findings are kept, not the documents."""
    cache = {}
    for entry in report.files:
        outcome = entry.outcome if entry is reference_file else load(entry.full, report.max_bytes)
        entry.outcome = None
        if isinstance(outcome, Problem):
            entry.problem = outcome
            report.add("error", outcome.kind, entry.path, outcome.message, **outcome.details)
            continue
        value = outcome.value
        entry.kind = json_kind(value)
        if not isinstance(value, dict):
            report.add("warning", "not-an-object", entry.path,
                       "not a JSON object (%s); keys are not compared" % entry.kind)
            continue
        if reference is None or entry is reference_file:
            continue
        try:
            missing, extra, mismatched = compare_keys(reference, value, cache)
        except Exception as error:  # hostile documents must not stop the check
            report.add("error", "unexpected-error", entry.path, "unexpected error while "
                       "comparing keys: %s: %s" % (type(error).__name__, escape(str(error))))
            continue
        for prefix, keys in missing:
            report.add("error", "missing-key", entry.path, _keys_message("missing", prefix, keys),
                       **_key_details(prefix, keys))
        for prefix, keys, in_reference in mismatched:
            side = ("in the reference but not here" if in_reference
                    else "here but not in the reference")
            if len(keys) == 1:
                message = "key %s is an object %s" % (quoted_path(prefix + (keys[0],)), side)
            else:
                message = "%d keys%s are objects %s: %s" % (
                    len(keys), _in_object(prefix), side, _key_list(keys))
            report.add("error", "mismatched-key", entry.path, message,
                       **_key_details(prefix, keys))
        for prefix, keys in extra:
            report.add("warning", "extra-key", entry.path, _keys_message("extra", prefix, keys),
                       **_key_details(prefix, keys))
        entry.results = (missing, extra, mismatched)


def _in_object(prefix):
    return " in %s" % quoted_path(prefix) if prefix else ""


def _key_list(keys):
    shown = ", ".join(quoted(key, document=True) for key in keys[:SHOWN_KEYS])
    if len(keys) <= SHOWN_KEYS:
        return shown
    return "%s and %d more" % (shown, len(keys) - SHOWN_KEYS)


def _keys_message(label, prefix, keys):
    """One finding's message for the keys of one object, which names that
    object's path once: 'missing key "a.b"', 'missing 2 keys in "a": "b", "c"'."""
    if len(keys) == 1:
        return "%s key %s" % (label, quoted_path(prefix + (keys[0],)))
    return "%s %d keys%s: %s" % (label, len(keys), _in_object(prefix), _key_list(keys))


def _key_details(prefix, keys):
    return {"parent": dotted(prefix), "keys": [escape(key, document=True) for key in keys]}


def _key_count(groups):
    return sum(len(found[1]) for found in groups)


def _summaries(report, reference_file, reference):
    for name, entries in report.languages.items():
        loads = entries[-1]
        missing, extra, mismatched = loads.results or ((), (), ())
        if loads.problem is not None:
            status = loads.problem.short
        elif loads.kind != "an object":
            status = "not an object"
        elif loads is reference_file and reference is not None:
            keys = count_keys(reference)
            status = "reference, %d key%s" % (keys, "" if keys == 1 else "s")
        elif reference is None:
            status = "not compared"
        else:
            parts = ["%d %s" % (_key_count(found), label) for found, label in
                     ((missing, "missing"), (mismatched, "mismatched"), (extra, "extra")) if found]
            status = ", ".join(parts) or "ok"
        where = (loads.path if len(entries) == 1 else
                 "%d files, loads %s" % (len(entries), loads.path))
        report.summaries.append((
            {"name": escape(name), "files": [entry.path for entry in entries],
             "loads": loads.path, "status": status,
             "missing": _key_count(missing), "extra": _key_count(extra),
             "mismatched": _key_count(mismatched)},
            "language %s (%s): %s" % (quoted(name), where, status)))


# ---------------------------------------------------------------- settings --

def _fallback(report):
    """What the module's fallback does here: (json entry, message tail)."""
    if DEFAULT_REFERENCE in report.languages:
        # The fallback opens the file of that name that the walk found last.
        last = report.languages[DEFAULT_REFERENCE][-1]
        choice = quoted(DEFAULT_REFERENCE)
        if last.problem is not None:
            return ({"language": DEFAULT_REFERENCE, "random": False, "loads": False},
                    "the module falls back to %s, but its file %s is %s, so the host starts "
                    "without texts" % (choice, last.path, last.problem.short))
        return ({"language": DEFAULT_REFERENCE, "random": False, "loads": True},
                "the module falls back to %s" % choice)
    if report.files:
        return ({"language": None, "random": True, "loads": None},
                "the module falls back to a random installed language")
    return ({"language": None, "random": False, "loads": False},
            "no language is installed to fall back to, so the host starts without texts")


_REFUSED = "; the shipped settings editor refuses it (SettingsError), so main() fails"
_RAISED = "; the shipped settings editor's read() raises that error, so main() fails"


def _settings_problem(report, full, problem):
    """(kind, message) for a settings file that cannot be read or parsed,
    with what the shipped settings editor makes of it."""
    if problem.kind in ("not-json", "not-utf8"):
        return "settings-not-json", problem.message + _REFUSED
    if problem.kind == "not-storable":
        return "settings-not-storable", problem.message + _REFUSED
    if problem.kind == "too-large" and report.max_bytes >= SETTINGS_MAX_BYTES:
        return "settings-unreadable", ("larger than the %d bytes that the shipped settings "
                                       "editor reads%s" % (SETTINGS_MAX_BYTES, _REFUSED))
    if problem.kind == "too-large" or problem.kind == "unexpected-error":
        return "settings-unreadable", problem.message
    if problem.kind == "not-regular-file" and not os.path.isdir(full):
        return "settings-unreadable", problem.message + _REFUSED
    return "settings-unreadable", problem.message + _RAISED


def _check_settings(report):
    """Judges the settings file the way the shipped settings editor
    (examples/editors.py) reads it, and tells what main() then does."""
    where = SETTINGS_FILE
    settings = report.settings
    full = os.path.join(report.root, SETTINGS_FILE)

    def broken(kind, message, short):
        settings["problem"] = kind
        report.add("error", kind, where, message)
        report.settings_line = "settings: " + short

    def falls_back():
        settings["fallback"], tail = _fallback(report)
        return tail

    if not os.path.exists(full):
        dangling = " (a dangling symlink)" if os.path.lexists(full) else ""
        return broken("settings-missing",
                      "no settings file%s: the shipped settings editor reads that as no language "
                      "chosen; %s" % (dangling, falls_back()), "no settings file")
    outcome = load(full, min(report.max_bytes, SETTINGS_MAX_BYTES), settings=True)
    if isinstance(outcome, Problem):
        kind, message = _settings_problem(report, full, outcome)
        return broken(kind, message, "the settings file is " + outcome.short)
    configs = outcome.value
    if not isinstance(configs, dict):
        return broken("settings-not-object",
                      "not a JSON object (%s)%s" % (json_kind(configs), _REFUSED),
                      "the settings file is not an object")
    if SETTINGS_KEY not in configs:
        # The module's own rule, for a host whose editor leaves the key out:
        # main() reads it at the first language file it finds.
        other_editor = ("; with a host's own settings editor that leaves the key out, main() "
                        "fails with KeyError" if report.files else "")
        return broken("settings-no-language",
                      'no "language" setting: the shipped settings editor reads it as null; '
                      "%s%s" % (falls_back(), other_editor), 'no "language" setting')
    configured = configs[SETTINGS_KEY]
    if not isinstance(configured, str):
        return broken("settings-language-not-string",
                      '"language" is not a string (%s); %s' % (json_kind(configured),
                                                               falls_back()),
                      '"language" is not a string')
    settings["language"] = escape(configured, document=True)
    shown = quoted(configured, document=True)
    entries = report.languages.get(configured)
    if not entries:
        return broken("settings-language-not-installed",
                      "language %s is not installed; %s" % (shown, falls_back()),
                      "language %s is not installed" % shown)
    settings["installed"] = True
    # main() loads every file of the configured language; the first that fails stops it.
    for entry in entries:
        if entry.problem is not None:
            return broken("settings-language-fails",
                          "language %s is installed, but the module's main() fails loading %s "
                          "(%s)" % (shown, entry.path, entry.problem.short),
                          "language %s cannot be loaded" % shown)
    report.settings_line = "settings: language %s is installed" % shown


# ------------------------------------------------------------------- check --

def _language_folders_below(root, depth=2):
    """The folders below `root`, to `depth` levels and not hidden, that hold a
    language/ folder, as --root values relative to where `root` is named;
    breadth first, in name order."""
    found, level = [], [root]
    for _ in range(depth):
        below = []
        for folder in level:
            try:
                with os.scandir(folder) as entries:
                    names = sorted(entry.name for entry in entries
                                   if not entry.name.startswith(".")
                                   and entry.is_dir(follow_symlinks=False))
            except OSError:
                continue
            for name in names:
                path = os.path.join(folder, name)
                below.append(path)
                if name != LANGUAGE_FOLDER and os.path.isdir(os.path.join(path, LANGUAGE_FOLDER)):
                    found.append(os.path.normpath(path))
        level = below
    return found


def _no_language_folder(root):
    """What to say when `root` holds no language/ folder: where it was looked
    for, and the folders below that hold one, put as a host's pre-commit hook
    names them when the checker runs as one."""
    shown = escape(root)
    if not os.path.isdir(root):
        return ("no such folder: %s is not a folder (--root names the host's folder, the one "
                "holding language/)" % shown)
    message = "no such folder in %s" % (shown if root != "." else "the current directory")
    candidates = _language_folders_below(root)
    if candidates:
        first = shlex.quote(escape(candidates[0]))
        if os.environ.get("PRE_COMMIT") == "1":
            pointer = "name it in the hook: hooks: [{id: langs-check, args: [--root, %s]}]" % first
        else:
            pointer = "check it with --root %s" % first
        message += "; %s holds one: %s" % (", ".join(escape(c) for c in candidates), pointer)
    return message


def check(root=".", reference=DEFAULT_REFERENCE, strict=False, max_bytes=DEFAULT_MAX_BYTES,
          reference_given=False):
    """Checks the host folder `root`; returns a Report. Reads only; never raises
    for anything found in the folder."""
    report = Report(root, reference, strict, max_bytes)
    top = os.path.join(root, LANGUAGE_FOLDER)
    try:
        info = os.stat(top)
    except OSError as error:
        report.unchecked = True
        if error.errno == errno.ENOENT:
            report.add("error", "no-language-folder", LANGUAGE_FOLDER,
                       _no_language_folder(root))
        else:
            report.add("error", "language-unreadable", LANGUAGE_FOLDER,
                       "cannot be read: %s" % (error.strerror or error))
        return report
    if not stat.S_ISDIR(info.st_mode):
        report.unchecked = True
        report.add("error", "language-not-a-folder", LANGUAGE_FOLDER, "not a folder")
        return report

    failures = _walk(report, top)
    for failure in failures:
        failed = getattr(failure, "filename", None)
        reason = failure.strerror or str(failure)
        if failed == top or not isinstance(failed, str):
            report.unchecked = True
            report.add("error", "language-unreadable", LANGUAGE_FOLDER,
                       "cannot be read: %s" % reason)
            return report
        report.add("error", "unlisted-folder", LANGUAGE_FOLDER + escape(failed[len(top):]),
                   "cannot be listed: %s; the module skips it" % reason)

    reference_file, reference_document = _reference(report, reference_given)
    _read_and_compare(report, reference_file, reference_document)
    _duplicates(report)
    _summaries(report, reference_file, reference_document)
    _check_settings(report)
    return report


# ------------------------------------------------------------------ output --

_COLOURS = {"error": "\033[1;31m", "warning": "\033[33m", "note": "\033[36m",
            "ok": "\033[1;32m", "FAILED": "\033[1;31m", "cannot": "\033[1;31m"}
_RESET = "\033[0m"


def _paint(line, colour):
    if not colour:
        return line
    head, sep, rest = line.partition(": ")
    word = head if head != "verdict" else rest.split(" ", 1)[0].rstrip(",")
    if word not in _COLOURS:
        return line
    if head == "verdict":
        return "%s%s%s%s%s" % (head, sep, _COLOURS[word], rest, _RESET)
    return "%s%s%s%s%s" % (_COLOURS[head], head, _RESET, sep, rest)


def text_lines(report, colour=False):
    lines = [finding.line() for finding in report.findings]
    lines.extend(line for _, line in report.summaries)
    if report.settings_line:
        lines.append(report.settings_line)
    lines.append(report.verdict())
    return [_paint(line, colour) for line in lines]


def as_json(report):
    return {
        "format": JSON_FORMAT, "root": escape(report.root), "reference": escape(report.reference),
        "strict": report.strict, "max_bytes": report.max_bytes,
        "exit_status": report.exit_status,
        "verdict": ("unchecked" if report.unchecked else
                    "ok" if report.exit_status == EXIT_OK else "failed"),
        "counts": {severity + "s": report.count(severity)
                   for severity in ("error", "warning", "note")},
        "names": [escape(name) for name in report.names],
        "files": [{"path": entry.path, "name": escape(entry.name),
                   "opened_by_module": entry.opened_by_module,
                   "problem": (None if entry.problem is None else
                               dict({"kind": entry.problem.kind,
                                     "message": entry.problem.message},
                                    **entry.problem.details))}
                  for entry in report.files],
        "languages": [entry for entry, _ in report.summaries],
        "settings": None if report.unchecked else report.settings,
        "findings": [finding.as_json() for finding in report.findings],
    }


def _wants_colour(stream):
    if os.environ.get("NO_COLOR"):
        return False
    try:
        return bool(stream.isatty())
    except Exception:
        return False


def _write(stream, text):
    encoding = getattr(stream, "encoding", None)
    if encoding:
        try:
            text.encode(encoding)
        except (UnicodeEncodeError, LookupError):
            try:
                text = text.encode(encoding, "backslashreplace").decode(encoding)
            except LookupError:
                text = text.encode("ascii", "backslashreplace").decode("ascii")
    stream.write(text)
    stream.flush()


# -------------------------------------------------------------------- main --

def _byte_count(text):
    try:
        value = int(text)
    except ValueError:
        value = -1
    if value < 0:
        raise argparse.ArgumentTypeError("not a number of bytes (0 or more): %r" % text)
    return value


def _parser():
    parser = argparse.ArgumentParser(
        prog="langs-check",
        description="Checks a host application's language folder (language/*.vlang) and its "
                    "settings file (configs.json) the way the langs module reads them.",
        epilog="Exit status: 0 nothing wrong (warnings allowed unless --strict), 1 something "
               "wrong, 2 the folder cannot be checked or the command line is wrong. "
               "Colour only on a terminal, never with --json or when NO_COLOR is set.")
    parser.add_argument("--root", default=".", metavar="DIR",
                        help="the host's folder, holding language/ and configs.json "
                             "(default: the current directory)")
    parser.add_argument("--reference", metavar="NAME", default=None,
                        help="the language the others are compared with "
                             "(default: %s)" % DEFAULT_REFERENCE)
    parser.add_argument("--max-bytes", metavar="N", type=_byte_count, default=DEFAULT_MAX_BYTES,
                        help="files larger than this are reported, not parsed "
                             "(default: %d)" % DEFAULT_MAX_BYTES)
    parser.add_argument("--strict", action="store_true",
                        help="warnings (extra keys, non-object documents) fail the check")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON object instead of the text report")
    return parser


def _output(report, as_json_object, stream):
    if as_json_object:
        return json.dumps(as_json(report), indent=2, ensure_ascii=True) + "\n"
    return "\n".join(text_lines(report, _wants_colour(stream))) + "\n"


def main(argv=None):
    """The command line; returns the exit status."""
    try:
        options = _parser().parse_args(argv)
    except SystemExit as leaving:
        return leaving.code if isinstance(leaving.code, int) else EXIT_UNCHECKED
    stream = sys.stdout
    try:
        report = check(options.root, options.reference or DEFAULT_REFERENCE, options.strict,
                       options.max_bytes, reference_given=options.reference is not None)
        text = _output(report, options.json, stream)
        status = report.exit_status
    except Exception as error:  # a fault of the checker itself, not of the folder
        report = Report(options.root, options.reference or DEFAULT_REFERENCE, options.strict,
                        options.max_bytes)
        report.unchecked = True
        report.add("error", "unexpected-error", "", "the check could not be completed: %s: %s"
                   % (type(error).__name__, escape(str(error))))
        text = _output(report, options.json, stream)
        status = EXIT_UNCHECKED
    try:
        _write(stream, text)
    except BrokenPipeError:
        try:
            sys.stdout = open(os.devnull, "w")
        except OSError:
            pass
    return status


if __name__ == "__main__":
    sys.exit(main())
