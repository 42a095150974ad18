"""Shared helpers of the Python suites, one file for each concern:

    module       the module under test, imported with the stand-in `editors`
    children     fresh interpreters, and values reported back from them
    folders      host folders laid out for main(), and deep folder chains
    rebinding    names of the module or the built-ins bound for a test
    tracebacks   the module's traceback entries and the lines printers cite
    raising      objects that fail on purpose
    threads      threads whose failures the test reports
    source_tree  the source tree, its README and the supported versions
    build        facts of the build and the interpreter under test
    apt          stand-ins for Debian's package tools

The module under test is the one CTest names in LANGS_MODULE_DIR. Its tests
import it with a stand-in `editors` (standin/editors.py) on the path. Anything
that changes process-wide state of the module (a failed import, a second
interpreter) runs in a fresh interpreter through run_isolated(), or through
child_result() when the test wants a value back from it.

A test that rebinds the module's globals (or names of the built-ins) puts them
back with keep_globals() or rebound(); ABSENT stands for a name that is not
bound at all.

With LANGS_GENERIC_PATH=1 in the environment (CTest's `python.<suite>.generic`
runs), import_langs() rebinds the module's `walk` and `path`, once in each
process, to the stand-ins of generic_bindings(): they give exactly what
os.walk and os.path give, yet are not those objects, so main() takes its
generic path, calling them, where it would otherwise walk and split natively.
Fresh interpreters inherit the variable and apply it when they call
import_langs() in turn; a child that imports the module itself (to look at
what the import binds) is left as it is.

Every name the suites use is here at the top, as `support.NAME`.
"""
from .apt import *  # noqa: F403
from .build import *  # noqa: F403
from .children import *  # noqa: F403
from .folders import *  # noqa: F403
from .module import *  # noqa: F403
from .raising import *  # noqa: F403
from .rebinding import *  # noqa: F403
from .source_tree import *  # noqa: F403
from .threads import *  # noqa: F403
from .tracebacks import *  # noqa: F403
