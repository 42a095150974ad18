"""The supported CPython versions are written once, in cpython-versions.txt:
the package's metadata, the README's statements of them and the scripts'
reading of the list must all say what it says."""
import os
import re
import subprocess
import unittest

import support

SUPPORTED = support.supported_versions()
# The releases, without the free-threaded flavour, which has no classifier.
RELEASES = [version for version in SUPPORTED if not version.endswith("t")]
OLDEST, NEWEST = RELEASES[0], RELEASES[-1]
IN_SID_ROOT = " and ".join(support.supported_versions("sid"))
(BUILT,) = support.supported_versions("built")

# A version, or a list of them: "3.14 and 3.15".
V = r"(\d+\.\d+t?(?:(?:, | and )\d+\.\d+t?)*)"
# The README's statements of the supported versions, its text with every run
# of white space made one space: (what it states, pattern, what its groups
# must be).
README_STATEMENTS = [
    ("the test command's range", r"runs every test, on CPython %s to %s and" % (V, V),
     (OLDEST, NEWEST)),
    ("the oldest a user may install for", r"any CPython from %s on" % V, (OLDEST,)),
    ("the wheels' range", r"a wheel for every CPython %s to %s found, and %s " % (V, V, V),
     (OLDEST, NEWEST, BUILT)),
    ("the platform table's interpreters",
     r"\| CPython %s to %s \(pyenv's, Debian's sid root for %s\)" % (V, V, V),
     (OLDEST, NEWEST, IN_SID_ROOT)),
    ("the build's range", r"Supported: CPython %s \(the reference\) to %s;" % (V, V),
     (OLDEST, NEWEST)),
    ("what the sid root is made for", r"where the machine lacks CPython %s it makes a root" % V,
     (IN_SID_ROOT,)),
    ("what the sid root is searched for", r"Where %s are not installed, `scripts/test` finds"
     % V, (IN_SID_ROOT,)),
]


def source(name):
    with open(os.path.join(support.SOURCE_DIR, name), encoding="utf-8") as f:
        return f.read()


class SupportedVersions(unittest.TestCase):

    def test_the_list_starts_at_the_reference_and_rises(self):
        self.assertEqual(support.REFERENCE, tuple(int(part) for part in OLDEST.split(".")))
        numbers = [tuple(int(part) for part in version.split(".")) for version in RELEASES]
        self.assertEqual(numbers, sorted(set(numbers)), SUPPORTED)
        self.assertIn(BUILT[:-1], RELEASES)

    def test_the_free_threaded_flavour_built_here_is_the_listed_one(self):
        flavours = re.findall(r'^  "ft\|python([\d.]+)\|', source("scripts/cpython_build.sh"), re.M)
        self.assertEqual(flavours, [BUILT[:-1]])

    def test_the_package_metadata_names_the_supported_releases(self):
        project = source("pyproject.toml")
        self.assertEqual(re.findall(r'"Programming Language :: Python :: (\d+\.\d+)"', project),
                         RELEASES)
        self.assertEqual(re.findall(r'^requires-python = "(.*)"$', project, re.M),
                         [">=" + OLDEST])

    def test_the_readme_states_the_supported_versions(self):
        readme = re.sub(r"\s+", " ", source("README.md"))
        for stated, pattern, wanted in README_STATEMENTS:
            with self.subTest(stated):
                found = re.findall(pattern, readme)
                self.assertTrue(found, "the README no longer states %s (%s): keep the statement, "
                                "or this table, in step" % (stated, pattern))
                for groups in found:
                    self.assertEqual(groups if isinstance(groups, tuple) else (groups,), wanted)

    @support.reference_only()
    def test_the_scripts_read_the_same_list(self):
        read = subprocess.run(
            ["bash", "-c", 'source scripts/lib.sh && echo "$REFERENCE_VERSION" && '
             'supported_versions | paste -sd " " && supported_versions found sid | paste -sd " " '
             '&& source scripts/sid_root.sh && echo "$SID_PACKAGES"'],
            cwd=support.SOURCE_DIR, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            universal_newlines=True, timeout=60)
        self.assertEqual(read.returncode, 0, read.stderr)
        sid = support.supported_versions("sid")
        self.assertEqual(read.stdout.splitlines(), [
            OLDEST, " ".join(SUPPORTED), " ".join(RELEASES),
            ",".join(["python%s-dev" % v for v in sid] + ["python%s-venv" % v for v in sid]
                     + ["g++", "cmake", "make", "libgtest-dev"])])


if __name__ == "__main__":
    unittest.main()
