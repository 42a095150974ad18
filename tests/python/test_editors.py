"""The example host's settings editor, examples/editors.py."""
import contextlib
import errno
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest
from unittest import mock

import support


editors = support.example_editors()

OLD = '{\n  "language": "Deutsch",\n  "theme": "dark"\n}\n'.encode("utf-8")


class SettingsFolder(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.path = os.path.join(self.folder, "configs.json")

    def put(self, content):
        with open(self.path, "wb") as f:
            f.write(content)

    def content(self):
        with open(self.path, "rb") as f:
            return f.read()

    def assertOnlySettingsFile(self):
        self.assertEqual(os.listdir(self.folder), ["configs.json"])

    def write_under_umask(self, umask, configs):
        previous = os.umask(umask)
        try:
            editors.ConfigEditor(self.path).write(configs)
        finally:
            os.umask(previous)


class RoundTrip(SettingsFolder):
    def test_unknown_keys_and_non_ascii_survive(self):
        settings = {"language": "Français", "theme": "dark", "window": {"w": 800, "h": [1, 2]},
                    "recent": ["Ärger.txt", "日本語"], "flag": None, "ratio": 0.5}
        editors.ConfigEditor(self.path).write(settings)
        self.assertEqual(editors.ConfigEditor(self.path).read(), settings)
        raw = self.content()
        self.assertIn("Français".encode("utf-8"), raw)   # UTF-8, not \u escapes
        self.assertIn(b'\n  "theme": "dark"', raw)        # indented
        self.assertOnlySettingsFile()

    def test_key_order_is_kept(self):
        self.put(b'{"zeta": 1, "language": "Deutsch", "alpha": 2}')
        editor = editors.ConfigEditor(self.path)
        editor.write(editor.read())
        self.assertEqual(list(json.loads(self.content().decode("utf-8"))),
                         ["zeta", "language", "alpha"])

    def test_byte_order_mark_is_accepted(self):
        self.put(b"\xef\xbb\xbf" + OLD)
        self.assertEqual(editors.ConfigEditor(self.path).read(),
                         {"language": "Deutsch", "theme": "dark"})

    def test_relative_path_is_taken_from_the_directory_at_construction(self):
        previous = os.getcwd()
        os.chdir(self.folder)
        try:
            editor = editors.ConfigEditor("configs.json")
        finally:
            os.chdir(previous)
        editor.write({"language": "Deutsch"})
        self.assertEqual(editors.ConfigEditor(self.path).read(), {"language": "Deutsch"})


class MissingSettings(SettingsFolder):
    def test_missing_file_reads_as_no_language_chosen_and_write_creates_it(self):
        editor = editors.ConfigEditor(self.path)
        configs = editor.read()
        self.assertEqual(configs, {"language": None})
        self.assertFalse(os.path.exists(self.path))   # reading creates nothing
        configs["language"] = support.ENGLISH
        editor.write(configs)
        self.assertEqual(json.loads(self.content().decode("utf-8")), {"language": support.ENGLISH})
        self.assertOnlySettingsFile()

    def test_file_without_language_reads_it_as_none_and_keeps_the_rest(self):
        self.put(b'{"theme": "dark"}')
        self.assertEqual(editors.ConfigEditor(self.path).read(),
                         {"theme": "dark", "language": None})
        self.assertEqual(self.content(), b'{"theme": "dark"}')

    def test_new_file_gets_the_usual_permissions(self):
        self.write_under_umask(0o022, {"language": "Deutsch"})
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o644)


class InvalidSettings(SettingsFolder):
    def test_unusable_file_raises_and_is_left_alone(self):
        cases = {
            "empty": b"",
            "truncated": b'{\n  "language": "Deu',
            "not JSON": b"language = Deutsch\n",
            "not UTF-8": b'{"language": "Fran\xe7ais"}',
            "not an object": b'["Deutsch"]',
            "a JSON string": b'"Deutsch"',
        }
        for label, content in cases.items():
            with self.subTest(label):
                self.put(content)
                with self.assertRaises(editors.SettingsError) as caught:
                    editors.ConfigEditor(self.path).read()
                self.assertIsInstance(caught.exception, ValueError)
                self.assertIn(self.path, str(caught.exception))
                self.assertEqual(self.content(), content)
                self.assertOnlySettingsFile()

    def test_what_write_could_not_store_back_is_refused_naming_it(self):
        # Read, it would make every later write() fail, the module's
        # fallback among them.
        cases = {
            b'{"language": "Deutsch", "ratio": NaN}': "NaN",
            b'{"language": "Deutsch", "ratio": [1, Infinity]}': "Infinity",
            b'{"language": "Deutsch", "ratio": {"low": -Infinity}}': "-Infinity",
            b'{"language": "Deutsch", "ratio": -1e999}': "-1e999",
        }
        for content, named in cases.items():
            with self.subTest(content):
                self.put(content)
                with self.assertRaises(editors.SettingsError) as caught:
                    editors.ConfigEditor(self.path).read()
                self.assertIn(named, str(caught.exception))
                self.assertIn("could not store back", str(caught.exception))
                self.assertEqual(self.content(), content)
                self.assertOnlySettingsFile()

    def test_what_it_reads_it_can_write_back(self):
        self.put(b'{"language": "Deutsch", "big": 1.5e308, "face": "\\ud83d\\ude00"}')
        editor = editors.ConfigEditor(self.path)
        configs = editor.read()
        editor.write(configs)
        self.assertEqual(editor.read(), {"language": "Deutsch", "big": 1.5e308,
                                         "face": "\U0001f600"})

    def test_other_system_errors_propagate(self):
        os.mkdir(self.path)
        with self.assertRaises(IsADirectoryError):
            editors.ConfigEditor(self.path).read()


class Writing(SettingsFolder):
    def setUp(self):
        super().setUp()
        self.put(OLD)
        os.chmod(self.path, 0o640)

    def assertUnchanged(self):
        self.assertEqual(self.content(), OLD)
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o640)
        self.assertOnlySettingsFile()

    def test_unserialisable_settings_change_nothing(self):
        cases = {
            "an object": ({"language": "Deutsch", "editor": object()}, TypeError),
            "a set deep inside": ({"language": "Deutsch", "x": {"y": [{1, 2}]}}, TypeError),
            "a key JSON cannot hold": ({"language": "Deutsch", ("a", "b"): 1}, TypeError),
            "NaN": ({"language": "Deutsch", "ratio": float("nan")}, ValueError),
            "not a dict": (["Deutsch"], TypeError),
        }
        for label, (settings, error) in cases.items():
            with self.subTest(label):
                with self.assertRaises(error):
                    editors.ConfigEditor(self.path).write(settings)
                self.assertUnchanged()

    def test_failure_while_writing_or_replacing_keeps_the_old_file(self):
        full = OSError(errno.ENOSPC, "No space left on device")
        cases = [
            ("os.fsync", full, OSError),
            ("os.fchmod", PermissionError(errno.EPERM, "Operation not permitted"), OSError),
            ("os.replace", OSError(errno.EXDEV, "Invalid cross-device link"), OSError),
            ("os.fsync", KeyboardInterrupt(), KeyboardInterrupt),
        ]
        for target, raised, expected in cases:
            with self.subTest(target=target, raised=raised):
                with mock.patch(target, side_effect=raised) as patched:
                    with self.assertRaises(expected):
                        editors.ConfigEditor(self.path).write({"language": "Français"})
                self.assertTrue(patched.called)
                self.assertUnchanged()

    def test_a_crash_before_the_replacement_leaves_the_old_file(self):
        # At the moment of the replacement the new settings are complete in a
        # file beside the old one; a process killed up to there leaves the
        # old file whole.
        seen = {}

        def crash(source, destination):
            with open(source, "rb") as f:
                seen["temporary"] = (os.path.dirname(source), f.read())
            raise SystemExit(9)

        with mock.patch("os.replace", side_effect=crash):
            with self.assertRaises(SystemExit):
                editors.ConfigEditor(self.path).write({"language": "Français", "theme": "dark"})
        folder, data = seen["temporary"]
        self.assertEqual(folder, self.folder)   # same folder: the rename is atomic
        self.assertEqual(json.loads(data.decode("utf-8")),
                         {"language": "Français", "theme": "dark"})
        self.assertUnchanged()

    def test_successful_replacement_keeps_the_permissions(self):
        # Bits the umask would strip from a new file are kept all the same.
        os.chmod(self.path, 0o666)
        self.write_under_umask(0o077, {"language": "Français"})
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o666)
        self.assertOnlySettingsFile()

    def test_symlinked_settings_file_stays_a_link(self):
        real = os.path.join(self.folder, "real.json")
        os.rename(self.path, real)
        os.symlink("real.json", self.path)
        editors.ConfigEditor(self.path).write({"language": "Français"})
        self.assertTrue(os.path.islink(self.path))
        with open(real, encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"language": "Français"})
        self.assertEqual(sorted(os.listdir(self.folder)), ["configs.json", "real.json"])

    def test_a_folder_that_refuses_the_rename_raises_the_first_error(self):
        # An append-only folder lets a file be made but neither renamed nor
        # removed: the rename's EPERM is what the caller must see, not the
        # failed removal of the temporary file after it.
        def refuse(path, *other):
            raise PermissionError(errno.EPERM, "Operation not permitted", path, None, *other)

        cases = [("append-only folder", self.append_only, {}),
                 ("rename and removal refused", None, {"os.replace": refuse, "os.unlink": refuse})]
        for label, make_folder, failures in cases:
            with self.subTest(label), contextlib.ExitStack() as stack:
                if make_folder is not None:
                    make_folder(stack)
                for target, raising in failures.items():
                    stack.enter_context(mock.patch(target, side_effect=raising))
                with self.assertRaises(PermissionError) as caught:
                    editors.ConfigEditor(self.path).write({"language": "Français"})
                # os.replace names both files, os.unlink one.
                self.assertEqual((caught.exception.errno, caught.exception.filename2),
                                 (errno.EPERM, os.path.realpath(self.path)))
                self.assertEqual(self.content(), OLD)
            for name in os.listdir(self.folder):
                if name != "configs.json":
                    os.unlink(os.path.join(self.folder, name))

    def append_only(self, stack):
        if os.geteuid() != 0 or shutil.which("chattr") is None:
            self.skipTest("making a folder append-only needs root and chattr")
        attributes = subprocess.run(["chattr", "+a", self.folder], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=30)
        if attributes.returncode != 0:
            self.skipTest("the file system has no append-only folders")
        stack.callback(subprocess.run, ["chattr", "-a", self.folder], timeout=30, check=True)


class NotSettings(SettingsFolder):
    """What read() refuses without reading it through: a file that is not a
    regular file, one larger than any settings file, nesting deeper than the
    JSON reader goes. Run in a child bounded in time and memory, as a wrong
    answer here is a read that never ends."""

    @unittest.skipIf(support.SANITIZED_INTERPRETER,
                     "the sanitizer's shadow memory does not fit the child's address-space limit")
    def test_refused_at_once(self):
        os.mkfifo(os.path.join(self.folder, "fifo.json"))
        os.symlink("/dev/zero", os.path.join(self.folder, "zero.json"))
        with open(os.path.join(self.folder, "large.json"), "wb") as f:
            f.write(b'{"language": "%s"}' % (b"x" * editors.MAX_BYTES))
        with open(os.path.join(self.folder, "deep.json"), "wb") as f:
            f.write(b"[" * 100000)
        outcomes = support.child_result(self, """
            import resource
            import support
            editors = support.example_editors()
            resource.setrlimit(resource.RLIMIT_AS, (1 << 31, 1 << 31))
            outcomes = {}
            for name in ("fifo.json", "zero.json", "large.json", "deep.json"):
                try:
                    editors.ConfigEditor(name).read()
                    outcomes[name] = "read"
                except editors.SettingsError as error:
                    outcomes[name] = ["SettingsError", error.problem]
                except BaseException as error:
                    outcomes[name] = type(error).__name__
            report(outcomes)
            """, cwd=self.folder, timeout=60, env={"LD_PRELOAD": ""})
        self.assertEqual(outcomes, {
            "fifo.json": ["SettingsError", "not a regular file"],
            "zero.json": ["SettingsError", "not a regular file"],
            "large.json": ["SettingsError", "larger than %d bytes" % editors.MAX_BYTES],
            "deep.json": ["SettingsError", "not valid JSON (nested too deeply to be read)"]})
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["deep.json", "fifo.json", "large.json", "zero.json"])


if __name__ == "__main__":
    unittest.main()
