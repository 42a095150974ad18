"""Interrupts at every point of the example settings editor's write()
(examples/editors.py), by a signal and by a trace function, each in a child
process bounded in time."""
import tempfile
import textwrap
import unittest

import support

OLD = '{\n  "language": "Deutsch"\n}\n'.encode("utf-8")

# The child of the interrupt tests: `interrupted(write)` runs write() with an
# interrupt armed, and checks what it leaves. After each interrupt the
# settings file holds the old bytes, or the new ones when the interrupt fell
# after the rename, nothing else is in the folder, and what write() raised is
# the KeyboardInterrupt itself (a descriptor closed twice would raise EBADF
# instead). No descriptor of a file is left open; one of the folder may be
# (see the editor's _sync_folder).
INTERRUPTED_WRITES = """
import json
import os
import support

editors = support.example_editors()
OLD = %r
NEW = {"language": "Français", "theme": "dark"}
NEW_BYTES = (json.dumps(NEW, indent=2, ensure_ascii=False) + "\\n").encode("utf-8")
editor = editors.ConfigEditor("configs.json")
problems, places = [], set()


def open_files():
    # What the process's descriptors refer to, the folder's left out.
    found = set()
    for descriptor in os.listdir("/proc/self/fd"):
        try:
            found.add(os.readlink("/proc/self/fd/" + descriptor))
        except OSError:
            pass    # the listing's own descriptor, closed by now
    return found - {os.getcwd()}


def place(traceback):
    # function:line of the editor's code where the interrupt fell
    found = None
    while traceback is not None:
        if traceback.tb_frame.f_code.co_filename == editors.__file__:
            found = "%%s:%%s" %% (traceback.tb_frame.f_code.co_name, traceback.tb_lineno)
        traceback = traceback.tb_next
    return found


def interrupted(write):
    with open("configs.json", "wb") as f:
        f.write(OLD)
    before = open_files()
    where = None
    try:
        write()
        outcome = "completed"
    except KeyboardInterrupt as error:
        outcome = "interrupted"
        where = place(error.__traceback__)
        if where is not None:
            places.add(where)
    except BaseException as error:
        outcome = "%%s: %%s" %% (type(error).__name__, error)
    with open("configs.json", "rb") as f:
        content = f.read()
    left = sorted(name for name in os.listdir(".") if name != "configs.json")
    state = (outcome, content in (OLD, NEW_BYTES), len(left), sorted(open_files() - before),
             where)
    if outcome not in ("completed", "interrupted") or state[1:4] != (True, 0, []):
        problems.append(state)
    for name in left:   # so that each fault is seen once
        os.unlink(name)
    return outcome
""" % OLD


class Interrupts(unittest.TestCase):
    """An interrupt anywhere in write(): the old file intact, no temporary file
    left, no descriptor closed twice or left open, and the interrupt raised."""

    def run_child(self, code):
        with tempfile.TemporaryDirectory() as folder:
            found = support.child_result(self, INTERRUPTED_WRITES + textwrap.dedent(code),
                                         cwd=folder, timeout=120)
        self.maxDiff = None
        self.assertEqual(sorted(set(map(str, found["problems"]))), [])
        return found

    # The step-by-step test below reaches every place a handler can run on a
    # debug build too.
    @unittest.skipIf(support.DEBUG_BUILD, support.SIGNALS_ABORT_DEBUG_BUILDS)
    def test_interrupted_by_a_signal(self):
        # SIGALRM raises KeyboardInterrupt at a random moment of a write,
        # drawn from the time an uninterrupted write takes. fsync is made a
        # no-op: its wait at the disk would draw nearly every signal to the
        # one moment it returns.
        found = self.run_child("""
            import random
            import signal
            import time

            # A signal that arrives as the timer is cancelled may have its
            # handler run only some instructions later, past the write: it
            # raises only while the write runs.
            armed = []

            def interrupt(signum, frame):
                if armed:
                    raise KeyboardInterrupt

            os.fsync = lambda descriptor: None
            signal.signal(signal.SIGALRM, interrupt)
            durations = []
            for _ in range(50):
                start = time.perf_counter()
                editor.write(NEW)
                durations.append(time.perf_counter() - start)
            longest = 1.5 * sorted(durations)[len(durations) // 2]
            random.seed(23)
            counts = {"completed": 0, "interrupted": 0}
            deadline = time.monotonic() + 20
            while sum(counts.values()) < 2000 and time.monotonic() < deadline:
                def write():
                    armed.append(True)
                    signal.setitimer(signal.ITIMER_REAL, random.uniform(1e-6, longest))
                    try:
                        editor.write(NEW)
                    finally:
                        armed.clear()
                        signal.setitimer(signal.ITIMER_REAL, 0)
                outcome = interrupted(write)
                counts[outcome] = counts.get(outcome, 0) + 1
            report({"problems": problems, "counts": counts, "places": sorted(places)})
            """)
        self.assertGreater(found["counts"]["interrupted"], 100, found["counts"])
        self.assertGreater(len([place for place in found["places"]
                                if place.startswith("write:")]), 5, found["places"])

    def test_interrupted_at_every_step(self):
        # The same, at every bytecode step of the editor's code in turn: the
        # trace function raises KeyboardInterrupt at the n-th opcode event
        # (and is then removed, as a failing trace function is), which covers
        # each place a signal handler can run and more.
        found = self.run_child("""
            import sys

            def write_interrupted_at(step):
                count = 0

                def tracer(frame, event, arg):
                    if frame.f_code.co_filename != editors.__file__:
                        return None
                    frame.f_trace = local
                    frame.f_trace_opcodes = True
                    return local

                def local(frame, event, arg):
                    nonlocal count
                    if event == "opcode":
                        count += 1
                        if count == step:
                            raise KeyboardInterrupt
                    return local

                # Set on a frame before settrace(), or 3.12 sends no opcode
                # events at all.
                sys._getframe().f_trace_opcodes = True
                sys.settrace(tracer)
                try:
                    editor.write(NEW)
                finally:
                    sys.settrace(None)

            step = 0
            while True:
                step += 1
                if interrupted(lambda: write_interrupted_at(step)) == "completed":
                    break
            report({"problems": problems, "steps": step, "places": sorted(places)})
            """)
        self.assertGreater(found["steps"], 100)



if __name__ == "__main__":
    unittest.main()
