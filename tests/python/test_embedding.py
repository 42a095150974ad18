"""An embedding host that initialises and finalises the interpreter three
times in one process, importing langs and calling main() in every round."""
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

import support

# This interpreter's own config script: python3.X-config, or python3.Xd-config
# for a debug build, whose library and extension suffix differ.
CONFIG = os.path.join(os.path.dirname(sys.executable),
                      "python%s-config" % sysconfig.get_config_var("LDVERSION"))

ROUND = """
import sys
sys.path[:0] = %r
try:
    import langs
    langs.main()
    print("main ran:", langs.langlist(), langs.lang()["name"])
except Exception as exc:
    print("%%s: %%s" %% (type(exc).__name__, exc))
""" % [support.MODULE_DIR, support.STANDIN]


def build_host(folder):
    """Compiles tests/embed/host.c against this interpreter, as an embedding
    application would with the interpreter's own config script."""
    def flags(*options):
        return subprocess.run([CONFIG] + list(options), check=True, stdout=subprocess.PIPE,
                              universal_newlines=True).stdout.split()
    host = os.path.join(folder, "host")
    source = os.path.join(support.SOURCE_DIR, "tests", "embed", "host.c")
    compiler = sysconfig.get_config_var("CC").split()[0]
    # A shared libpython outside the loader's own folders is found as an
    # application built against it would find it: by its run path.
    # A static one is linked into the host itself, which must then export its
    # symbols to the extension modules it loads, as the interpreter's own
    # program does: the config script leaves out the flags that do that,
    # which the interpreter's build keeps as LINKFORSHARED.
    if sysconfig.get_config_var("Py_ENABLE_SHARED"):
        linking = ["-Wl,-rpath," + sysconfig.get_config_var("LIBDIR")]
    else:
        linking = (sysconfig.get_config_var("LINKFORSHARED") or "").split()
    subprocess.run([compiler] + flags("--cflags") + [source, "-o", host] +
                   flags("--embed", "--ldflags") + linking, check=True)
    return host


@unittest.skipIf(support.UNDER_SANITIZER,
                 "the interpreter's own finalisation leaks, which LeakSanitizer reports")
@unittest.skipUnless(os.path.exists(CONFIG),
                     "no %s beside the interpreter" % os.path.basename(CONFIG))
class RepeatedInitialisation(unittest.TestCase):

    def test_a_finalised_interpreter_is_never_handed_the_dead_module(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        host = build_host(folder)
        support.write_files(folder, support.language("Deutsch", {"name": "Deutsch"}))
        support.write_files(folder, {"configs.json": '{"language": "Deutsch"}'})
        ran = subprocess.run([host, "3", ROUND], cwd=folder, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        refused = ("ImportError: Interpreter change detected - this module can only be loaded "
                   "into one interpreter per process.")
        self.assertEqual(ran.stdout.splitlines(),
                         ["main ran: ['Deutsch'] Deutsch", refused, refused])


if __name__ == "__main__":
    unittest.main()
