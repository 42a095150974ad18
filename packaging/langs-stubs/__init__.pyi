"""Installed languages of a host application, read from its language/ folder."""
from typing import Any, List

# Bound by main(); absent until it has run (or the host binds them).
lang_list: List[str]
texts: Any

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
