"""Installing the package as its users do.

On every CPython: `pip install .`, with pip's ordinary build isolation, into a
fresh virtual environment; the module, the source its traceback entries cite,
its stub package, the checker's command and the metadata install, the example
host runs against the module, and a host's uncaught failure shows the cited
source lines where the interpreter's default excepthook prints them.

On the reference CPython only (building wheels is slow): scripts/wheels makes
the sdist and, from that sdist alone, a manylinux wheel. The wheel, installed
into a fresh virtual environment away from the source tree, passes the suite
and runs the example host and langs-check; stubtest and mypy find its stub
package. An editable install runs the checker from the source tree.

On the free-threaded CPython that scripts/wheels builds for (3.13t, the
"built" one of cpython-versions.txt): its manylinux wheel, installed into a
fresh environment of that interpreter, gives what every installation gives,
runs the example host with the GIL off, and its import leaves the GIL off
where the interpreter decides.

"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import unittest

import support
import venvs

# The wheel must install on glibc 2.17 (manylinux2014) and later: the oldest
# glibc that current manylinux images build for.
OLDEST_GLIBC = (2, 17)
EXTENSION = "langs" + sysconfig.get_config_var("EXT_SUFFIX")


# The packaging round trip: the compiler and pip choose their interpreters.
round_trip = support.reference_only(venvs.cannot_make())


# The free-threaded CPython that scripts/wheels builds here, and its wheels' tag.
(FREE_THREADED_VERSION,) = support.supported_versions("built")
FREE_THREADED_TAG = "cp" + FREE_THREADED_VERSION.replace(".", "")


def _free_threaded_wheel_skip_reason():
    if support.UNDER_SANITIZER:
        return "the compiler would run with the sanitizer preloaded"
    if not support.FREE_THREADED or "%d.%dt" % sys.version_info[:2] != FREE_THREADED_VERSION:
        return ("scripts/wheels makes the free-threaded wheel for CPython %s, which this is not"
                % FREE_THREADED_VERSION)
    return venvs.cannot_make()


FREE_THREADED_WHEEL_SKIP_REASON = _free_threaded_wheel_skip_reason()


def source_file(*parts):
    return os.path.join(support.SOURCE_DIR, *parts)


def version():
    with open(source_file("VERSION"), encoding="utf-8") as f:
        return f.read().strip()


def machine_code(extension, scratch):
    """The extension's bytes less its symbols, debug information and build ID:
    the parts that differ between two builds of the same code in different
    folders (source paths appear only in the debug information)."""
    stripped = os.path.join(scratch, "stripped.so")
    subprocess.run(["objcopy", "--strip-all", "--remove-section=.note.gnu.build-id",
                    extension, stripped], check=True)
    with open(stripped, "rb") as f:
        return f.read()


def made_wheels(root, version):
    """scripts/wheels run for `version` into root/dist: (that folder, the
    run); a failure raises with its output."""
    dist = os.path.join(root, "dist")
    made = venvs.run("bash", source_file("scripts", "wheels"), "--dist", dist, version, cwd=root)
    if made.returncode != 0:
        raise AssertionError("scripts/wheels failed:\n" + made.stdout + made.stderr)
    return dist, made


class InstalledPackageChecks:
    """What every installation must give. The class sets `root` (a folder away
    from the source tree), `bin` and `python` (of the environment)."""

    def run_in_environment(self, *command):
        return venvs.run(*command, cwd=self.root)

    def host_folder(self):
        """A fresh copy of the example host's folder."""
        folder = tempfile.mkdtemp(dir=self.root)
        shutil.copytree(source_file("examples"), folder, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("__pycache__"))
        return folder

    def test_module_and_stub_package_are_installed_side_by_side(self):
        shown = self.run_in_environment(self.python, "-c", """if 1:
            import os, sys
            sys.path.insert(0, %r)
            import langs
            folder = os.path.dirname(langs.__file__)
            print(folder == os.path.realpath(folder) and folder.startswith(sys.prefix))
            print(os.path.exists(os.path.join(folder, "langs-stubs", "__init__.pyi")))
            print(type(langs.main).__name__)
            # The source the traceback entries cite, beside the extension.
            with open(os.path.join(folder, "langs"), encoding="utf-8") as cited:
                print(cited.read() == open(%r, encoding="utf-8").read())
            """ % (support.STANDIN, source_file("docs", "langs.py")))
        self.assertEqual(shown.stdout.split(), ["True", "True", "ModuleFunction", "True"],
                         shown.stderr)

    def test_a_hosts_uncaught_failure_shows_the_cited_source_where_the_interpreter_can(self):
        folder = tempfile.mkdtemp(dir=self.root)
        support.write_files(folder, support.UNCAUGHT_FAILURE_HOST)
        shutil.copy(source_file("examples", "editors.py"), folder)
        ran = venvs.run(self.python, "host.py", cwd=folder)
        self.assertEqual(ran.returncode, 1, ran.stderr)
        self.assertIn("json.decoder.JSONDecodeError", ran.stderr)
        self.assertEqual(support.cited_lines(ran.stderr), support.expected_cited_lines(),
                         ran.stderr)

    def test_metadata_gives_the_version_and_the_licence(self):
        shown = self.run_in_environment(self.python, "-c", """if 1:
            import importlib.metadata
            found = importlib.metadata.distribution("langs")
            print(found.version)
            print(found.metadata["License-Expression"])
            (licence,) = [f for f in found.files if f.name == "LICENSE"]
            print(licence.read_text() == open(%r, encoding="utf-8").read())
            """ % source_file("LICENSE"))
        self.assertEqual(shown.stdout.split(), [version(), "MIT", "True"], shown.stderr)

    def test_checker_command_is_installed(self):
        checked = self.run_in_environment(os.path.join(self.bin, "langs-check"),
                                          "--root", self.host_folder())
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("verdict: ok", checked.stdout)

    def test_example_host_runs_against_the_installed_module(self):
        folder = self.host_folder()
        nowhere = os.path.join(self.root, "no-build")
        os.makedirs(nowhere, exist_ok=True)
        ran = self.run_in_environment(self.python, os.path.join(folder, "host.py"),
                                      "--module-dir", nowhere, "--folder", folder)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("Language: Deutsch", ran.stdout)
        self.assertIn("greeting: Hallo!", ran.stdout)


@unittest.skipIf(support.UNDER_SANITIZER, "the compiler would run with the sanitizer preloaded")
@unittest.skipIf(venvs.cannot_make(), venvs.cannot_make())
class InstallTest(InstalledPackageChecks, unittest.TestCase):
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


@round_trip
class WheelRoundTripTest(InstalledPackageChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="langs-packaging-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        cls.tools = venvs.packaging_tools()
        dist, _ = made_wheels(cls.root, "%d.%d" % support.REFERENCE)
        cls.sdist = os.path.join(dist, "langs-%s.tar.gz" % version())
        (cls.wheel,) = glob.glob(os.path.join(dist, "*.whl"))
        cls.bin = venvs.make(os.path.join(cls.root, "env"))
        cls.python = os.path.join(cls.bin, "python")
        venvs.pip_install(cls.bin, "--no-index", cls.wheel)
        cls.site = venvs.site_packages(cls.bin)

    def run_tool(self, *command, env=None):
        """Runs a packaging tool's module, by default as a user would."""
        return venvs.run(os.path.join(self.tools, "python"), "-m", *command,
                         cwd=self.root, env=env)

    def test_sdist_holds_every_tracked_file_and_nothing_built(self):
        if not os.path.exists(source_file(".git")):
            self.skipTest("not a git checkout")

        def git_files(*options):
            listed = subprocess.run(["git", "-C", support.SOURCE_DIR, "ls-files", "-z"]
                                    + list(options), stdout=subprocess.PIPE, check=True)
            return set(os.fsdecode(name) for name in listed.stdout.split(b"\0") if name)

        tracked = git_files() - git_files("--deleted")
        wanted = {name for name in tracked if not name.startswith(".ci/")}
        top = "langs-%s/" % version()
        with tarfile.open(self.sdist) as sdist:
            members = {member.name[len(top):] for member in sdist.getmembers() if member.isfile()}
        self.assertEqual(wanted - members, set(), "tracked files missing from the sdist")
        self.assertEqual({name for name in members if name.endswith((".so", ".o", ".whl"))
                          or name.split("/")[0].startswith(("build", "dist"))}, set())

    def test_wheel_is_manylinux_and_needs_only_an_old_libc(self):
        shown = self.run_tool("auditwheel", "show", self.wheel)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        text = " ".join(shown.stdout.split())
        tag = re.search(r'consistent with the following platform tag: '
                        r'"(manylinux_(\d+)_(\d+)_\w+)"', text)
        self.assertIsNotNone(tag, shown.stdout)
        self.assertLessEqual((int(tag.group(2)), int(tag.group(3))), OLDEST_GLIBC, shown.stdout)
        # Repaired to the oldest policy its symbols allow, the one auditwheel shows.
        platforms = os.path.basename(self.wheel)[:-len(".whl")].split("-")[-1].split(".")
        self.assertIn(tag.group(1), platforms)
        needed = re.search(r"required by the wheel: (\{.*?\})", text)
        self.assertIsNotNone(needed, shown.stdout)
        self.assertEqual(set(json.loads(needed.group(1))), {"libc.so.6"}, shown.stdout)

    def test_extension_is_the_module_the_suite_tests(self):
        if shutil.which("objcopy") is None:
            self.skipTest("objcopy is not installed")
        tested = support.built_module()
        self.assertEqual(machine_code(os.path.join(self.site, EXTENSION), self.root),
                         machine_code(tested, self.root),
                         "the wheel's extension is built differently from %s (flags, "
                         "build type, link-time optimisation?)" % tested)

    def test_installed_module_passes_the_suite(self):
        suites = sorted(os.path.basename(name)[:-len(".py")]
                        for name in glob.glob(os.path.join(support.HERE, "test_*.py")))
        this = os.path.basename(__file__)[:-len(".py")]
        checked = [name for name in suites if name != this]
        ran = subprocess.run([sys.executable, "-m", "unittest"] + checked, cwd=support.HERE,
                             env=dict(os.environ, LANGS_MODULE_DIR=self.site),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             universal_newlines=True, timeout=600)
        self.assertEqual(ran.returncode, 0, ran.stdout[-6000:])

    def test_stubtest_passes_against_the_installed_module(self):
        # stubtest imports the module, which needs an `editors` to import.
        path = os.pathsep.join([self.site, support.STANDIN])
        checked = self.run_tool("mypy.stubtest", "langs", "--allowlist",
                                source_file("packaging", "stubtest-allowlist.txt"),
                                env=venvs.clean_environment(PYTHONPATH=path))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_mypy_takes_the_installed_stub_for_a_host(self):
        folder = os.path.join(self.root, "typed-host")
        support.write_files(folder, {
            "correct.py": CORRECT_HOST,
            "editors.py": "class ConfigEditor:\n    def __init__(self, path: str) -> None:\n"
                          "        self.path = path\n",
            "wrong.py": "import langs\n\nlangs.lang(1)\nlangs.load = 'json'\n",
        })

        def mypy(name):
            return self.run_tool("mypy", "--strict", "--python-executable", self.python,
                                 "--cache-dir", os.path.join(folder, "cache"),
                                 os.path.join(folder, name))

        correct = mypy("correct.py")
        self.assertEqual(correct.returncode, 0, correct.stdout + correct.stderr)
        wrong = mypy("wrong.py")
        self.assertEqual(wrong.returncode, 1, wrong.stdout + wrong.stderr)
        self.assertEqual(re.findall(r"wrong\.py:(\d+): error", wrong.stdout), ["3", "4"],
                         wrong.stdout)


@unittest.skipIf(FREE_THREADED_WHEEL_SKIP_REASON, FREE_THREADED_WHEEL_SKIP_REASON)
class FreeThreadedWheelTest(InstalledPackageChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="langs-free-threaded-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        dist, made = made_wheels(cls.root, FREE_THREADED_VERSION)
        wheels = glob.glob(os.path.join(dist, "*-%s-*.whl" % FREE_THREADED_TAG))
        if not wheels:
            raise unittest.SkipTest(made.stdout.strip().splitlines()[-1])
        (cls.wheel,) = wheels
        cls.bin = venvs.make(os.path.join(cls.root, "env"))
        cls.python = os.path.join(cls.bin, "python")
        venvs.pip_install(cls.bin, "--no-index", cls.wheel)

    def test_wheel_is_a_manylinux_wheel_for_the_free_threaded_abi(self):
        tags = os.path.basename(self.wheel)[:-len(".whl")].split("-")[-3:]
        self.assertEqual(tags[:2], [FREE_THREADED_TAG[:-1], FREE_THREADED_TAG])
        self.assertRegex(tags[2], r"^manylinux_\d+_\d+_x86_64")

    def test_example_host_runs_with_the_gil_off(self):
        folder = self.host_folder()
        nowhere = os.path.join(self.root, "no-build")
        os.makedirs(nowhere, exist_ok=True)
        ran = venvs.run(self.python, "-X", "gil=0", os.path.join(folder, "host.py"),
                        "--module-dir", nowhere, "--folder", folder, cwd=self.root)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("greeting: Hallo!", ran.stdout)

    def test_import_leaves_the_gil_off_where_the_interpreter_decides(self):
        # An extension that does not declare that it runs without the GIL
        # turns it on for the whole process, with a RuntimeWarning.
        shown = venvs.run(self.python, "-W", "error::RuntimeWarning", "-c", """if 1:
            import sys
            sys.path.insert(0, %r)
            import langs
            print(sys._is_gil_enabled())
            """ % support.STANDIN, cwd=self.root,
                          env=venvs.clean_environment(drop=("PYTHON_GIL",)))
        self.assertEqual(shown.stdout.split(), ["False"], shown.stderr)


# A host that rebinds every name it may, with its own typed settings editor.
CORRECT_HOST = '''\
import json
import os
import random
from typing import Any, List, TextIO

import editors
import langs


def load_texts(langfile: TextIO) -> Any:
    return json.load(langfile)


langs.load = load_texts
langs.walk = os.walk
langs.path = os.path
langs.randint = random.randint
langs.editors = editors
langs.main()
if langs.langexist():
    names: List[str] = langs.langlist()
    print(names, langs.lang()["greeting"])
langs.lang_list = ["Deutsch"]
langs.texts = {"greeting": "Hallo!"}
'''


@round_trip
class EditableInstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="langs-editable-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        cls.bin = venvs.make(os.path.join(cls.root, "env"))
        venvs.pip_install(cls.bin, "--editable", support.SOURCE_DIR)

    def test_checker_runs_from_the_source_tree_beside_the_built_module(self):
        shown = venvs.run(os.path.join(self.bin, "python"), "-c", """if 1:
            import os, sys
            sys.path.insert(0, %r)
            import langs, langs_check
            print(os.path.realpath(langs_check.__file__))
            print(langs.__file__.startswith(sys.prefix))
            print(os.path.exists(os.path.join(os.path.dirname(langs.__file__),
                                              "langs-stubs", "__init__.pyi")))
            """ % support.STANDIN, cwd=self.root)
        self.assertEqual(shown.stdout.split(),
                         [os.path.realpath(source_file("checker", "langs_check.py")), "True",
                          "True"], shown.stderr)


if __name__ == "__main__":
    unittest.main()
