"""The fingerprint of the standard functions that main() walks and splits
natively in place of, as the module takes it when it searches the library
(src/fast_path/code_fingerprint.cpp): each function's bytecode, exception
table, argument counts, flags, names and constants, nested code included,
but not its lines or file. The module walks natively only where the running
interpreter's fingerprint is listed in src/fast_path/stdlib_fingerprints.h.

Run as a script, it prints the row for that file that lists the running
interpreter, to be added once its os.walk and posixpath have been read and
the native walk made to follow them (src/fast_path/stdlib_versions.h):

    scripts/python 3.13 tests/python/code_fingerprint.py
"""
import os
import re
import struct
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("LANGS_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))
STDLIB_SOURCE = os.path.join(SOURCE_DIR, "src", "fast_path", "stdlib.cpp")
FINGERPRINTS = os.path.join(SOURCE_DIR, "src", "fast_path", "stdlib_fingerprints.h")
ROW = re.compile(r'\{0x([0-9A-Fa-f]{4}), 0x([0-9a-f]{16})u, "([^"]+)"\}')

_MASK = (1 << 64) - 1


class Unreadable(Exception):
    """A constant of a kind the fingerprint does not read."""


class _Fingerprint:
    def __init__(self):
        self.value = 0xcbf29ce484222325

    def add_bytes(self, data):
        value = self.value
        for byte in data:
            value = ((value ^ byte) * 0x100000001b3) & _MASK
        self.value = value

    def add_number(self, number):
        self.add_bytes((number & _MASK).to_bytes(8, "little"))

    def add_text(self, text):
        self.add_buffer(text.encode("utf-8"))

    def add_buffer(self, data):
        self.add_number(len(data))
        self.add_bytes(data)

    def add_constant(self, constant):
        kind = type(constant)
        if constant is None or constant is Ellipsis or kind is bool:
            self.add_bytes({None: b"n", Ellipsis: b"e", True: b"t", False: b"f"}[constant])
        elif kind is str:
            self.add_bytes(b"s")
            self.add_text(constant)
        elif kind is bytes:
            self.add_bytes(b"b")
            self.add_buffer(constant)
        elif kind is int:
            if -(1 << 63) <= constant < (1 << 63):
                self.add_bytes(b"i")
                self.add_number(constant)
            else:
                self.add_bytes(b"I")
                self.add_number(hash(constant))
        elif kind is float:
            self.add_bytes(b"d")
            self.add_number(int.from_bytes(struct.pack("<d", constant), "little"))
        elif kind is tuple:
            self.add_bytes(b"u")
            self.add_number(len(constant))
            for item in constant:
                self.add_constant(item)
        elif kind is slice:
            self.add_bytes(b"l")
            for part in (constant.start, constant.stop, constant.step):
                self.add_constant(part)
        elif kind is types.CodeType:
            self.add_code(constant)
        else:
            raise Unreadable(kind.__name__)

    def add_code(self, code):
        self.add_bytes(b"c")
        for number in (code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount,
                       code.co_flags):
            self.add_number(number)
        self.add_buffer(code.co_code)
        if hasattr(code, "co_exceptiontable"):
            self.add_buffer(code.co_exceptiontable)
        else:
            self.add_number(0)
        self.add_number(len(code.co_names))
        for name in code.co_names:
            self.add_text(name)
        self.add_number(len(code.co_consts))
        for constant in code.co_consts:
            self.add_constant(constant)


def fingerprinted():
    """The functions the module fingerprints, in its order: those of its
    binding table's rows that expect the standard library's own function,
    where this version has them."""
    with open(STDLIB_SOURCE, encoding="utf-8") as source:
        text = source.read()
    table = text[text.index("Binding bindings[] = {"):]
    table = table[:table.index("};")]
    found = []
    for module, name in re.findall(r'\{(\w+), "(\w+)", Expect::own_function', table):
        function = getattr(sys.modules.get(module) or __import__(module), name, None)
        if isinstance(function, types.FunctionType):
            found.append(function)
    return found


def fingerprint(functions=None):
    made = _Fingerprint()
    for function in fingerprinted() if functions is None else functions:
        made.add_code(function.__code__)
    return made.value


def release():
    """This interpreter's release and where it comes from, for the row."""
    version = "%d.%d.%d" % sys.version_info[:3]
    if sys.version_info.releaselevel != "final":
        version += sys.version_info.releaselevel[0] + str(sys.version_info.serial)
    return "%s %s" % (version, sys.executable)


def row():
    """This interpreter's row of src/fast_path/stdlib_fingerprints.h."""
    return '{0x%02X%02X, 0x%016xu, "%s"},' % (sys.version_info[0], sys.version_info[1],
                                               fingerprint(), release())


def listed():
    """{(major, minor): {fingerprint: release}} of the rows of the file."""
    with open(FINGERPRINTS, encoding="utf-8") as source:
        rows = ROW.findall(source.read())
    table = {}
    for version, value, where in rows:
        key = (int(version[:2], 16), int(version[2:], 16))
        table.setdefault(key, {})[int(value, 16)] = where
    return table


if __name__ == "__main__":
    print(row())
