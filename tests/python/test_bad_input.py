"""Hostile folders and settings, run end to end through the example host's
settings editor (examples/editors.py): every case ends in a documented outcome
or a clear exception, never a crash, and a settings file that is not rewritten
on purpose keeps its exact bytes (no case may truncate it).
"""
import errno
import json
import os
import unittest

import support
from support import ENGLISH, host_folder, language, module_entries

langs = support.import_langs()


editors = support.example_editors()

BIG = (5 if support.UNDER_SANITIZER else 50) * 1024 * 1024
UNDECODABLE = b"\xff\xfe"                              # a file name that is not UTF-8
ESCAPED = UNDECODABLE.decode("utf-8", "surrogateescape")   # as the str walk reports it


def settings(document, **extra):
    return json.dumps(dict(document, **extra)).encode("utf-8")


def make_directory_named_like_a_language(root):
    os.makedirs(os.path.join(root, "language", "x.vlang"))
    with open(os.path.join(root, "language", "x.vlang", "inner.vlang"), "w") as f:
        json.dump({"name": "inner"}, f)


def make_link_loops(root):
    folder = os.path.join(root, "language")
    os.symlink(".", os.path.join(folder, "again"))              # a directory loop
    os.symlink("b.vlang", os.path.join(folder, "a.vlang"))      # a file loop
    os.symlink("a.vlang", os.path.join(folder, "b.vlang"))


def make_big_language(root):
    with open(os.path.join(root, "language", "Big.vlang"), "w", encoding="utf-8") as f:
        f.write('{"big": "')
        chunk = "x" * (1024 * 1024)
        for _ in range(BIG // len(chunk)):
            f.write(chunk)
        f.write('"}')


def make_undecodable_name(root):
    path = os.path.join(os.fsencode(root), b"language", UNDECODABLE + b".vlang")
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        os.write(descriptor, b'{"name": "undecodable"}')
    finally:
        os.close(descriptor)


def only_undecodable_name(root):
    make_undecodable_name(root)
    for name in (ENGLISH, "Deutsch"):
        os.remove(os.path.join(root, "language", name + ".vlang"))


def make_undecodable_language(root):
    with open(os.path.join(root, "language", "Bad.vlang"), "wb") as f:
        f.write(b'{"text": "\xe9t\xe9"}')   # Latin-1, not UTF-8


BASE = dict(language(ENGLISH), **language("Deutsch"))

# (case, setup of the folder, settings file bytes, outcome, check)
# outcome: None when main() returns None, else the exception class expected;
# check(test): further assertions after the run; "kept" means the settings
# file must hold the same bytes afterwards.
CASES = [
    ("settings file of malformed JSON", None, b'{"language": "Deutsch",',
     editors.SettingsError, "kept"),
    ("settings file that is empty", None, b"", editors.SettingsError, "kept"),
    ("settings file that is not UTF-8", None, b'{"language": "Deu\xfftsch"}',
     editors.SettingsError, "kept"),
    ("settings file holding a JSON list", None, b'["Deutsch"]', editors.SettingsError, "kept"),
    ("language setting that is a number", None, settings({"language": 5}, theme="dark"),
     None, "fallback"),
    ("language setting that is a list", None, settings({"language": ["Deutsch"]}), None,
     "fallback"),
    ("settings without a language", None, settings({"theme": "dark"}), None, "fallback"),
    ("language file that is a directory", make_directory_named_like_a_language,
     settings({"language": "x"}), None, "fallback"),
    ("symbolic link loops, not configured", make_link_loops, settings({"language": "Deutsch"}),
     None, "kept"),
    ("symbolic link loop configured", make_link_loops, settings({"language": "a"}), OSError,
     "kept"),
    ("language file of 50 MB configured", make_big_language, settings({"language": "Big"}),
     None, "kept"),
    ("configured language file that is not UTF-8", make_undecodable_language,
     settings({"language": "Bad"}),
     UnicodeDecodeError, "kept"),
    ("file name that is not UTF-8, configured", make_undecodable_name,
     settings({"language": ESCAPED}), None, "kept"),
    # The only name, so randint picks it; the editor cannot store it as UTF-8
    # and refuses before touching the file, which ends the fallback silently.
    ("file name that is not UTF-8, picked as fallback", only_undecodable_name,
     settings({"language": "missing"}), None, "kept"),
]

EXPECTED_NAMES = {
    "language file that is a directory": [ENGLISH, "Deutsch", "inner"],
    "symbolic link loops, not configured": [ENGLISH, "Deutsch", "a", "b"],
    "symbolic link loop configured": None,   # the walk stops being read at "a"
    "language file of 50 MB configured": [ENGLISH, "Deutsch", "Big"],
    "file name that is not UTF-8, configured": [ENGLISH, "Deutsch", ESCAPED],
    "file name that is not UTF-8, picked as fallback": [ESCAPED],
}


class BadInput(unittest.TestCase):
    def setUp(self):
        support.keep_globals(self, "editors", "lang_list", "texts")
        langs.editors = editors
        langs.__dict__.pop("texts", None)

    def run_case(self, case, setup, raw, outcome, check):
        for name in ("lang_list", "texts"):
            langs.__dict__.pop(name, None)
        with host_folder(BASE) as root:
            if setup is not None:
                setup(root)
            with open("configs.json", "wb") as f:
                f.write(raw)
            error = None
            if outcome is None:
                self.assertIsNone(langs.main())
            else:
                try:
                    langs.main()
                except outcome as caught:
                    error = caught
                else:
                    self.fail("main() raised no %s" % outcome.__name__)
            with open("configs.json", "rb") as f:
                after = f.read()
            leftovers = [name for name in os.listdir(".") if name.endswith(".tmp")]
            self.assertEqual(leftovers, [], "temporary settings files left behind")
            return error, after

    def test_hostile_folders_and_settings(self):
        for case, setup, raw, outcome, check in CASES:
            with self.subTest(case):
                error, after = self.run_case(case, setup, raw, outcome, check)
                if check == "kept":
                    self.assertEqual(after, raw, "settings file changed")
                else:
                    stored = json.loads(after.decode("utf-8"))
                    self.assertEqual(stored["language"], ENGLISH)
                    for key, value in json.loads(raw.decode("utf-8")).items():
                        if key != "language":
                            self.assertEqual(stored[key], value)
                    self.assertEqual(langs.lang(), {"name": ENGLISH})
                if case in EXPECTED_NAMES and EXPECTED_NAMES[case] is not None:
                    self.assertEqual(sorted(langs.langlist()), sorted(EXPECTED_NAMES[case]))
                if isinstance(error, editors.SettingsError):
                    self.assertEqual(module_entries(error.__traceback__)[0],
                                     ("langs", "langs.main", 11))
                    self.assertNotIn("lang_list", vars(langs))
                self.check_case(case, error)

    def check_case(self, case, error):
        if case == "symbolic link loop configured":
            self.assertEqual(error.errno, errno.ELOOP)
            self.assertEqual(module_entries(error.__traceback__), [("langs", "langs.main", 20)])
            self.assertIn("a", langs.langlist())
            self.assertNotIn("texts", vars(langs))
        elif case == "language file of 50 MB configured":
            self.assertEqual(len(langs.lang()["big"]), BIG)
        elif case == "configured language file that is not UTF-8":
            self.assertEqual([line for _, _, line in module_entries(error.__traceback__)],
                             [20, 21])
        elif case == "file name that is not UTF-8, configured":
            self.assertEqual(langs.lang(), {"name": "undecodable"})
        elif case == "file name that is not UTF-8, picked as fallback":
            self.assertNotIn("texts", vars(langs))


if __name__ == "__main__":
    unittest.main()
