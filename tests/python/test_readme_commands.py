"""The README's commands as a newcomer types them, in a fresh copy of the
source tree.

The copy holds the tree's files as they are now and no build. The commands
run without the tests' own settings, on a machine whose pyenv, where there is
one, has another version active, so that its `python3.8` shim does not run:
they must find their interpreters themselves, and install nothing (Debian's
package tools are stand-ins that log a call). Only the cheap ones run here;
test_install installs the package and runs the host and langs-check against
it, and scripts/test is the test run itself. Each command must stand in one
of the README's sh blocks as written.

Once, in the reference CPython's build: the commands choose their
interpreters themselves, whichever runs the suite.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

import support
import venvs

UNREACHABLE = venvs.tool_environment().UNREACHABLE
# (what it shows, the README's lines run in one shell, a line of the test's
# own that looks at what they made or None, what the output holds)
CASES = [
    ("the example", [
        "scripts/example   # builds the module for CPython 3.8 in build/ and runs the example "
        "host on examples/",
    ], None, ["Language: Deutsch\n", "greeting: Hallo!"]),
    ("the host under the build's interpreter", [
        "scripts/python 3.8 examples/host.py",
    ], None, ["Language: Deutsch\n"]),
    ("the fallback on a copy of the folder, then the stored choice", [
        "host=$(mktemp -d) && cp -r examples/. \"$host\" && "
        "echo '{\"language\": \"Klingon\"}' >\"$host/configs.json\"",
        "scripts/example --folder \"$host\"       # falls back to English and stores it in "
        "$host/configs.json",
        "scripts/example --folder \"$host\"       # shows the stored choice",
    ], "cat \"$host/configs.json\" && rm -r \"$host\"",
     ["Language: %s\n" % support.ENGLISH] * 2 + ['"language": "%s"' % support.ENGLISH]),
    ("the checker on the example folder", [
        "checker/langs-check --root examples",
    ], None, ["verdict: ok"]),
    ("the quick set of tests", [
        "cd build && ctest -L unit -j      # the quick set, some 6 s on two cores: C++ unit "
        "tests, lint, in-process suites",
    ], None, ["100% tests passed"]),
    ("the packaging tools' environment", [
        "tools=$(scripts/python 3.8 packaging/tool_environment.py)",
    ], "\"$tools/python\" -m build --version", ["build "]),
]


def readme_sh_lines():
    """Every line of the README's sh blocks."""
    return {line for block in support.readme_blocks("sh") for line in block.splitlines()}


def newcomer_environment(**settings):
    """This process's environment less the tests' and the build's settings,
    with pyenv's active version the system's, and `settings`."""
    return venvs.clean_environment(drop=("LANGS_", "PYTHON", "PYENV_VERSION"),
                                   PYENV_VERSION="system", **settings)


@support.reference_only(None if shutil.which("git")
                        else "git is not installed: the tree's files cannot be listed")
class ReadmeCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = tempfile.TemporaryDirectory(prefix="langs-readme-")
        cls.addClassCleanup(root.cleanup)
        cls.clone = os.path.join(root.name, "langs")
        if not support.copy_source_tree(cls.clone):
            raise unittest.SkipTest("the source tree is not a git checkout")
        # Where a command would install from Debian's packages, the stand-ins
        # log it: none of these commands may.
        cls.apt = os.path.join(root.name, "apt")
        cls.environment = newcomer_environment(**support.fake_apt(cls.apt))

    def test_the_cheap_commands_run_as_written_in_a_fresh_copy(self):
        shown = readme_sh_lines()
        for label, lines, look, expected in CASES:
            with self.subTest(label):
                for line in lines:
                    self.assertIn(line, shown, "the README no longer shows this command")
                script = "\n".join(lines + ([look] if look else []))
                ran = subprocess.run(["bash", "-euo", "pipefail", "-c", script],
                                     cwd=self.clone, env=self.environment,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     universal_newlines=True, timeout=900)
                if ran.returncode != 0 and UNREACHABLE in ran.stdout:
                    self.skipTest("the package index cannot be reached: " + ran.stdout)
                self.assertEqual(ran.returncode, 0, ran.stdout)
                self.assertEqual(support.fake_apt_calls(self.apt), [], ran.stdout)
                position = 0
                for text in expected:
                    # In this order: the second run shows what the first stored.
                    found = ran.stdout.find(text, position)
                    self.assertGreaterEqual(found, 0, "%r not in order in:\n%s"
                                            % (text, ran.stdout))
                    position = found + len(text)

if __name__ == "__main__":
    unittest.main()
