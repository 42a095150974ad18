"""Installed languages of a host application, read from its language/ folder."""
from types import ModuleType
from typing import Any, Callable, Dict, Iterable, List, Sequence, TextIO, Tuple

# The names the module looks up on every call, so that a host may rebind
# them. Each is typed by what the module does with it: walk("language")
# yields (folder, subfolders, file names); path.splitext splits the names;
# load(langfile) parses an open UTF-8 text file; randint(0, n - 1) picks the
# fallback; editors.ConfigEditor("configs.json") reads and writes the settings.
walk: Callable[[str], Iterable[Tuple[str, Sequence[str], Sequence[str]]]]
path: ModuleType
load: Callable[[TextIO], Any]
randint: Callable[[int, int], int]
editors: ModuleType

# Bound by main(); absent until it has run (or the host binds them).
lang_list: List[str]
texts: Any

# The module body binds it to an empty doctest table.
__test__: Dict[str, str]

def main() -> None:
    """Lists the language files under language/, loads the configured
    language's texts and, when it is missing, settles on a fallback that is
    stored through the host's settings editor."""

def langexist() -> bool:
    """Whether main() found any language."""

def lang() -> Any:
    """The loaded texts: the parsed document of the chosen language file."""

def langlist() -> List[str]:
    """The names of the languages main() found, in the order of the walk."""
