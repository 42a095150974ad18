"""The example host, examples/host.py, run as its user would run it, on a
temporary copy of its folder."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

EXAMPLES = os.path.join(support.SOURCE_DIR, "examples")
HOST = os.path.join(EXAMPLES, "host.py")
INSTALLED = ["Deutsch", support.ENGLISH, "Français", "Español"]


def shown_languages(output):
    """The names under "Installed languages:" in the host's output."""
    lines = output.splitlines()
    start = lines.index("Installed languages:") + 1
    names = []
    for line in lines[start:]:
        if not line.startswith("  "):
            break
        names.append(line.strip())
    return names


class ExampleHost(unittest.TestCase):
    def setUp(self):
        self.fresh_folder()

    def fresh_folder(self):
        """Makes self.folder a new copy of the shipped example folder."""
        root = tempfile.TemporaryDirectory()
        self.addCleanup(root.cleanup)
        self.folder = os.path.join(root.name, "host")
        shutil.copytree(EXAMPLES, self.folder, ignore=shutil.ignore_patterns("__pycache__"))
        self.settings = os.path.join(self.folder, "configs.json")

    def run_host(self, *arguments, env=None, module_dir=support.MODULE_DIR, host=HOST):
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("PYTHONPATH", "LANGS_MODULE_DIR")}
        environment.update(PYTHONIOENCODING="utf-8", PYTHONDONTWRITEBYTECODE="1")
        environment.update(env or {})
        command = [sys.executable, host, "--folder", self.folder]
        if module_dir is not None:
            command += ["--module-dir", module_dir]
        return subprocess.run(command + list(arguments), cwd=tempfile.gettempdir(),
                              env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, encoding="utf-8", timeout=120)

    def assertShows(self, result, language, greeting):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertCountEqual(shown_languages(result.stdout), INSTALLED)
        self.assertIn("\nLanguage: %s\n" % language, result.stdout)
        self.assertIn("  greeting: %s\n" % greeting, result.stdout)

    def set_language(self, name, **others):
        with open(self.settings, "w", encoding="utf-8") as f:
            json.dump(dict(language=name, **others), f)

    def stored(self):
        with open(self.settings, encoding="utf-8") as f:
            return json.load(f)

    def settings_bytes(self):
        with open(self.settings, "rb") as f:
            return f.read()

    def test_shipped_folder_shows_the_configured_language_and_keeps_the_settings(self):
        before = self.settings_bytes()
        result = self.run_host()
        self.assertShows(result, "Deutsch", "Hallo!")
        self.assertIn("  settings_title: Einstellungen\n", result.stdout)
        self.assertIn("  farewell: Auf Wiedersehen!\n", result.stdout)
        self.assertNotIn("README", result.stdout)
        self.assertEqual(self.settings_bytes(), before)

    def test_configured_language_loads_its_texts(self):
        for name, greeting in [("Français", "Bonjour !"), (support.ENGLISH, "Hello!")]:
            with self.subTest(name):
                self.set_language(name)
                self.assertShows(self.run_host(), name, greeting)
                self.assertEqual(self.stored(), {"language": name})

    def test_missing_language_falls_back_to_english_and_the_choice_is_stored(self):
        self.set_language("Klingon", theme="dark")
        self.assertShows(self.run_host(), support.ENGLISH, "Hello!")
        self.assertEqual(self.stored(), {"language": support.ENGLISH, "theme": "dark"})
        written = self.settings_bytes()
        # The second run finds the stored choice and writes nothing.
        self.assertShows(self.run_host(), support.ENGLISH, "Hello!")
        self.assertEqual(self.settings_bytes(), written)

    def test_without_a_settings_file_english_is_chosen_and_the_file_created(self):
        os.remove(self.settings)
        self.assertShows(self.run_host(), support.ENGLISH, "Hello!")
        self.assertEqual(self.stored(), {"language": support.ENGLISH})
        self.assertEqual(sorted(name for name in os.listdir(self.folder) if name.endswith(".json")),
                         ["configs.json"])

    def test_language_kept_in_a_subfolder_loads_from_that_subfolder(self):
        # Español is kept only in language/extra/: it is opened from the folder
        # the walk found it in, so choosing it loads its texts.
        self.set_language("Español")
        before = self.settings_bytes()
        self.assertShows(self.run_host(), "Español", "¡Hola!")
        self.assertEqual(self.settings_bytes(), before)

    def test_failures_print_the_traceback_and_exit_1(self):
        def bad_settings():
            with open(self.settings, "w", encoding="utf-8") as f:
                f.write('{"language": ')

        def bad_language_file():
            with open(os.path.join(self.folder, "language", "Deutsch.vlang"), "w",
                      encoding="utf-8") as f:
                f.write('{"greeting": "Hallo!",')

        # The settings editor's error names its file: no hint is added to it.
        cases = [(bad_settings, "SettingsError", False),
                 (bad_language_file, "JSONDecodeError", True)]
        for spoil, error, hinted in cases:
            with self.subTest(error):
                self.fresh_folder()
                spoil()
                before = self.settings_bytes()
                result = self.run_host()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("Traceback (most recent call last)", result.stderr)
                self.assertIn(error, result.stderr)
                self.assertIn("in langs.main", result.stderr)
                self.assertEqual("langs-check" in result.stderr, hinted, result.stderr)
                self.assertEqual(self.settings_bytes(), before)

    def test_each_failure_ends_with_the_hint_that_matches_it(self):
        other, third = [version for version in [(3, 12), (3, 8), (3, 13)]
                        if version != sys.version_info[:2]][:2]

        def extension(version):
            return "langs.cpython-%d%d-x86_64-linux-gnu.so" % version

        def build_for_another_interpreter():
            """A build folder as CMake leaves it for `other`: the extension is
            never loaded, its name and the cache say whom it is for."""
            build = os.path.join(self.folder, "build-other")
            support.write_files(build, {
                extension(other): "",
                "CMakeCache.txt": "HOST_PYTHON_EXECUTABLE:INTERNAL=/opt/python%d.%d\n" % other})
            return {"module_dir": build}

        def builds_for_two_other_interpreters():
            """The same folder built for `third`, then for `other`: the cache
            names the last, and only its extension takes the path."""
            build = os.path.join(self.folder, "build-others")
            support.write_files(build, {
                extension(other): "", extension(third): "",
                "CMakeCache.txt": "HOST_PYTHON_EXECUTABLE:INTERNAL=/opt/python%d.%d\n"
                                  "HOST_PYTHON_SUFFIX:INTERNAL=%s\n"
                                  % (other + (extension(other)[len("langs"):],))})
            return {"module_dir": build}

        def host_without_editors():
            alone = os.path.join(self.folder, "alone")
            os.mkdir(alone)
            shutil.copy(HOST, alone)
            return {"host": os.path.join(alone, "host.py")}

        def no_language_file():
            shutil.rmtree(os.path.join(self.folder, "language", "extra"))
            for name in os.listdir(os.path.join(self.folder, "language")):
                if name.endswith(".vlang"):
                    os.remove(os.path.join(self.folder, "language", name))
            return {}

        def malformed_language_file():
            support.write_files(self.folder, {"language/Deutsch.vlang": '{"greeting": '})
            return {}

        running = "CPython %d.%d" % sys.version_info[:2]
        # Runs from any folder: the script's own path.
        example = "PYTHON=%s %s" % (sys.executable,
                                    os.path.join(support.SOURCE_DIR, "scripts", "example"))
        cases = [
            (build_for_another_interpreter,
             [" is built for CPython %d.%d (/opt/python%d.%d), and this is " % (other + other),
              running, example]),
            (builds_for_two_other_interpreters,
             # In the order of the extensions' file names.
             [" is built for %s, and this is " % " and ".join(
                 described for _, described in sorted([
                     (extension(other), "CPython %d.%d (/opt/python%d.%d)" % (other + other)),
                     (extension(third), "CPython %d.%d" % third)]))]),
            (host_without_editors, ["copy examples/editors.py into "]),
            (no_language_file, ["host: no language installed in "]),
            (malformed_language_file, ["langs-check names the file and the line: "]),
        ]
        for spoil, shown in cases:
            with self.subTest(spoil.__name__):
                self.fresh_folder()
                result = self.run_host(**spoil())
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                hint = result.stderr.splitlines()[-1]
                for part in shown:
                    self.assertIn(part, hint)
                if spoil is malformed_language_file:
                    # The command it names runs as written and finds the file.
                    checked = subprocess.run(hint.split(": ", 2)[-1], shell=True, timeout=120,
                                             stdout=subprocess.PIPE, universal_newlines=True)
                    self.assertEqual(checked.returncode, 1, checked.stdout)
                    self.assertIn("error: language/Deutsch.vlang: not JSON", checked.stdout)

    def test_no_languages_installed_exits_1(self):
        shutil.rmtree(os.path.join(self.folder, "language"))
        result = self.run_host()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(result.stderr.splitlines()[-1],
                         "host: no language/ folder in %s: the host's language files "
                         "(NAME.vlang) go there, as in examples/language" % self.folder)
        # No empty list of languages before the hint.
        self.assertEqual(result.stdout, "")
        self.assertEqual(self.stored(), {"language": "Deutsch"})

    def test_module_folder_from_the_environment_or_the_option(self):
        self.assertShows(self.run_host(module_dir=None,
                                       env={"LANGS_MODULE_DIR": support.MODULE_DIR}),
                         "Deutsch", "Hallo!")
        missing = os.path.join(self.folder, "no-build-here")
        for label, options in [("option", {"module_dir": missing}),
                               ("environment", {"module_dir": None,
                                                "env": {"LANGS_MODULE_DIR": missing}})]:
            with self.subTest(label):
                result = self.run_host(**options)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("cannot import langs from %s" % missing, result.stderr)


if __name__ == "__main__":
    unittest.main()
