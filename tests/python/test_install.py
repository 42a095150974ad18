"""`pip install .`, with pip's ordinary build isolation, into a fresh virtual
environment of the interpreter that runs the suite: the module, its stub
package, the checker's command and the metadata install, and the example host
runs against the installed module."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support


def _can_make_environments():
    try:
        import ensurepip  # noqa: F401
        import venv  # noqa: F401
    except ImportError:
        return False
    return True


@unittest.skipIf(support.UNDER_SANITIZER, "the compiler would run with the sanitizer preloaded")
@unittest.skipUnless(_can_make_environments(), "this interpreter cannot make virtual environments")
class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        environment = os.path.join(cls.root, "env")
        subprocess.run([sys.executable, "-m", "venv", environment], check=True)
        cls.bin = os.path.join(environment, "bin")
        cls.python = os.path.join(cls.bin, "python")
        installed = subprocess.run(
            [cls.python, "-m", "pip", "install", "--disable-pip-version-check", "-q",
             support.SOURCE_DIR],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
            # The build must take the interpreter that pip builds for, not a
            # PYTHON setting meant for the CMake build.
            env=dict(cls.clean_environment(), PYTHON=os.path.join(cls.root, "no-python")))
        if installed.returncode != 0:
            raise AssertionError("pip install failed:\n" + installed.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    @staticmethod
    def clean_environment():
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("PYTHONPATH", "LANGS_MODULE_DIR")}
        environment["PYTHONDONTWRITEBYTECODE"] = "1"
        return environment

    def run_in_environment(self, *command, cwd=None):
        return subprocess.run(list(command), cwd=cwd or self.root, env=self.clean_environment(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True)

    def test_module_stub_package_and_version_are_installed(self):
        shown = self.run_in_environment(self.python, "-c", """if 1:
            import importlib.metadata, os, sys
            sys.path.insert(0, %r)
            import langs
            folder = os.path.dirname(langs.__file__)
            print(folder == os.path.realpath(folder) and folder.startswith(sys.prefix))
            print(os.path.exists(os.path.join(folder, "langs-stubs", "__init__.pyi")))
            print(type(langs.main).__name__)
            print(importlib.metadata.version("langs"))
            """ % support.STANDIN)
        with open(os.path.join(support.SOURCE_DIR, "VERSION"), encoding="utf-8") as f:
            version = f.read().strip()
        self.assertEqual(shown.stdout.split(), ["True", "True", "ModuleFunction", version],
                         shown.stderr)

    def test_checker_command_is_installed(self):
        checked = self.run_in_environment(os.path.join(self.bin, "langs-check"), "--root",
                                          os.path.join(support.SOURCE_DIR, "examples"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("verdict: ok", checked.stdout)

    def test_example_host_runs_against_the_installed_module(self):
        folder = os.path.join(self.root, "host")
        shutil.copytree(os.path.join(support.SOURCE_DIR, "examples"), folder,
                        ignore=shutil.ignore_patterns("__pycache__"))
        nowhere = os.path.join(self.root, "no-build")
        os.makedirs(nowhere, exist_ok=True)
        ran = self.run_in_environment(self.python, os.path.join(folder, "host.py"),
                                      "--module-dir", nowhere, "--folder", folder)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("Language: Deutsch", ran.stdout)
        self.assertIn("greeting: Hallo!", ran.stdout)


if __name__ == "__main__":
    unittest.main()
