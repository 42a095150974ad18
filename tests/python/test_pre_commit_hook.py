"""The pre-commit hook (.pre-commit-hooks.yaml) as a host project meets it.

pre-commit, pinned in packaging/tool-requirements.txt and installed from the
package index into the packaging tools' environment, tries the hook of a copy
of this repository (its files as they are now, committed into a repository of
their own) on a small host repository made here, and runs it as the host's
commit hook, configured by the README's lines. The hook runs the checker from
the repository, so pre-commit installs nothing for it and needs no network.
It runs in the reference CPython's build only, as the tools' pins are for that
interpreter and test_checker runs the checker on every version; where pip
cannot reach the package index the suite is skipped, saying so. pre-commit
runs on this interpreter, and the hook's python3 is this interpreter too.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support
import venvs

HOOK = "langs-check"
BROKEN = '{"greeting": "Hallo!",'
HOST_FILES = {
    "language/%s.vlang" % support.ENGLISH: json.dumps({"greeting": "Hello!"}),
    "language/Deutsch.vlang": json.dumps({"greeting": "Hallo!"}),
    "configs.json": json.dumps({"language": "Deutsch"}),
    "notes.txt": "not a language file\n",
}
# The README's lines for a host's .pre-commit-config.yaml stand in the yaml
# block that names the hook, with these in place of the host's own values.
README_REPO, README_REV = "PATH-OR-URL-OF-LANGS", "COMMIT"


def readme_hook_lines():
    """The README's yaml block that adds the hook to a host's configuration."""
    (block,) = [block for block in support.readme_blocks("yaml") if "id: %s" % HOOK in block]
    return block


# pre-commit runs with the packaging tools.
@support.reference_only(None if shutil.which("git") else "git is not installed")
class PreCommitHookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pre_commit = os.path.join(venvs.packaging_tools(), "pre-commit")
        cls.root = tempfile.mkdtemp(prefix="langs-pre-commit-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        # python3 is this interpreter; git reads no configuration of the machine.
        interpreter = os.path.join(cls.root, "interpreter")
        os.mkdir(interpreter)
        os.symlink(sys.executable, os.path.join(interpreter, "python3"))
        git_config = os.path.join(cls.root, "gitconfig")
        open(git_config, "w").close()
        cls.environment = venvs.clean_environment(
            drop=("GIT_",), PATH=os.pathsep.join([interpreter, os.environ.get("PATH", "")]),
            PRE_COMMIT_HOME=os.path.join(cls.root, "pre-commit-cache"),
            GIT_CONFIG_GLOBAL=git_config, GIT_CONFIG_NOSYSTEM="1",
            GIT_AUTHOR_NAME="host", GIT_AUTHOR_EMAIL="host@example.invalid",
            GIT_COMMITTER_NAME="host", GIT_COMMITTER_EMAIL="host@example.invalid")
        cls.repository = os.path.join(cls.root, "langs")
        if not support.copy_source_tree(cls.repository):
            raise unittest.SkipTest("the source tree is not a git checkout")
        cls.git_in(cls.repository, "init", "-q")
        cls.git_in(cls.repository, "add", "-A")
        cls.git_in(cls.repository, "commit", "-q", "-m", "langs as it is now")
        cls.revision = cls.git_in(cls.repository, "rev-parse", "HEAD").stdout.strip()

    @classmethod
    def run_in(cls, folder, *command):
        return subprocess.run(list(command), cwd=folder, env=cls.environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True, timeout=300)

    @classmethod
    def git_in(cls, folder, *arguments):
        ran = cls.run_in(folder, "git", *arguments)
        if ran.returncode != 0:
            raise AssertionError("git %s failed:\n%s" % (" ".join(arguments), ran.stdout))
        return ran

    def setUp(self):
        """A host repository with a sound language folder, committed."""
        self.host = tempfile.mkdtemp(dir=self.root, prefix="host-")
        support.write_files(self.host, HOST_FILES)
        self.git("init", "-q")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "the host")

    def git(self, *arguments):
        return self.git_in(self.host, *arguments)

    def change(self, files):
        """Writes `files` into the host and stages them."""
        support.write_files(self.host, files)
        self.git("add", "-A")

    def try_repo(self, *options):
        return self.run_in(self.host, self.pre_commit, "try-repo", self.repository, HOOK,
                           "--verbose", *options)

    def assertHook(self, ran, outcome, status):
        """pre-commit reported the hook's `outcome` and ended with `status`."""
        self.assertEqual(ran.returncode, status, ran.stdout)
        self.assertRegex(ran.stdout, r"(?m)^%s\.+(\(no files to check\))?%s$" % (HOOK, outcome))

    def test_try_repo_passes_a_sound_folder_and_fails_a_malformed_file_naming_it(self):
        cases = [
            ("sound", {}, "Passed", 0, "verdict: ok"),
            ("malformed", {"language/Deutsch.vlang": BROKEN}, "Failed", 1,
             "error: language/Deutsch.vlang: not JSON: Expecting property name enclosed in "
             "double quotes at line 1, column 23"),
        ]
        for label, files, outcome, status, shown in cases:
            with self.subTest(label):
                self.change(files)
                ran = self.try_repo("--all-files")
                self.assertHook(ran, outcome, status)
                self.assertIn(shown, ran.stdout)

    def test_a_language_folder_below_the_top_is_named_with_the_hooks_args(self):
        os.mkdir(os.path.join(self.host, "app"))
        os.rename(os.path.join(self.host, "language"), os.path.join(self.host, "app", "language"))
        self.git("add", "-A")
        ran = self.try_repo("--all-files")
        self.assertHook(ran, "Failed", 1)
        self.assertIn("error: language: no such folder in the current directory; app holds one: "
                      "name it in the hook: hooks: [{id: langs-check, args: [--root, app]}]",
                      ran.stdout)

    def test_runs_once_on_the_whole_folder_when_a_language_file_or_the_settings_change(self):
        # Deutsch is broken in the commit already: the hook, when it runs,
        # checks the whole folder, not the files staged.
        self.change({"language/Deutsch.vlang": BROKEN})
        self.git("commit", "-q", "-m", "broken")
        cases = [
            ("another file", {"notes.txt": "changed\n"}, "Skipped", 0),
            ("the settings", {"configs.json": json.dumps({"language": support.ENGLISH})},
             "Failed", 1),
            ("two language files", {"language/Français.vlang": "{}",
                                    "language/extra/Español.vlang": "{}"}, "Failed", 1),
        ]
        for label, files, outcome, status in cases:
            with self.subTest(label):
                self.change(files)
                ran = self.try_repo()
                self.assertHook(ran, outcome, status)
                self.assertEqual(ran.stdout.count("verdict:"), 0 if outcome == "Skipped" else 1,
                                 ran.stdout)
                self.git("commit", "-q", "--no-verify", "-m", label)

    def test_readme_lines_make_it_the_host_commit_hook(self):
        lines = readme_hook_lines()
        for placeholder in (README_REPO, README_REV):
            self.assertIn(placeholder, lines)
        support.write_files(self.host, {".pre-commit-config.yaml": lines.replace(
            README_REPO, self.repository).replace(README_REV, self.revision)})
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "pre-commit")
        installed = self.run_in(self.host, self.pre_commit, "install")
        self.assertEqual(installed.returncode, 0, installed.stdout)
        before = self.git("rev-parse", "HEAD").stdout

        self.change({"language/Deutsch.vlang": BROKEN})
        refused = self.run_in(self.host, "git", "commit", "-m", "broken")
        self.assertHook(refused, "Failed", 1)
        self.assertIn("error: language/Deutsch.vlang: not JSON", refused.stdout)
        self.assertEqual(self.git("rev-parse", "HEAD").stdout, before)

        self.change({"language/Deutsch.vlang": json.dumps({"greeting": "Guten Tag!"})})
        made = self.run_in(self.host, "git", "commit", "-m", "mended")
        self.assertHook(made, "Passed", 0)
        self.assertNotEqual(self.git("rev-parse", "HEAD").stdout, before)


if __name__ == "__main__":
    unittest.main()
