"""Faults of the interpreter itself under allocation failure, which the
suites that fail allocations run into, and how a run is told to be one.

On the versions seen with a fault, a run that goes wrong runs again under
gdb, which stops at each allocation that the window fails and shows its
stack; when a stack holds the fault's frames, the run is the interpreter's
and is left out."""
import os
import re
import shutil
import sys
import tempfile

# (frames, versions seen with the fault, the evidence). The frames are on the
# stack of a failed allocation in this order, innermost first, each a
# function's name or "function@file", the file that the frame's line is in;
# each after the first is the next frame of its function there, whatever
# the compiler inlined between them.
FAULTS = [
    (["PyFunction_NewWithQualName"], [(3, 13, 0)],
     # def attempt(): set_nomemory(0, 1); f = lambda: None; remove_mem_hooks()
     # called three times segfaults; 3.12 and 3.14 raise MemoryError each time.
     "MAKE_FUNCTION releases the code object twice when the function's allocation fails"),
    (["dict_setdefault_ref_lock_held"], [(3, 13, 0)],
     # A dict of five entries, d.setdefault("new", 0) under set_nomemory(0, 1):
     # "SystemError: <method 'setdefault' of 'dict' objects> returned a result
     # with an exception set". PyType_Ready of the module's function type
     # fills its dict this way: the retried import's PyType_Ready then reads
     # a null key (ma_used 6 with 5 entries, seen in gdb) and segfaults.
     "PyDict_SetDefaultRef reports success when its resize fails, counting an entry it never "
     "stored"),
    (["take_ownership"], [(3, 11, 7), (3, 12, 1), (3, 13, 0)],
     # def inner(): global kept; kept = sys._getframe(); raise ValueError
     # def outer(): inner()
     # outer() under set_nomemory(3, 4): "SystemError: error return without
     # exception set"; 3.8, 3.14 and 3.15 raise MemoryError or the ValueError.
     "clearing a frame whose frame object lives on makes its caller's frame object, and when "
     "that allocation fails, clears the exception being raised"),
    (["_PyLong_FromMedium", "_PyEval_EvalFrameDefault@Python/ceval.c"], [(3, 13, 15)],
     # A module m whose body is `_testcapi.set_nomemory(9, 10); raise
     # ValueError`: after `try: import m` / `except BaseException: pass`,
     # sys.exc_info() still holds the ValueError; at other counts a
     # SystemError replaces the MemoryError. 3.13.0 clears it. The unwinding
     # boxes the offset of a cleanup handler (`except:` in importlib's
     # _load_unlocked, offsets past the small ints), and when that fails it
     # leaves the frame at once, past the handler's POP_EXCEPT.
     "the exception unwinding leaves a frame without running its cleanup handler, which would "
     "put back the exception being handled, when boxing the handler's offset fails"),
]
KNOWN = [(frames, fault) for frames, versions, fault in FAULTS
         if tuple(sys.version_info[:3]) in versions]

# gdb stops at the allocations that _testcapi's hooks fail, once the child
# has set them, and shows their stacks.
GDB_COMMANDS = """\
set pagination off
set breakpoint pending on
break set_nomemory
run
break hook_fmalloc if FmData.count >= FmData.start && FmData.count < FmData.stop
break hook_fcalloc if FmData.count >= FmData.start && FmData.count < FmData.stop
break hook_frealloc if FmData.count >= FmData.start && FmData.count < FmData.stop
commands 2-4
bt 16
continue
end
continue
"""

# Why a run that went wrong cannot be judged, where that is so.
NO_GDB = ("this CPython fails in its own code under allocation failure, and without gdb its "
          "runs cannot be told from the module's") if KNOWN and not shutil.which("gdb") else None


def gdb_launcher(folder):
    """The launcher (support.run_isolated's) that runs a child under gdb,
    its commands written into `folder` whole before they replace the file,
    as threads may call it at once."""
    written, path = tempfile.mkstemp(dir=folder)
    with os.fdopen(written, "w", encoding="utf-8") as f:
        f.write(GDB_COMMANDS)
    commands = os.path.join(folder, "gdb-commands")
    os.replace(path, commands)
    return ["gdb", "-q", "-batch", "-x", commands, "--args"]


_FRAME = re.compile(r"^#(\d+) +(?:0x\w+ in )?([\w:]+) \(.*?\)(?: at (\S+):\d+)?", re.M)


def met(printed):
    """The known fault of this interpreter that one of the stacks gdb
    printed (under gdb_launcher()) shows; None when there is none."""
    stacks = []
    for number, function, source in _FRAME.findall(printed):
        if number == "0":
            stacks.append([])
        if stacks:
            stacks[-1].append((function, source or ""))
    for frames, fault in KNOWN:
        if any(_shows(stack, frames) for stack in stacks):
            return fault
    return None


def _shows(stack, frames):
    wanted = [spec.partition("@")[::2] for spec in frames]
    for start, (function, _) in enumerate(stack):
        if function != wanted[0][0] or not stack[start][1].endswith(wanted[0][1]):
            continue
        rest = stack[start + 1:]
        for name, source in wanted[1:]:
            found = next((at for at, frame in enumerate(rest) if frame[0] == name), None)
            if found is None or not rest[found][1].endswith(source):
                break
            rest = rest[found + 1:]
        else:
            return True
    return False
