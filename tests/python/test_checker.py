"""The language-folder checker (checker/langs_check.py): its report and exit
status on small host folders, its JSON output, its colour rule, and that its
idea of the installed languages and of the file loaded is the module's."""
import contextlib
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import support
from support import ENGLISH

CHECKER_DIR = os.path.join(support.SOURCE_DIR, "checker")
if CHECKER_DIR not in sys.path:
    sys.path.insert(0, CHECKER_DIR)
import langs_check  # noqa: E402

EN = "language/%s.vlang" % ENGLISH
REFERENCE = {"title": "Title", "menu": {"file": {"open": "Open", "save": "Save"}}}
SAME = {"title": "Titre", "menu": {"file": {"open": "Ouvrir", "save": "Enregistrer"}}}
NO_EXTENSION = ("not a language file: a name that starts with dots has no extension for the "
                "module (os.path.splitext finds none)")


class Link:
    """A fixture entry that is a symbolic link to `target`."""

    def __init__(self, target):
        self.target = target


FOLDER = object()       # a fixture entry that is a directory
FIFO = object()         # a fixture entry that is a named pipe


def doc(value):
    return json.dumps(value)


def build(root, files, settings=None):
    """Lays out `files` ({relative path: str, bytes, Link, FOLDER or FIFO})
    and, when given, configs.json (a dict is dumped, a str or bytes written)."""
    files = dict(files)
    if settings is not None:
        files["configs.json"] = doc(settings) if isinstance(settings, dict) else settings
    for relative, content in files.items():
        target = os.path.join(os.fsencode(root), os.fsencode(relative))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if isinstance(content, Link):
            os.symlink(content.target, target)
        elif content is FOLDER:
            os.makedirs(target)
        elif content is FIFO:
            os.mkfifo(target)
        else:
            with open(target, "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode("utf-8"))


@contextlib.contextmanager
def fixture(files, settings=None):
    with tempfile.TemporaryDirectory() as root:
        build(root, files, settings)
        yield root


def run_checker(*argv, stream=None):
    """(exit status, output lines) of the checker's main() with `argv`."""
    stream = stream if stream is not None else io.StringIO()
    with contextlib.redirect_stdout(stream):
        status = langs_check.main(list(argv))
    return status, stream.getvalue().splitlines()


def section(line):
    """Where a line belongs: findings, language summaries, settings, verdict."""
    for rank, prefix in ((3, "verdict: "), (2, "settings: "), (1, 'language "')):
        if line.startswith(prefix):
            return rank
    return 0


# Fixture, settings, extra options, the exact report lines, the exit status.
# Lines are compared as a set (files within one folder come in the file
# system's order) and the report's sections must come in order.
CASES = [
    ("clean folder",
     {EN: doc(REFERENCE), "language/sub/fr.vlang": doc(SAME)}, {"language": "fr"}, [],
     ['language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/sub/fr.vlang): ok',
      'settings: language "fr" is installed',
      "verdict: ok"], 0),
    ("malformed JSON",
     {EN: doc(REFERENCE), "language/fr.vlang": '{"title": "Titre",\n  "menu" {}}'},
     {"language": ENGLISH}, [],
     ["error: language/fr.vlang: not JSON: Expecting ':' delimiter at line 2, column 10",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): not JSON',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("bad UTF-8",
     {EN: doc(REFERENCE), "language/fr.vlang": b'{"title": "\xe9t\xe9"}'},
     {"language": ENGLISH}, [],
     ["error: language/fr.vlang: not UTF-8: invalid continuation byte (byte 0xe9) "
      "at byte offset 11",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): not UTF-8',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("universal newlines count lines as the module's reader does",
     {EN: doc(REFERENCE), "language/fr.vlang": '{\r\n"a": 1,\r"b" 2}'},
     {"language": ENGLISH}, [],
     ["error: language/fr.vlang: not JSON: Expecting ':' delimiter at line 3, column 5",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): not JSON',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("nesting too deep for the reader",
     {EN: doc(REFERENCE), "language/fr.vlang": "[" * 100000},
     {"language": ENGLISH}, [],
     ["error: language/fr.vlang: not JSON: nested too deeply to be read",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): not JSON',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("duplicate name across a subfolder",
     {EN: doc(REFERENCE), "language/fr.vlang": doc(SAME), "language/old/fr.vlang": doc(SAME)},
     {"language": "fr"}, [],
     ['error: language "fr": found 2 times: language/fr.vlang, language/old/fr.vlang; '
      "the module loads the last, language/old/fr.vlang",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (2 files, loads language/old/fr.vlang): ok',
      'settings: language "fr" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("missing and extra keys, nested by dotted path",
     {EN: doc(REFERENCE),
      "language/fr.vlang": doc({"title": "Titre", "about": "?",
                                "menu": {"file": {"open": "Ouvrir"}, "edit": "Edition"}})},
     {"language": "fr"}, [],
     ['error: language/fr.vlang: missing key "menu.file.save"',
      'warning: language/fr.vlang: extra key "about"',
      'warning: language/fr.vlang: extra key "menu.edit"',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): 1 missing, 2 extra',
      'settings: language "fr" is installed',
      "verdict: FAILED (1 error, 2 warnings)"], 1),
    ("extra keys alone are a warning",
     {EN: doc(REFERENCE), "language/fr.vlang": doc(dict(SAME, about="?"))},
     {"language": "fr"}, [],
     ['warning: language/fr.vlang: extra key "about"',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): 1 extra',
      'settings: language "fr" is installed',
      "verdict: ok, 1 warning"], 0),
    ("extra keys fail with --strict",
     {EN: doc(REFERENCE), "language/fr.vlang": doc(dict(SAME, about="?"))},
     {"language": "fr"}, ["--strict"],
     ['warning: language/fr.vlang: extra key "about"',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): 1 extra',
      'settings: language "fr" is installed',
      "verdict: FAILED (0 errors, 1 warning; --strict)"], 1),
    ("an object on one side only",
     {EN: doc(REFERENCE), "language/fr.vlang": doc({"title": {"short": "T"}, "menu": "Menu"})},
     {"language": "fr"}, [],
     ['error: language/fr.vlang: key "menu" is an object in the reference but not here',
      'error: language/fr.vlang: key "title" is an object here but not in the reference',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): 2 mismatched',
      'settings: language "fr" is installed',
      "verdict: FAILED (2 errors, 0 warnings)"], 1),
    ("another reference language",
     {EN: doc(REFERENCE), "language/fr.vlang": doc({"title": "Titre"})},
     {"language": "fr"}, ["--reference", "fr"],
     ['warning: %s: extra key "menu"' % EN,
      'language "English (Google Translate)" (%s): 1 extra' % EN,
      'language "fr" (language/fr.vlang): reference, 1 key',
      'settings: language "fr" is installed',
      "verdict: ok, 1 warning"], 0),
    ("a --reference that is not installed",
     {EN: doc(REFERENCE)}, {"language": ENGLISH}, ["--reference", "de"],
     ['error: language "de": the reference language is not installed; keys are not compared',
      'language "English (Google Translate)" (%s): not compared' % EN,
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("a document that is not an object",
     {EN: doc(REFERENCE), "language/fr.vlang": doc(["Titre"])}, {"language": ENGLISH}, [],
     ["warning: language/fr.vlang: not a JSON object (an array); keys are not compared",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): not an object',
      'settings: language "English (Google Translate)" is installed',
      "verdict: ok, 1 warning"], 0),
    ("settings name a missing language, English present",
     {EN: doc(REFERENCE), "language/fr.vlang": doc(SAME)}, {"language": "de"}, [],
     ['error: configs.json: language "de" is not installed; the module falls back to '
      '"English (Google Translate)"',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): ok',
      'settings: language "de" is not installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("settings name a missing language, English absent",
     {"language/fr.vlang": doc(SAME)}, {"language": "de"}, [],
     ['warning: language "English (Google Translate)": the reference language is not '
      "installed; keys are not compared (name the language to compare with: --reference "
      "NAME, e.g. --reference fr)",
      'error: configs.json: language "de" is not installed; the module falls back to '
      "a random installed language",
      'language "fr" (language/fr.vlang): not compared',
      'settings: language "de" is not installed',
      "verdict: FAILED (1 error, 1 warning)"], 1),
    ("the fallback's English only in a subfolder",
     {"language/sub/%s.vlang" % ENGLISH: doc(REFERENCE)}, {"language": "de"}, [],
     ['error: configs.json: language "de" is not installed; the module falls back to '
      '"English (Google Translate)"',
      'language "English (Google Translate)" (language/sub/%s.vlang): reference, 3 keys'
      % ENGLISH,
      'settings: language "de" is not installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("the fallback's English file broken",
     {EN: "{"}, {"language": "de"}, [],
     ["error: %s: not JSON: Expecting property name enclosed in double quotes at line 1, "
      "column 2" % EN,
      'warning: language "English (Google Translate)": the reference file %s cannot be read; '
      "keys are not compared" % EN,
      'error: configs.json: language "de" is not installed; the module falls back to '
      '"English (Google Translate)", but its file %s is not JSON, so the host starts without '
      "texts" % EN,
      'language "English (Google Translate)" (%s): not JSON' % EN,
      'settings: language "de" is not installed',
      "verdict: FAILED (2 errors, 1 warning)"], 1),
    ("no language installed",
     {"language/readme.txt": "", "language/fr.json": "{}"}, {"language": "fr"}, [],
     ['warning: language "English (Google Translate)": the reference language is not '
      "installed; keys are not compared",
      'error: configs.json: language "fr" is not installed; no language is installed to '
      "fall back to, so the host starts without texts",
      'settings: language "fr" is not installed',
      "verdict: FAILED (1 error, 1 warning)"], 1),
    ("the configured language's file does not parse",
     {EN: doc(REFERENCE), "language/fr.vlang": "{,}"}, {"language": "fr"}, [],
     ["error: language/fr.vlang: not JSON: Expecting property name enclosed in double quotes "
      "at line 1, column 2",
      'error: configs.json: language "fr" is installed, but the module\'s main() fails '
      "loading language/fr.vlang (not JSON)",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): not JSON',
      'settings: language "fr" cannot be loaded',
      "verdict: FAILED (2 errors, 0 warnings)"], 1),
    ("no settings file",
     {EN: doc(REFERENCE)}, None, [],
     ['error: configs.json: no settings file: the shipped settings editor reads that as no '
      'language chosen; the module falls back to "English (Google Translate)"',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      "settings: no settings file",
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("settings not JSON",
     {EN: doc(REFERENCE)}, '{"language": }', [],
     ["error: configs.json: not JSON: Expecting value at line 1, column 14; the shipped "
      "settings editor refuses it (SettingsError), so main() fails",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      "settings: the settings file is not JSON",
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("settings not an object",
     {EN: doc(REFERENCE)}, doc([ENGLISH]), [],
     ["error: configs.json: not a JSON object (an array); the shipped settings editor refuses "
      "it (SettingsError), so main() fails",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      "settings: the settings file is not an object",
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("settings without a language",
     {EN: doc(REFERENCE)}, {"theme": "dark"}, [],
     ['error: configs.json: no "language" setting: the shipped settings editor reads it as '
      'null; the module falls back to "English (Google Translate)"; with a host\'s own '
      "settings editor that leaves the key out, main() fails with KeyError",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'settings: no "language" setting',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("settings language not a string",
     {EN: doc(REFERENCE)}, {"language": 3}, [],
     ['error: configs.json: "language" is not a string (a number); the module falls back to '
      '"English (Google Translate)"',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'settings: "language" is not a string',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("names that are not language files",
     {EN: doc(REFERENCE), "language/x.vlang": FOLDER, "language/x.vlang/fr.vlang": doc(SAME),
      "language/y.VLANG": "{}", "language/.vlang": "{}", "language/z.vlang.bak": "{}",
      "language/..vlang": "{}", "language/...vlang": "{}", "language/a.b.vlang": doc(SAME)},
     {"language": "a.b"}, [],
     ["note: language/x.vlang: a folder, not a language file",
      'note: language/y.VLANG: not a language file: the extension must be ".vlang" exactly',
      "note: language/.vlang: %s" % NO_EXTENSION,
      "note: language/..vlang: %s" % NO_EXTENSION,
      "note: language/...vlang: %s" % NO_EXTENSION,
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "a.b" (language/a.b.vlang): ok',
      'language "fr" (language/x.vlang/fr.vlang): ok',
      'settings: language "a.b" is installed',
      "verdict: ok"], 0),
    ("symlinks: dangling, looping, to a folder",
     {EN: doc(REFERENCE), "language/gone.vlang": Link("nowhere.vlang"),
      "language/loop.vlang": Link("loop.vlang"), "language/elsewhere": FOLDER,
      "language/dir.vlang": Link("elsewhere"), "language/up": Link("..")},
     {"language": ENGLISH}, [],
     ['error: language/gone.vlang: dangling symlink (points to "nowhere.vlang", '
      "which does not exist)",
      "error: language/loop.vlang: symlink loop",
      "note: language/dir.vlang: a folder, not a language file",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "gone" (language/gone.vlang): dangling symlink',
      'language "loop" (language/loop.vlang): symlink loop',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (2 errors, 0 warnings)"], 1),
    ("a FIFO is reported, not opened",
     {EN: doc(REFERENCE), "language/pipe.vlang": FIFO}, {"language": ENGLISH}, [],
     ["error: language/pipe.vlang: not a regular file (a FIFO)",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "pipe" (language/pipe.vlang): a FIFO',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("a file over --max-bytes",
     {EN: doc(REFERENCE), "language/big.vlang": doc({"title": "x" * 200})},
     {"language": ENGLISH}, ["--max-bytes", "100"],
     ["error: language/big.vlang: too large to check: 213 bytes, over the limit of 100 bytes "
      "(--max-bytes)",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "big" (language/big.vlang): too large',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("file names that are not UTF-8 or not printable",
     {EN: doc(REFERENCE), b"language/caf\xe9.vlang": doc(SAME),
      "language/new\nline.vlang": doc(SAME), b"language/\xff\\/fr.vlang": doc(SAME)},
     {"language": ENGLISH}, [],
     ['language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "caf\\xe9" (language/caf\\xe9.vlang): ok',
      'language "new\\nline" (language/new\\nline.vlang): ok',
      'language "fr" (language/\\xff\\\\/fr.vlang): ok',
      'settings: language "English (Google Translate)" is installed',
      "verdict: ok"], 0),
    ("key paths escaped once, a lone surrogate of a document apart from a byte of a name",
     {EN: doc({"a\\b": "x", "\udc9b": "y", "t": "z"}), "language/fr.vlang": doc({"t": "z"}),
      b"language/\x9b.vlang": doc({"t": "z", "a\\b": "x", "\udc9b": "y"})},
     {"language": "fr"}, [],
     ['error: language/fr.vlang: missing 2 keys: "a\\\\b", "\\udc9b"',
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): 2 missing',
      'language "\\x9b" (language/\\x9b.vlang): ok',
      'settings: language "fr" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("a control character in a string",
     {EN: doc(REFERENCE), "language/fr.vlang": '{"title": "a\nb"}'}, {"language": ENGLISH}, [],
     ["error: language/fr.vlang: not JSON: Invalid control character at line 1, column 13",
      'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
      'language "fr" (language/fr.vlang): not JSON',
      'settings: language "English (Google Translate)" is installed',
      "verdict: FAILED (1 error, 0 warnings)"], 1),
    ("language is a file",
     {"language": "{}"}, {"language": ENGLISH}, [],
     ["error: language: not a folder", "verdict: cannot check this folder"], 2),
]


class Reports(unittest.TestCase):
    def assertReport(self, lines, expected):
        self.assertEqual(sorted(lines), sorted(expected))
        sections = [section(line) for line in lines]
        self.assertEqual(sections, sorted(sections), lines)

    def test_reports(self):
        for label, files, settings, options, expected, status in CASES:
            with self.subTest(label), fixture(files, settings) as root:
                result, lines = run_checker("--root", root, *options)
                self.assertReport(lines, expected)
                self.assertEqual(result, status)

    def test_findings_of_one_file_in_document_order(self):
        reference = {"a": "1", "b": {"c": "2", "d": {"e": "3"}}, "f": "4"}
        files = {EN: doc(reference), "language/fr.vlang": doc({"z": "0", "b": {"y": "0"}})}
        with fixture(files, {"language": "fr"}) as root:
            _, lines = run_checker("--root", root)
        self.assertEqual([line for line in lines if line.startswith(("error", "warning"))],
                         ['error: language/fr.vlang: missing 2 keys: "a", "f"',
                          'error: language/fr.vlang: missing 2 keys in "b": "c", "d"',
                          'warning: language/fr.vlang: extra key "z"',
                          'warning: language/fr.vlang: extra key "b.y"'])

    def test_failures_while_reading_are_reported(self):
        files = {EN: doc(REFERENCE), "language/fr.vlang": doc(SAME)}
        real_open, real_loads = os.open, json.loads

        def refusing_open(path, *args, **kwargs):
            if path.endswith("fr.vlang"):
                raise PermissionError(13, "Permission denied", path)
            return real_open(path, *args, **kwargs)

        def failing_loads(text, *args, **kwargs):
            if "Titre" in text:
                raise MemoryError("out of memory")
            return real_loads(text, *args, **kwargs)

        cases = [("os.open", refusing_open,
                  "error: language/fr.vlang: cannot be opened: Permission denied",
                  "cannot be read"),
                 ("json.loads", failing_loads,
                  "error: language/fr.vlang: unexpected error while reading: MemoryError: "
                  "out of memory", "unexpected error")]
        for target, replacement, finding, short in cases:
            with self.subTest(target), fixture(files, {"language": ENGLISH}) as root, \
                    mock.patch(target, replacement):
                status, lines = run_checker("--root", root)
            self.assertReport(lines, [
                finding,
                'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
                'language "fr" (language/fr.vlang): %s' % short,
                'settings: language "English (Google Translate)" is installed',
                "verdict: FAILED (1 error, 0 warnings)"])
            self.assertEqual(status, 1)

    def test_a_missing_language_folder_says_where_it_was_looked_for_and_what_to_name(self):
        with fixture({"app/language/fr.vlang": doc(SAME), "app/configs.json": "{}",
                      "notes/readme.txt": ""}) as root:
            app = os.path.join(root, "app")
            cases = [
                ("no such root", os.path.join(root, "nowhere"), {},
                 "no such folder: %s is not a folder (--root names the host's folder, the "
                 "one holding language/)" % os.path.join(root, "nowhere")),
                ("no language folder below either", os.path.join(root, "notes"), {},
                 "no such folder in %s" % os.path.join(root, "notes")),
                ("one below", root, {},
                 "no such folder in %s; %s holds one: check it with --root %s" % (root, app, app)),
                ("one below, under pre-commit", root, {"PRE_COMMIT": "1"},
                 "no such folder in %s; %s holds one: name it in the hook: hooks: "
                 "[{id: langs-check, args: [--root, %s]}]" % (root, app, app)),
            ]
            for label, checked, environment, message in cases:
                with self.subTest(label), mock.patch.dict(os.environ, environment):
                    status, lines = run_checker("--root", checked)
                    self.assertEqual((status, lines), (2, ["error: language: " + message,
                                                           "verdict: cannot check this folder"]))
            # From the folder above, as pre-commit runs the hook, the value to name is relative.
            previous = os.getcwd()
            os.chdir(root)
            try:
                with mock.patch.dict(os.environ, {"PRE_COMMIT": "1"}):
                    _, lines = run_checker()
            finally:
                os.chdir(previous)
            self.assertIn("args: [--root, app]}]", lines[0])

    def test_folders_that_cannot_be_listed(self):
        # Permissions do not stop root, so the listing itself is made to fail.
        files = {EN: doc(REFERENCE), "language/sub/fr.vlang": doc(SAME)}
        real_scandir = os.scandir
        cases = [("a subfolder", "sub",
                  ["error: language/sub: cannot be listed: Permission denied; "
                   "the module skips it",
                   'language "English (Google Translate)" (%s): reference, 3 keys' % EN,
                   'settings: language "English (Google Translate)" is installed',
                   "verdict: FAILED (1 error, 0 warnings)"], 1),
                 ("the language folder", "language",
                  ["error: language: cannot be read: Permission denied",
                   "verdict: cannot check this folder"], 2)]
        for label, refused, expected, status in cases:
            def scandir(path="."):
                if os.path.basename(path) == refused:
                    raise PermissionError(13, "Permission denied", path)
                return real_scandir(path)
            with self.subTest(label), fixture(files, {"language": ENGLISH}) as root, \
                    mock.patch("os.scandir", scandir):
                result, lines = run_checker("--root", root)
            self.assertReport(lines, expected)
            self.assertEqual(result, status)

    def test_reads_nothing_but_changes_nothing(self):
        files = {EN: doc(REFERENCE), "language/fr.vlang": "{"}
        with fixture(files, {"language": "de"}) as root:
            def contents():
                return {name: Path(root, name).read_bytes()
                        for name in ("configs.json", EN, "language/fr.vlang")}
            before = contents()
            run_checker("--root", root)
            after = contents()
            self.assertEqual(sorted(os.listdir(root)), ["configs.json", "language"])
        self.assertEqual(after, before)

    def test_bad_command_line(self):
        cases = [(["--max-bytes", "many"], "argument --max-bytes: not a number of bytes "
                                           "(0 or more): 'many'"),
                 (["--max-bytes", "-1"], "argument --max-bytes: not a number of bytes "
                                         "(0 or more): '-1'"),
                 (["--no-such-option", "--json"], "unrecognized arguments: --no-such-option")]
        for argv, message in cases:
            with self.subTest(argv), contextlib.redirect_stderr(io.StringIO()) as errors:
                self.assertEqual(run_checker(*argv), (2, []))
            self.assertIn(message, errors.getvalue())

    def test_a_chain_of_folders_deeper_than_the_recursion_limit(self):
        # Walked to its end as the module walks it, where the recursive
        # os.walk of 3.8 to 3.11 stops with RecursionError.
        depth = sys.getrecursionlimit() + 100
        with support.host_folder({EN: doc(REFERENCE)}, {"language": "fr"}) as root, \
                support.folder_chain("language", depth) as bottom:
            build(bottom, {"fr.vlang": doc(SAME)})
            status, lines = run_checker("--root", root, "--json")
        report = json.loads("\n".join(lines))
        self.assertEqual((status, report["names"], report["findings"]),
                         (0, [ENGLISH, "fr"], []))
        self.assertEqual(report["files"][1]["path"], "language/" + "d/" * depth + "fr.vlang")

    def test_report_stays_proportional_to_the_documents(self):
        # Keys of one object deep down are one finding, whose message names
        # that object's path once: the report is not depth times keys.
        depth, count = 900, 20000
        leaves = ["k%d" % index for index in range(count)]

        def chain(inner):
            return '{"a": ' * depth + inner + "}" * depth

        strings = doc(dict.fromkeys(leaves, "v"))
        objects = doc(dict.fromkeys(leaves, {}))
        parent = ".".join(["a"] * depth)
        cases = [("missing keys", chain(strings), chain("{}"), "error", "missing-key",
                  "missing"),
                 ("extra keys", chain("{}"), chain(strings), "warning", "extra-key", "extra"),
                 ("objects in the reference only", chain(objects), chain(strings), "error",
                  "mismatched-key", "mismatched")]
        for label, reference, language, severity, kind, counted in cases:
            files = {EN: reference, "language/fr.vlang": language}
            with self.subTest(label), fixture(files, {"language": "fr"}) as root:
                text = "\n".join(run_checker("--root", root)[1])
                report = json.loads("\n".join(run_checker("--root", root, "--json")[1]))
                self.assertLess(len(text), 20000)
                self.assertLess(len(json.dumps(report, indent=2)), 400000)
                self.assertEqual([(found["severity"], found["kind"], found["parent"], found["keys"])
                                  for found in report["findings"]],
                                 [(severity, kind, parent, leaves)])
                message = report["findings"][0]["message"]
                self.assertIn('%d keys in "%s"' % (count, parent), message)
                self.assertTrue(message.endswith('"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", '
                                                 '"k8", "k9", "k10", "k11", "k12", "k13", "k14", '
                                                 '"k15", "k16", "k17", "k18", "k19" and %d more'
                                                 % (count - 20)), message[-300:])
                languages = {entry["name"]: entry for entry in report["languages"]}
                self.assertEqual(languages["fr"][counted], count)

    def test_runs_as_a_script_from_the_source_tree(self):
        files = {EN: doc(REFERENCE), "language/fr.vlang": doc({"title": "Titre"})}
        with fixture(files, {"language": "fr"}) as root:
            result = subprocess.run(
                [sys.executable, os.path.join(CHECKER_DIR, "langs_check.py")], cwd=root,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                timeout=60)
        self.assertEqual((result.returncode, result.stderr), (1, ""))
        self.assertIn('error: language/fr.vlang: missing key "menu"', result.stdout.splitlines())
        self.assertEqual(result.stdout.splitlines()[-1], "verdict: FAILED (1 error, 0 warnings)")


class JsonOutput(unittest.TestCase):
    def test_shape(self):
        files = {EN: doc(REFERENCE), "language/fr.vlang": doc({"title": "T", "x": "?"}),
                 "language/old/fr.vlang": "[", "language/sub/%s.vlang" % ENGLISH: FOLDER}
        with fixture(files, {"language": "fr"}) as root:
            status, lines = run_checker("--root", root, "--json")
        report = json.loads("\n".join(lines))
        self.assertEqual(status, 1)
        self.assertEqual(sorted(report), ["counts", "exit_status", "files", "findings", "format",
                                          "languages", "max_bytes", "names", "reference", "root",
                                          "settings", "strict", "verdict"])
        self.assertEqual(
            {key: report[key] for key in ("format", "root", "reference", "strict", "max_bytes",
                                          "exit_status", "verdict", "counts")},
            {"format": 3, "root": root, "reference": ENGLISH, "strict": False,
             "max_bytes": 16 * 1024 * 1024, "exit_status": 1, "verdict": "failed",
             "counts": {"errors": 4, "warnings": 1, "notes": 1}})
        self.assertEqual(sorted(report["names"]), sorted([ENGLISH, "fr", "fr"]))
        self.assertEqual(report["names"][-1], "fr")
        by_path = {entry["path"]: entry for entry in report["files"]}
        self.assertEqual(by_path["language/old/fr.vlang"], {
            "path": "language/old/fr.vlang", "name": "fr", "opened_by_module": True,
            "problem": {"kind": "not-json", "line": 1, "column": 2,
                        "message": "not JSON: Expecting value at line 1, column 2"}})
        self.assertEqual(by_path["language/fr.vlang"],
                         {"path": "language/fr.vlang", "name": "fr", "opened_by_module": False,
                          "problem": None})
        languages = {entry["name"]: entry for entry in report["languages"]}
        self.assertEqual(languages["fr"], {
            "name": "fr", "files": ["language/fr.vlang", "language/old/fr.vlang"],
            "loads": "language/old/fr.vlang", "status": "not JSON",
            "missing": 0, "extra": 0, "mismatched": 0})
        self.assertEqual(report["settings"], {"path": "configs.json", "language": "fr",
                                              "installed": True, "fallback": None,
                                              "problem": "settings-language-fails"})
        findings = sorted((f["severity"], f["kind"], f["where"]) for f in report["findings"])
        self.assertEqual(findings, [
            ("error", "duplicate", 'language "fr"'),
            ("error", "missing-key", "language/fr.vlang"),
            ("error", "not-json", "language/old/fr.vlang"),
            ("error", "settings-language-fails", "configs.json"),
            ("note", "not-a-language-file", "language/sub/%s.vlang" % ENGLISH),
            ("warning", "extra-key", "language/fr.vlang")])
        keyed = [f for f in report["findings"] if f["kind"] in ("missing-key", "duplicate")]
        self.assertEqual(sorted((f.get("parent"), f.get("keys")) for f in keyed
                                if f["kind"] == "missing-key"), [("", ["menu"])])
        duplicate = [f for f in keyed if f["kind"] == "duplicate"][0]
        self.assertEqual((duplicate["files"], duplicate["loads"]),
                         (["language/fr.vlang", "language/old/fr.vlang"], "language/old/fr.vlang"))

    def test_fallback_and_unchecked_folder(self):
        with fixture({EN: doc(REFERENCE)}, {"language": "de"}) as root:
            report = json.loads("\n".join(run_checker("--root", root, "--json")[1]))
        self.assertEqual(report["settings"], {
            "path": "configs.json", "language": "de", "installed": False,
            "problem": "settings-language-not-installed",
            "fallback": {"language": ENGLISH, "random": False, "loads": True}})
        with fixture({}) as root:
            status, lines = run_checker("--root", root, "--json")
        report = json.loads("\n".join(lines))
        self.assertEqual((status, report["exit_status"], report["verdict"], report["settings"]),
                         (2, 2, "unchecked", None))
        self.assertEqual([f["kind"] for f in report["findings"]], ["no-language-folder"])


    def test_json_on_a_failure_of_the_check_itself(self):
        with fixture({EN: doc(REFERENCE)}, {"language": ENGLISH}) as root, \
                mock.patch.object(langs_check, "_check_settings",
                                  side_effect=RuntimeError("no\nway")):
            text_status, lines = run_checker("--root", root)
            json_status, json_lines = run_checker("--root", root, "--json")
        self.assertEqual((text_status, lines),
                         (2, ["error: the check could not be completed: RuntimeError: no\\nway",
                              "verdict: cannot check this folder"]))
        report = json.loads("\n".join(json_lines))
        self.assertEqual((json_status, report["exit_status"], report["verdict"],
                          report["findings"]),
                         (2, 2, "unchecked",
                          [{"severity": "error", "kind": "unexpected-error", "where": "",
                            "message": "the check could not be completed: RuntimeError: "
                                       "no\\nway"}]))


class Colour(unittest.TestCase):
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    def test_only_on_a_terminal_without_no_color(self):
        files = {EN: doc(REFERENCE), "language/fr.vlang": "{"}
        cases = [("terminal", self.Terminal, [], {}, True),
                 ("not a terminal", io.StringIO, [], {}, False),
                 ("NO_COLOR", self.Terminal, [], {"NO_COLOR": "1"}, False),
                 ("--json", self.Terminal, ["--json"], {}, False)]
        with fixture(files, {"language": ENGLISH}) as root:
            for label, stream, options, environment, coloured in cases:
                environment = dict(environment, **{key: value for key, value in os.environ.items()
                                                   if key != "NO_COLOR"})
                with self.subTest(label), mock.patch.dict(os.environ, environment, clear=True):
                    _, lines = run_checker("--root", root, *options, stream=stream())
                    text = "\n".join(lines)
                    self.assertEqual("\033[" in text, coloured)
                    if coloured:
                        self.assertIn("\033[1;31merror\033[0m: language/fr.vlang: not JSON", text)
                        self.assertIn("verdict: \033[1;31mFAILED", text)


class SettingsAsTheEditorReadsThem(unittest.TestCase):
    """The checker's verdict on configs.json is what the settings editor that
    ships beside the module (examples/editors.py) makes of it: what read()
    returns is judged as main() uses it, what read() raises is a settings
    error, with the same line and column for JSON that does not parse."""

    LANGUAGES = {EN: doc(REFERENCE), "language/fr.vlang": doc(SAME)}
    # label: (configs.json's content, or None for none; the problem kind the
    # checker finds; what main() does: the name of the error read() raises,
    # else the language it loads, the configured one or the fallback's).
    CASES = {
        "byte-order mark": (b'\xef\xbb\xbf{"language": "fr"}', None, "fr"),
        "byte-order mark, then bad JSON":
            (b'\xef\xbb\xbf{"language" "fr"}', "settings-not-json", "SettingsError"),
        "line ends of CR LF, then bad JSON":
            (b'{"theme": "dark",\r\n  "language" "fr"}', "settings-not-json", "SettingsError"),
        "a lone CR, not a line end to the editor":
            (b'{"theme": "dark",\r  "language" "fr"}', "settings-not-json", "SettingsError"),
        "no language key": (b'{"theme": "dark"}', "settings-no-language", ENGLISH),
        "language null": (b'{"language": null}', "settings-language-not-string", ENGLISH),
        "language not installed":
            (b'{"language": "de"}', "settings-language-not-installed", ENGLISH),
        "not UTF-8": (b'{"language": "fr\xe9"}', "settings-not-json", "SettingsError"),
        "not an object": (b'["fr"]', "settings-not-object", "SettingsError"),
        "nested too deeply": (b"[" * 100000, "settings-not-json", "SettingsError"),
        "NaN, which the editor could not write back":
            (b'{"language": "fr", "x": NaN}', "settings-not-storable", "SettingsError"),
        "a number too large for a float":
            (b'{"language": "de", "x": [1e999]}', "settings-not-storable", "SettingsError"),
        "larger than the editor reads":
            (b'{"language": "fr", "x": "%s"}' % (b"x" * (1 << 20)), "settings-unreadable",
             "SettingsError"),
        "missing": (None, "settings-missing", ENGLISH),
        "a dangling symlink": (Link("nowhere.json"), "settings-missing", ENGLISH),
        "a FIFO": (FIFO, "settings-unreadable", "SettingsError"),
        "a folder": (FOLDER, "settings-unreadable", "IsADirectoryError"),
    }

    def test_the_limit_is_the_editors(self):
        self.assertEqual(langs_check.SETTINGS_MAX_BYTES, support.example_editors().MAX_BYTES)

    def test_verdicts(self):
        with tempfile.TemporaryDirectory() as top:
            roots = {}
            for index, (label, (settings, _, _)) in enumerate(self.CASES.items()):
                roots[label] = root = os.path.join(top, str(index))
                build(root, self.LANGUAGES)
                if settings is not None:
                    build(root, {"configs.json": settings})
            # In a child bounded in time: a FIFO must not stop the editor.
            read = support.child_result(self, """
                import os
                import support
                editors = support.example_editors()
                outcomes = {}
                for label, root in %r.items():
                    try:
                        configs = editors.ConfigEditor(os.path.join(root, "configs.json")).read()
                        outcomes[label] = ["configs", configs.get("language", "absent")]
                    except editors.SettingsError as error:
                        cause = error.__cause__
                        outcomes[label] = ["SettingsError", getattr(cause, "lineno", None),
                                           getattr(cause, "colno", None)]
                    except OSError as error:
                        outcomes[label] = [type(error).__name__, None, None]
                report(outcomes)
                """ % roots, timeout=60)
            checked = {label: langs_check.check(root) for label, root in roots.items()}
        for label, (_, kind, outcome) in self.CASES.items():
            with self.subTest(label):
                settings = checked[label].settings
                findings = [finding.message for finding in checked[label].findings
                            if finding.where == "configs.json"]
                self.assertEqual(settings["problem"], kind)
                if read[label][0] == "configs":
                    configured = read[label][1]
                    main_uses = (configured if configured in checked[label].languages
                                 else settings["fallback"]["language"])
                    self.assertEqual(main_uses, outcome)
                    self.assertEqual(settings["language"],
                                     configured if isinstance(configured, str) else None)
                else:
                    self.assertEqual(read[label][0], outcome)
                    self.assertEqual(len(findings), 1)
                    self.assertIn("the shipped settings editor", findings[0])
                    self.assertEqual("SettingsError" in findings[0], outcome == "SettingsError")
                    if read[label][1] is not None:
                        self.assertIn("line %d, column %d" % tuple(read[label][1:]), findings[0])


class SameAsTheModule(unittest.TestCase):
    """The checker's installed languages and loaded files are the module's."""

    def run_module(self, root, shipped_editor=False):
        return support.child_result(self, """
            import sys
            import support
            if %r:
                sys.modules["editors"] = support.example_editors()
            langs = support.import_langs()
            try:
                langs.main()
                outcome = ["texts", langs.lang()]
            except Exception as error:
                outcome = ["raises", type(error).__name__]
            try:
                names = langs.langlist()
            except NameError:
                names = None
            report({"names": names, "outcome": outcome})
            """ % shipped_editor, cwd=root)

    def test_language_names_in_walk_order(self):
        files = {EN: doc(REFERENCE)}
        for index in range(12):
            folder = "language" + "/sub%d" % (index % 3) * (index % 4)
            files["%s/l%02d.vlang" % (folder, index)] = doc(SAME)
        files.update({"language/a.b.vlang": doc(SAME), "language/x.VLANG": "{}",
                      "language/.vlang": "{}", "language/sub1/l00.vlang": doc(SAME)})
        with fixture(files, {"language": ENGLISH}) as root:
            module = self.run_module(root)
            checked = langs_check.check(root)
        self.assertEqual(len(module["names"]), 15)
        self.assertEqual(module["names"], checked.names)
        self.assertEqual(module["outcome"], ["texts", REFERENCE])

    def test_what_the_module_loads(self):
        newer = dict(SAME, title="Nouveau")
        cases = [
            ("a duplicate: the last in walk order",
             {EN: doc(REFERENCE), "language/fr.vlang": doc(SAME),
              "language/new/fr.vlang": doc(newer)}, {"language": "fr"},
             ["texts", newer], "settings: language \"fr\" is installed"),
            ("fallback to English found only in a subfolder",
             {"language/sub/%s.vlang" % ENGLISH: doc(REFERENCE)}, {"language": "de"},
             ["texts", REFERENCE], "settings: language \"de\" is not installed"),
            ("configured language that does not parse: main() fails",
             {EN: doc(REFERENCE), "language/fr.vlang": "{"}, {"language": "fr"},
             ["raises", "JSONDecodeError"], "settings: language \"fr\" cannot be loaded"),
        ]
        for label, files, settings, outcome, settings_line in cases:
            with self.subTest(label), fixture(files, settings) as root:
                checked = langs_check.check(root)
                module = self.run_module(root)
                self.assertEqual(module["outcome"], outcome)
                if outcome != ["raises", "JSONDecodeError"]:  # main() stops at the bad file
                    self.assertEqual(module["names"], checked.names)
                self.assertEqual(checked.settings_line, settings_line)
                if outcome[0] == "texts":
                    chosen = (settings["language"] if settings["language"] in checked.languages
                              else checked.settings["fallback"]["language"])
                    loaded = [entry for entry in checked.files if entry.opened_by_module
                              and entry.name == chosen]
                    with open(os.path.join(root, loaded[0].path), encoding="utf-8") as f:
                        self.assertEqual(json.load(f), outcome[1])

    def test_settings_the_shipped_editor_could_not_write_back(self):
        # With the shipped editor, a language that is not installed sends
        # main() to the fallback, whose write() would fail, and drop that
        # failure, on what read() took: so read() refuses it and main()
        # fails, as the checker says.
        cases = {
            "NaN": b'{"language": "de", "ratio": NaN}',
            "Infinity, the language installed": b'{"language": "fr", "ratio": Infinity}',
        }
        for label, content in cases.items():
            with self.subTest(label), fixture({EN: doc(REFERENCE), "language/fr.vlang": doc(SAME),
                                               "configs.json": content}) as root:
                checked = langs_check.check(root)
                self.assertEqual(self.run_module(root, shipped_editor=True)["outcome"],
                                 ["raises", "SettingsError"])
                self.assertEqual(checked.settings["problem"], "settings-not-storable")
                self.assertEqual(checked.settings["fallback"], None)
                self.assertEqual(checked.exit_status, 1)
                self.assertIn("so main() fails", checked.findings[-1].message)
                with open(os.path.join(root, "configs.json"), "rb") as settings:
                    self.assertEqual(settings.read(), content)


if __name__ == "__main__":
    unittest.main()
