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
  dotted key paths ("menu.file.open");
* whether the settings file's "language" names an installed language, and
  if not, the language the module falls back to; broken settings files.

What a language file is, and its name, follow the module exactly: the walk is
os.walk("language") (directory symlinks are listed but not followed), a file
is a language file when os.path.splitext(name)[-1] == ".vlang" (so "x.VLANG"
and ".vlang" are not, and "a.b.vlang" names "a.b"), its name is
os.path.splitext(name)[0], and it is opened from the folder it was found in.
The fallback opens the last file of the chosen name that the walk found, else
"language/<name>.vlang".

Severities. error: unreadable or unparsable language files, duplicate names,
missing keys, keys that are an object on one side only, a folder under
language/ that cannot be listed, a settings language that is not installed
or whose file cannot be loaded, a missing or broken settings file, a
--reference language that is not installed. warning: extra keys, language
documents that are not JSON objects, no usable default reference language.
note: names that look like language files but are not (a folder "x.vlang",
"x.VLANG", a file named only ".vlang"); notes never change the exit status.

Exit status: 0 nothing wrong (warnings allowed unless --strict), 1 something
wrong, 2 the folder cannot be checked (no language/ folder, not a folder, not
readable) or the command line is wrong.

--json prints one object (format 1):

  {"format": 1, "root": str, "reference": str, "strict": bool,
   "max_bytes": int, "exit_status": int, "verdict": "ok"|"failed"|"unchecked",
   "counts": {"errors": int, "warnings": int, "notes": int},
   "names": [str, ...],            # language names in walk order, as the
                                   # module's lang_list holds them
   "files": [{"path": str, "name": str, "loaded": bool,
              "problem": null | {"kind": str, "message": str, ...}}, ...],
   "languages": [{"name": str, "files": [str, ...], "loads": str,
                  "status": str, "missing": [str, ...], "extra": [str, ...],
                  "mismatched": [str, ...]}, ...],
   "settings": {"path": "configs.json", "problem": null | str (a kind),
                "language": str | null, "installed": bool,
                "fallback": null | {"language": str | null, "random": bool,
                                    "loads": bool | null}},
   "findings": [{"severity": "error"|"warning"|"note", "kind": str,
                 "where": str, "message": str, ...}, ...]}

"loaded" marks the file the module loads when its language is configured
(the last of its name in walk order); "names" keeps duplicates, as the
module's list does. "fallback" tells what the module does when the settings
name no installed language: "English (Google Translate)" when installed,
else a random installed language ("random": true), else nothing; "loads" is
false when that file cannot be loaded (the fallback opens the last file of
that name in walk order, and its failures are silent). The settings file is
read as UTF-8 JSON, like the host's settings editor.

Paths are relative to the root ("language/sub/x.vlang"). Every string that
comes from a file name or a document is given in the report's escaped form:
bytes that are not UTF-8 as \\xNN, unprintable characters as \\n, \\t, \\xNN,
\\uNNNN, and the backslash itself as \\\\. Finding kinds: cannot-open,
dangling-symlink, symlink-loop, not-regular-file, too-large, not-utf8
("offset"), not-json ("line", "column"), unexpected-error, unlisted-folder,
duplicate ("files", "loads"), missing-key / extra-key / mismatched-key
("key"), not-an-object, no-reference, not-a-language-file, and for the
settings file settings-missing, settings-unreadable, settings-not-json,
settings-not-object, settings-no-language, settings-language-not-string,
settings-language-not-installed, settings-language-fails; and, for a folder
that cannot be checked, no-language-folder, language-not-a-folder,
language-unreadable.
"""
import argparse
import errno
import json
import os
import stat
import sys
from itertools import compress, repeat

__all__ = ["main", "check", "DEFAULT_REFERENCE", "DEFAULT_MAX_BYTES"]

DEFAULT_REFERENCE = "English (Google Translate)"
DEFAULT_MAX_BYTES = 16 * 1024 * 1024
EXTENSION = ".vlang"
LANGUAGE_FOLDER = "language"
SETTINGS_FILE = "configs.json"
JSON_FORMAT = 1

EXIT_OK, EXIT_FAILED, EXIT_UNCHECKED = 0, 1, 2


# ---------------------------------------------------------------- escaping --

_SHORT_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\"}


def escape(text):
    """`text` safe to print: surrogate-escaped bytes become \\xNN, unprintable
    characters a backslash escape; everything printable stays as it is."""
    if text.isprintable() and "\\" not in text:
        return text
    out = []
    for char in text:
        code = ord(char)
        if char in _SHORT_ESCAPES:
            out.append(_SHORT_ESCAPES[char])
        elif 0xDC80 <= code <= 0xDCFF:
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


def quoted(text):
    return '"%s"' % escape(text).replace('"', '\\"')


def dotted(key_path):
    return ".".join(escape(key) for key in key_path)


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


def parse_document(data):
    """The JSON document in `data` as the module reads it (the text opened with
    encoding "utf-8", universal newlines, then json.load), or a Problem."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        return Problem("not-utf8", "not UTF-8: %s (byte 0x%02x) at byte offset %d"
                       % (error.reason, data[error.start], error.start), "not UTF-8",
                       offset=error.start)
    if "\r" in text:
        text = text.replace("\r\n", "\n").replace("\r", "\n")
    try:
        return Document(json.loads(text))
    except json.JSONDecodeError as error:
        return Problem("not-json", "not JSON: %s at line %d, column %d"
                       % (error.msg, error.lineno, error.colno), "not JSON",
                       line=error.lineno, column=error.colno)
    except RecursionError:
        return Problem("not-json", "not JSON: nested too deeply to be read", "not JSON")
    except ValueError as error:
        return Problem("not-json", "not JSON: %s" % escape(str(error)), "not JSON")


class Document:
    def __init__(self, value):
        self.value = value


def load(full, limit):
    """A Document or a Problem for the file `full`; never raises."""
    try:
        data = read_bytes(full, limit)
        if isinstance(data, Problem):
            return data
        return parse_document(data)
    except Exception as error:  # anything unforeseen is a finding, not a crash
        return Problem("unexpected-error", "unexpected error while reading: %s: %s"
                       % (type(error).__name__, escape(str(error))), "unexpected error")


# --------------------------------------------------------------- comparing --

def _object_keys(mapping):
    """The keys of `mapping` whose values are objects, in order (C-level scan)."""
    return list(compress(mapping, map(isinstance, mapping.values(), repeat(dict))))


def compare_keys(reference, document, _cache=None):
    """(missing, extra, mismatched) key paths (tuples) of `document` against
    `reference`, both dicts. A key that holds an object on one side only is
    mismatched (bool: True when the reference has the object). Iterative, in
    reference order, linear in the size of both documents; the scans of a
    level run in the interpreter's own loops. `_cache` (a dict) keeps the
    reference's per-level object keys between calls with the same reference."""
    cache = {} if _cache is None else _cache
    missing, extra, mismatched = [], [], []
    stack = [((), reference, document)]
    while stack:
        prefix, ours, theirs = stack.pop()
        same_keys = ours.keys() == theirs.keys()
        if not same_keys:
            missing.extend(prefix + (key,) for key in ours if key not in theirs)
        ours_nested = cache.get(id(ours))
        if ours_nested is None:
            ours_nested = cache[id(ours)] = _object_keys(ours)
        theirs_nested = _object_keys(theirs)
        if ours_nested or theirs_nested:
            theirs_set = set(theirs_nested)
            below = []
            for key in ours_nested:
                if key in theirs_set:
                    below.append((prefix + (key,), ours[key], theirs[key]))
                elif key in theirs:
                    mismatched.append((prefix + (key,), True))
            ours_set = set(ours_nested)
            mismatched.extend((prefix + (key,), False) for key in theirs_nested
                              if key in ours and key not in ours_set)
            stack.extend(reversed(below))
        if not same_keys:
            extra.extend(prefix + (key,) for key in theirs if key not in ours)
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
        self.loaded = False     # the file the module loads for this name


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

def _near_miss(file_name):
    return file_name.lower().endswith(EXTENSION)


def _walk(report, top):
    """Lists every language file under `top` in the module's walk order."""
    failures = []
    for directory, folders, file_names in os.walk(top, onerror=failures.append):
        shown = LANGUAGE_FOLDER + escape(directory[len(top):])
        for folder in folders:
            if _near_miss(folder):
                report.add("note", "not-a-language-file", shown + "/" + escape(folder),
                           "a folder, not a language file")
        for file_name in file_names:
            path = shown + "/" + escape(file_name)
            if os.path.splitext(file_name)[-1] != EXTENSION:
                if _near_miss(file_name):
                    why = ("a file named only \".vlang\" has no language name"
                           if file_name == EXTENSION else
                           "not a language file: the extension must be \".vlang\" exactly")
                    report.add("note", "not-a-language-file", path, why)
                continue
            entry = LanguageFile(path, os.path.join(directory, file_name),
                                 os.path.splitext(file_name)[0])
            report.files.append(entry)
            report.languages.setdefault(entry.name, []).append(entry)
    return failures


def _duplicates(report):
    for name, entries in report.languages.items():
        entries[-1].loaded = True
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
        report.add("error" if explicit else "warning", "no-reference", where,
                   "the reference language is not installed; keys are not compared")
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
        for key in missing:
            report.add("error", "missing-key", entry.path, "missing key %s" % quoted(dotted(key)),
                       key=dotted(key))
        for key, in_reference in mismatched:
            sides = ("an object in the reference but not here" if in_reference
                     else "an object here but not in the reference")
            report.add("error", "mismatched-key", entry.path,
                       "key %s is %s" % (quoted(dotted(key)), sides), key=dotted(key))
        for key in extra:
            report.add("warning", "extra-key", entry.path, "extra key %s" % quoted(dotted(key)),
                       key=dotted(key))
        entry.results = (missing, extra, mismatched)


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
            parts = ["%d %s" % (len(found), label) for found, label in
                     ((missing, "missing"), (mismatched, "mismatched"), (extra, "extra")) if found]
            status = ", ".join(parts) or "ok"
        where = (loads.path if len(entries) == 1 else
                 "%d files, loads %s" % (len(entries), loads.path))
        report.summaries.append((
            {"name": escape(name), "files": [entry.path for entry in entries],
             "loads": loads.path, "status": status,
             "missing": [dotted(key) for key in missing],
             "extra": [dotted(key) for key in extra],
             "mismatched": [dotted(key) for key, _ in mismatched]},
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


def _check_settings(report):
    where = SETTINGS_FILE
    settings = report.settings
    full = os.path.join(report.root, SETTINGS_FILE)

    def broken(kind, message, short):
        settings["problem"] = kind
        report.add("error", kind, where, message)
        report.settings_line = "settings: " + short

    if not os.path.lexists(full):
        return broken("settings-missing", "no settings file", "no settings file")
    outcome = load(full, report.max_bytes)
    if isinstance(outcome, Problem):
        kind = "settings-not-json" if outcome.kind in ("not-json", "not-utf8") else \
            "settings-unreadable"
        return broken(kind, outcome.message, "the settings file is " + outcome.short)
    configs = outcome.value
    if not isinstance(configs, dict):
        return broken("settings-not-object", "not a JSON object (%s)" % json_kind(configs),
                      "the settings file is not an object")
    if "language" not in configs:
        consequence = ("; the module's main() fails with KeyError" if report.files else "")
        return broken("settings-no-language", 'no "language" setting' + consequence,
                      'no "language" setting')
    configured = configs["language"]
    if not isinstance(configured, str):
        settings["fallback"], tail = _fallback(report)
        return broken("settings-language-not-string",
                      '"language" is not a string (%s); %s' % (json_kind(configured), tail),
                      '"language" is not a string')
    settings["language"] = escape(configured)
    entries = report.languages.get(configured)
    if not entries:
        settings["fallback"], tail = _fallback(report)
        return broken("settings-language-not-installed",
                      "language %s is not installed; %s" % (quoted(configured), tail),
                      "language %s is not installed" % quoted(configured))
    settings["installed"] = True
    # main() loads every file of the configured language; the first that fails stops it.
    for entry in entries:
        if entry.problem is not None:
            return broken("settings-language-fails",
                          "language %s is installed, but the module's main() fails loading %s "
                          "(%s)" % (quoted(configured), entry.path, entry.problem.short),
                          "language %s cannot be loaded" % quoted(configured))
    report.settings_line = "settings: language %s is installed" % quoted(configured)


# ------------------------------------------------------------------- check --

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
            report.add("error", "no-language-folder", LANGUAGE_FOLDER, "no such folder")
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
        "files": [{"path": entry.path, "name": escape(entry.name), "loaded": entry.loaded,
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

def _positive(text):
    value = int(text)
    if value < 0:
        raise ValueError(text)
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
    parser.add_argument("--max-bytes", metavar="N", type=_positive, default=DEFAULT_MAX_BYTES,
                        help="files larger than this are reported, not parsed "
                             "(default: %d)" % DEFAULT_MAX_BYTES)
    parser.add_argument("--strict", action="store_true",
                        help="warnings (extra keys, non-object documents) fail the check")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON object instead of the text report")
    return parser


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
        if options.json:
            text = json.dumps(as_json(report), indent=2, ensure_ascii=True) + "\n"
        else:
            text = "\n".join(text_lines(report, _wants_colour(stream))) + "\n"
        status = report.exit_status
    except Exception as error:  # a fault of the checker itself, not of the folder
        text = "error: the check could not be completed: %s: %s\nverdict: cannot check this " \
               "folder\n" % (type(error).__name__, escape(str(error)))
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
