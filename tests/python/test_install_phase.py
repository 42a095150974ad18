"""scripts/test's install phase, `scripts/test --install` as a newcomer types
it, as root, with stand-ins for Debian's package tools that log each call and
install nothing (support.fake_apt), a cache folder of its own and a package
index that cannot be reached, so that this machine is left as it is.

Once, in the reference CPython's build: the script chooses its interpreters
itself.
"""
import glob
import os
import subprocess
import tempfile
import unittest

import support
import venvs


DEBIAN_INSTALLS = [("libgtest-dev", "the C++ unit tests (tests/cpp) need GoogleTest"),
                   ("clang-format clang-tidy",
                    "the C++ lint checks (lint.clang-format, lint.clang-tidy)")]


@support.reference_only(None if os.geteuid() == 0 else "the install phase installs only as root")
class InstallPhase(unittest.TestCase):
    def install_phase(self, locked=False, **settings):
        """(the run, its output lines, the stand-ins' calls, the virtual
        environments made in the cache)."""
        with tempfile.TemporaryDirectory() as root:
            apt = os.path.join(root, "apt")
            environment = venvs.clean_environment(
                drop=("LANGS_", "PYTHON", "PYENV_VERSION"), PYENV_VERSION="system",
                XDG_CACHE_HOME=os.path.join(root, "cache"),
                PIP_INDEX_URL="http://127.0.0.1:9/simple", PIP_CONFIG_FILE=os.devnull,
                NO_PROXY="127.0.0.1", no_proxy="127.0.0.1", **support.fake_apt(apt))
            environment.update(settings)
            if locked:
                open(os.path.join(apt, "locked"), "w").close()
            ran = subprocess.run(["bash", "-c", "scripts/test --install"],
                                 cwd=support.SOURCE_DIR, env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 universal_newlines=True, timeout=600)
            environments = glob.glob(os.path.join(root, "cache", "**", "bin", "python"),
                                     recursive=True)
            return ran, ran.stdout.splitlines(), support.fake_apt_calls(apt), environments

    def test_each_install_says_what_it_brings_in_and_upgrades_and_waits_for_the_lock(self):
        ran, lines, calls, _ = self.install_phase(locked=True)
        self.assertEqual(ran.returncode, 0, ran.stdout)
        installs = [call for call in calls if " install -y " in call]
        for call in installs:
            self.assertIn("-o DPkg::Lock::Timeout=600 ", call)
        self.assertEqual([call.partition(" --no-install-recommends ")[2] for call in installs][:2],
                         [packages for packages, _ in DEBIAN_INSTALLS], calls)
        # The first update met another apt's lock and was tried again.
        self.assertEqual(calls[:2], ["apt-get -o DPkg::Lock::Timeout=600 update -qq"] * 2, calls)
        for packages, why in DEBIAN_INSTALLS:
            at = lines.index("installing %s from Debian's packages: %s" % (packages, why))
            count = len(packages.split())
            self.assertEqual(lines[at + 1:at + 3], [
                "  it brings in %d package%s: %s" % (count, "" if count == 1 else "s", packages),
                "  it upgrades: libc6 (2.36-9 to 2.36-9+deb12u4)"], ran.stdout)
        for tool in ("ruff", "the packaging tools"):
            self.assertTrue(any(tool in line and "the package index cannot be reached" in line
                                for line in lines), ran.stdout)
        self.assertEqual([line for line in lines if " failed: " in line], [], ran.stdout)

    def test_no_install_installs_nothing_and_says_so_once_for_each(self):
        ran, lines, calls, environments = self.install_phase(LANGS_NO_INSTALL="1")
        self.assertEqual(ran.returncode, 0, ran.stdout)
        self.assertEqual(calls, [])
        self.assertEqual(environments, [])
        said = [line for line in lines if "LANGS_NO_INSTALL=1" in line]
        self.assertEqual(said[:2], ["not installing %s from Debian's packages "
                                    "(LANGS_NO_INSTALL=1): %s" % entry
                                    for entry in DEBIAN_INSTALLS], ran.stdout)
        self.assertTrue(any("ruff" in line for line in said[2:]), ran.stdout)
        self.assertTrue(any("the packaging tools" in line for line in said[2:]), ran.stdout)


if __name__ == "__main__":
    unittest.main()
