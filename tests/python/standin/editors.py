"""A settings editor for the tests: JSON in a file, with every call recorded.

`calls` lists ("init", path), ("read",) and ("write", settings) in call order;
`written` holds a copy of each settings object as it was written.
"""
import copy
import json

calls = []
written = []


class ConfigEditor:
    def __init__(self, path):
        calls.append(("init", path))
        self.path = path

    def read(self):
        calls.append(("read",))
        with open(self.path, encoding="utf-8") as f:
            return json.load(f)

    def write(self, configs):
        calls.append(("write", configs))
        written.append(copy.deepcopy(configs))
        with open(self.path, "w", encoding="utf-8") as f:
            json.dump(configs, f)


def reset():
    del calls[:]
    del written[:]
