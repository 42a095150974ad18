"""The benchmark's settings editor: settings held in memory, so that the
editor costs next to nothing beside the work being measured.

`settings` is what read() hands out (a fresh copy each time, so a run that
falls back starts from the same settings as the one before); write() only
counts its calls.
"""

settings = {"language": None}
writes = 0


class ConfigEditor:
    __slots__ = ()

    def __init__(self, path):
        pass

    def read(self):
        return dict(settings)

    def write(self, configs):
        global writes
        writes += 1
