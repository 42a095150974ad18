"""Leak statistics for the suites that loop over the module's calls: how
many blocks and references two equal loops add, and what of that is a leak."""
import sys


# Blocks that the second of two equal loops may still add: the interpreter's
# own caches and free lists have settled by then (the first loop may fill
# them), yet their state still moves by tens of blocks from one loop to the
# next, more so when main() walks a large folder. A leak of one block a run
# adds at least `count` blocks, so the allowance is a quarter block a run,
# and never less than a few times LEAK_SLACK.
LEAK_SLACK = 32


def block_allowance(count):
    return max(4 * LEAK_SLACK, count // 4)


# A debug build of the interpreter also keeps the total of every reference
# count (sys.gettotalrefcount; release builds lack it), which sees references
# leaked to objects that nobody watches and that outlive the loop anyway.
# One reference leaked on every run adds `count` to it, one dropped takes
# `count` away. Without a fault the second loop moves it by a few: the loop's
# own two variables, and whatever the interpreter's caches still take. So any
# loop of more than REFERENCE_SLACK runs shows a leak of one reference a run.
REFERENCE_SLACK = 8
reference_total = getattr(sys, "gettotalrefcount", None)


# The interpreter's own caches now and then take a few hundred blocks in one
# loop and keep them (seen on 3.13 to 3.15, under load, whatever the loop's
# length), where a leak grows the count in every loop alike. A second loop
# over the allowance is therefore run again, up to this many times, and the
# least growth is the one judged.
LEAK_RETRIES = 2


def leak_figures(run, count, watched=lambda: ()):
    """Runs `run()` `count` times, twice over, after a warm-up of as many runs.

    Returns (blocks, changed, count, references): the interpreter's allocated
    blocks added by the first and by the second loop (the least of the second
    and its reruns, see LEAK_RETRIES); the (object, before, after) reference
    counts of the objects that `watched()` names after the warm-up, for each
    object whose count changed across either loop; `count`; and what each
    loop added to the total reference count (None and None where the
    interpreter keeps no total).
    """
    import gc
    for _ in range(count):
        run()
    objects = tuple(watched())

    def snapshot():
        gc.collect()
        return sys.getallocatedblocks(), [sys.getrefcount(item) for item in objects]

    def loop():
        # The total is read around the runs alone: the snapshots' own lists
        # stay out of it.
        gc.collect()
        before = reference_total() if reference_total else None
        for _ in range(count):
            run()
        gc.collect()
        return reference_total() - before if reference_total else None

    blocks_start, refs_start = snapshot()
    references_first = loop()
    blocks_first, refs_first = snapshot()
    references_second = loop()
    blocks_second, refs_second = snapshot()
    grown = blocks_second - blocks_first
    for _ in range(LEAK_RETRIES):
        if grown <= block_allowance(count):
            break
        blocks_before = blocks_second
        loop()
        blocks_second, _ = snapshot()
        grown = min(grown, blocks_second - blocks_before)
    # A reference leaked or dropped on every run moves a count by at least one
    # per run. Counts of objects that the interpreter itself holds everywhere
    # (None, True, False before they became immortal) also move by a few as
    # its caches and frames come and go, which is no fault of the module.
    shared = (None, True, False)
    changed = [(objects[i], refs_start[i], after[i])
               for after in (refs_first, refs_second)
               for i in range(len(objects))
               if after[i] != refs_start[i]
               and (not any(objects[i] is s for s in shared)
                    or abs(after[i] - refs_start[i]) >= count // 2)]
    return ((blocks_first - blocks_start, grown), changed, count,
            (references_first, references_second))


def leak_problems(figures):
    """What leak_figures() found wrong, as text; empty when nothing leaked."""
    (first, second), changed, count, (references_first, references_second) = figures
    problems = []
    if second > block_allowance(count):
        problems.append("allocated blocks grew by %d, then by %d more" % (first, second))
    if references_second is not None and abs(references_second) > REFERENCE_SLACK:
        problems.append("the total reference count moved by %+d, then by %+d"
                        % (references_first, references_second))
    for item, before, after in changed:
        problems.append("refcount of %.60r went %d -> %d" % (item, before, after))
    return "; ".join(problems)
