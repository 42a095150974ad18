"""The import-time check that the running interpreter is the one the module
was built for, shown other interpreters by a preloaded Py_GetVersion."""
import os
import sys
import unittest

import support

SHIM = os.environ.get("LANGS_VERSION_SHIM")
BUILT_FOR = "%d.%d" % sys.version_info[:2]


@unittest.skipUnless(SHIM, "the version shim is not built in this configuration")
class VersionCheck(unittest.TestCase):
    def import_under(self, version, warnings_as_errors):
        code = """
            import sys, warnings
            print("shimmed", sys.version == %r)
            warnings.simplefilter(%r, RuntimeWarning)
            with warnings.catch_warnings(record=True) as seen:
                warnings.simplefilter(%r, RuntimeWarning)
                try:
                    import langs
                    print("imported", "langs" in sys.modules)
                except RuntimeWarning as warning:
                    print("failed", "langs" in sys.modules)
                    print("message", warning)
            for warning in seen:
                print("message", warning.message)
            """ % ((version,) + (("error",) * 2 if warnings_as_errors else ("always",) * 2))
        env = {"LD_PRELOAD": SHIM, "LANGS_FAKE_VERSION": version}
        result = support.run_isolated(code, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        if lines[0] != "shimmed True":
            # An interpreter linked statically resolves its own Py_GetVersion first.
            self.skipTest("Py_GetVersion cannot be replaced in this interpreter")
        return lines[1:]

    def test_versions_that_match_or_not(self):
        message = ("message compiletime version %s of module 'langs' does not match "
                   "runtime version %%s" % BUILT_FOR)
        major, minor = sys.version_info[:2]
        cases = [
            ("%d.%d.99 (same minor)" % (major, minor), None),
            ("%d.%d.0rc1" % (major, minor), None),
            ("%d.%d.1 (next minor)" % (major, minor + 1), "%d.%d" % (major, minor + 1)),
            # Equal in the first three characters, different all the same.
            ("%d.%d0.1" % (major, minor), "%d.%d0" % (major, minor)),
            ("%d.%d.1" % (major + 1, minor), "%d.%d" % (major + 1, minor)),
        ]
        for version, shown in cases:
            with self.subTest(version):
                lines = self.import_under(version, warnings_as_errors=False)
                expected = ["imported True"] + ([message % shown] if shown else [])
                self.assertEqual(lines, expected)

    def test_a_warning_filter_that_raises_fails_the_import(self):
        lines = self.import_under("%d.%d.1" % (sys.version_info[0], sys.version_info[1] + 1),
                                  warnings_as_errors=True)
        self.assertEqual(lines[0], "failed False")
        self.assertIn("does not match runtime version", lines[1])


if __name__ == "__main__":
    unittest.main()
