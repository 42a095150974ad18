"""The suites' own helpers in support/ that other suites lean on to fail:
child_result() must turn every way a child goes wrong into a failure,
keep_globals() and rebound() must put back absent names as absent, and
folder_chain() must take away all it made, whatever the block did."""
import builtins
import os
import sys
import unittest

import support
from support import ABSENT

langs = support.import_langs()


class ChildResult(unittest.TestCase):

    def test_the_reported_value_comes_back_whatever_else_is_printed(self):
        value = support.child_result(self, """
            import sys
            print("before", end="")
            sys.modules["json"] = None  # the child may break imports
            report({"list": [1, "two", None], "text": "\\u00e9"})
            print("after")
            """)
        self.assertEqual(value, {"list": [1, "two", None], "text": "\u00e9"})

    def test_each_way_a_child_goes_wrong_fails_the_test(self):
        cases = [
            ("non-zero exit", "import sys; sys.stderr.write('went wrong'); sys.exit(3)",
             "went wrong"),
            ("exception after the report", "report(1)\nraise ValueError('late')", "late"),
            ("no report", "print('nothing reported')", "nothing reported"),
            ("two reports", "report(1)\nreport(2)", "RESULT 2"),
        ]
        for label, code, shown in cases:
            with self.subTest(label):
                with self.assertRaises(self.failureException) as caught:
                    support.child_result(self, code)
                self.assertIn(shown, str(caught.exception))


class KeptGlobals(unittest.TestCase):

    def test_names_come_back_bound_or_absent_as_they_were(self):
        marker = object()
        with support.rebound(langs, texts=marker, lang_list=ABSENT):
            outer = unittest.TestCase()
            restore = support.keep_globals(outer, "texts", "lang_list")
            langs.texts, langs.lang_list = "changed", "bound meanwhile"
            restore()
            self.assertIs(langs.texts, marker)
            self.assertNotIn("lang_list", vars(langs))
            langs.texts, langs.lang_list = "changed again", "bound again"
            outer.doCleanups()
            self.assertIs(langs.texts, marker)
            self.assertNotIn("lang_list", vars(langs))

    def test_rebound_puts_back_after_a_failure_in_the_block(self):
        self.assertNotIn("texts", vars(builtins))
        with self.assertRaises(LookupError):
            with support.rebound(builtins, texts="for the block"):
                self.assertEqual(vars(builtins)["texts"], "for the block")
                raise LookupError
        self.assertNotIn("texts", vars(builtins))


class FolderChain(unittest.TestCase):

    def test_a_chain_deeper_than_the_recursion_limit_goes_with_its_files(self):
        depth = sys.getrecursionlimit() + 10
        with support.host_folder({"top/kept.txt": ""}):
            with self.assertRaises(LookupError):
                with support.folder_chain("top", depth) as bottom:
                    self.assertEqual(bottom, "top" + "/d" * depth)
                    for folder in (bottom, os.path.dirname(bottom), "top/d"):
                        support.write_files(folder, {"file.txt": "in the chain"})
                    raise LookupError
            self.assertEqual(os.listdir("top"), ["kept.txt"])


if __name__ == "__main__":
    unittest.main()
