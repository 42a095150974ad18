"""`pip install .`, with pip's ordinary build isolation, into a fresh virtual
environment of the interpreter that runs the suite: the module, its stub
package, the checker's command and the metadata install, and the example host
runs against the installed module."""
import os
import shutil
import tempfile
import unittest

import support
import venvs


@unittest.skipIf(support.UNDER_SANITIZER, "the compiler would run with the sanitizer preloaded")
@unittest.skipUnless(venvs.can_make(), "this interpreter cannot make virtual environments")
class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, cls.root)
        cls.bin = venvs.make(os.path.join(cls.root, "env"))
        cls.python = os.path.join(cls.bin, "python")
        # The build must take the interpreter that pip builds for, not a
        # PYTHON setting meant for the CMake build.
        venvs.pip_install(cls.bin, support.SOURCE_DIR,
                          env=venvs.clean_environment(PYTHON=os.path.join(cls.root, "no-python")))

    def run_in_environment(self, *command):
        return venvs.run(*command, cwd=self.root)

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
