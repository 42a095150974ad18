"""The module's fast paths against the generic operations they stand for.

The module takes direct routes for exact lists, tuples, dicts and strings and
caches what a global name resolves to. Each test here hands it objects that
must not take those routes (subclasses, custom sequences, generators, objects
that count their calls) or changes a binding between two uses, and checks
that the outcome and the calls made are those of the plain operations: every
scenario runs on the module and on the plain-Python catalogue (docs/langs.py)
alike, and both must give the stated result.
"""
import builtins
import contextlib
import os
import types
import unittest

import support
from support import ABSENT, ENGLISH, host_folder, language, rebound

langs = support.import_langs()
langs_model = support.import_model()

CATALOGUES = (("langs", langs), ("pure Python", langs_model))


def settings_editor(make_settings, written=None):
    """A stand-in for the host's `editors` module whose read() returns
    make_settings() and whose write() records the settings it is given."""
    class ConfigEditor:
        def __init__(self, path):
            pass

        def read(self):
            return make_settings()

        def write(self, configs):
            if written is not None:
                written.append(dict(configs))
    return types.SimpleNamespace(ConfigEditor=ConfigEditor)


def fixed_walk(*entries):
    return lambda top: list(entries)


class Sequence:
    """A sequence known only by __len__ and __getitem__; it records the
    indices it is asked for."""

    def __init__(self, *items):
        self.items = list(items)
        self.asked = []

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        self.asked.append(index)
        return self.items[index]


def disguised(kind):
    """A subclass of list or tuple whose own storage holds only None: its
    __getitem__ alone gives the real items."""
    class Disguised(kind):
        def __getitem__(self, index):
            return self.real[index]

    def make(items):
        made = Disguised([None] * len(items))
        made.real = list(items)
        return made
    return make


FOLDER = dict(language("A"), **language("B"), **language("C", folder="language/sub"))
LISTING = ["A", "B", "C"]  # in the order of the walks below
ENTRIES = (("language", ["sub"], ["A.vlang", "readme.txt", "B.vlang"]),
           ("language/sub", [], ["C.vlang"]))


class ShortcutTest(unittest.TestCase):
    def setUp(self):
        self.folder = host_folder(FOLDER, settings={"language": "B"})
        self.folder.__enter__()
        self.addCleanup(self.folder.__exit__, None, None, None)
        self.forget_catalogues()
        self.addCleanup(self.forget_catalogues)

    @staticmethod
    def forget_catalogues():
        for _, catalogue in CATALOGUES:
            for name in ("lang_list", "texts"):
                vars(catalogue).pop(name, None)


class CatalogueList(ShortcutTest):
    def test_an_exact_list_is_appended_to_and_anything_else_through_its_append(self):
        class OwnAppend(list):
            def append(self, item):
                self.seen.append(item)
                super().append(item)

        class Inherited(list):
            pass

        class NotAList:
            def __init__(self):
                self.items = []

            def append(self, item):
                self.items.append(item)

        def with_own(cls):
            names = cls()
            names.seen = []
            return names

        cases = [("list subclass with its own append", lambda: with_own(OwnAppend),
                  lambda names: (list(names), names.seen)),
                 ("list subclass with list's append", Inherited, lambda names: (list(names),)),
                 ("object with an append method", NotAList, lambda names: (names.items,))]
        for label, make, contents in cases:
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, case=label):
                    bound = []

                    def walk(top, catalogue=catalogue):
                        # main() binds its new list before it walks: this one replaces it.
                        bound.append(make())
                        catalogue.lang_list = bound[0]
                        yield from ENTRIES

                    with rebound(catalogue, walk=walk):
                        self.assertIsNone(catalogue.main())
                    self.assertIs(catalogue.langlist(), bound[0])
                    for seen in contents(bound[0]):
                        self.assertEqual(seen, LISTING)
                    self.assertEqual(catalogue.lang(), {"name": "B"})


class WalkResults(ShortcutTest):
    def test_every_iterable_walk_result_gives_the_same_listing(self):
        class Walked:
            def __iter__(self):
                return iter(ENTRIES)

        forms = [("real walk", None), ("tuple", tuple), ("list", list),
                 ("generator", lambda entries: (entry for entry in entries)),
                 ("iterable object", lambda entries: Walked())]
        for label, form in forms:
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, walk=label):
                    walk = os.walk if form is None else (lambda top, form=form: form(ENTRIES))
                    with rebound(catalogue, walk=walk):
                        catalogue.main()
                    if form is None:
                        self.assertEqual(sorted(catalogue.langlist()), LISTING)
                    else:
                        self.assertEqual(catalogue.langlist(), LISTING)
                    self.assertEqual(catalogue.lang(), {"name": "B"})

    def test_a_walk_list_that_changes_while_it_is_walked_is_followed(self):
        # An entry appended during the scan is walked; one removed before it
        # is reached is not, as with a list's own iterator.
        def grow(walked):
            if len(walked) == 1:
                walked.append(ENTRIES[1])

        def shrink(walked):
            del walked[1:]

        for label, change, expected in (("grows", grow, ["A", "B", "C"]),
                                        ("shrinks", shrink, ["A", "B"])):
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, walk_list=label):
                    walked = [ENTRIES[0]] + ([ENTRIES[1]] if change is shrink else [])
                    real = os.path

                    def splitext(name, walked=walked, change=change):
                        if name == "A.vlang":
                            change(walked)
                        return real.splitext(name)

                    with rebound(catalogue, walk=lambda top, walked=walked: walked,
                                 path=types.SimpleNamespace(splitext=splitext)):
                        catalogue.main()
                    self.assertEqual(catalogue.langlist(), expected)


class WalkEntries(ShortcutTest):
    def test_entries_of_every_kind_give_the_same_listing_and_load(self):
        def as_dict(entry):
            return {0: entry[0], -1: entry[-1]}  # no sequence access: keys -1 and 0

        forms = [("tuple", tuple), ("list", list), ("custom sequence", lambda e: Sequence(*e)),
                 ("tuple subclass", disguised(tuple)), ("list subclass", disguised(list)),
                 ("mapping", as_dict),
                 ("file names as a generator",
                  lambda e: (e[0], e[1], (name for name in e[2])))]
        for label, form in forms:
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, entries=label):
                    with rebound(catalogue, walk=lambda top, form=form: [form(e) for e in ENTRIES]):
                        catalogue.main()
                    self.assertEqual(catalogue.langlist(), LISTING)
                    self.assertEqual(catalogue.lang(), {"name": "B"})

    def test_a_custom_sequence_is_indexed_from_its_length(self):
        # Item -1 of an object with sequence access is item len - 1, asked for
        # once per entry; item 0 only for the entry the configured file is in.
        entries = [Sequence(*entry) for entry in ENTRIES]
        with rebound(langs, walk=lambda top: entries):
            langs.main()
        self.assertEqual([entry.asked for entry in entries], [[2, 0], [2]])

    def test_entries_without_the_items_fail_as_the_subscript_does(self):
        cases = [("empty tuple", ()), ("empty list", []), ("empty custom sequence", Sequence()),
                 ("an int", 5), ("None", None), ("empty dict", {})]
        for label, entry in cases:
            errors = []
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, entry=label):
                    with rebound(catalogue, walk=lambda top, entry=entry: [entry]):
                        with self.assertRaises((IndexError, TypeError, KeyError)) as caught:
                            catalogue.main()
                    errors.append((type(caught.exception), str(caught.exception)))
            self.assertEqual(errors[0], errors[1], label)


class SettingsMapping(ShortcutTest):
    def test_a_dict_subclass_is_asked_through_its_own_methods(self):
        class Counting(dict):
            def __init__(self, **items):
                super().__init__(**items)
                self.reads = 0
                self.stores = []

            def __getitem__(self, key):
                self.reads += 1
                return super().__getitem__(key)

            def __setitem__(self, key, value):
                self.stores.append((key, value))
                super().__setitem__(key, value)

        class Missing(dict):
            def __missing__(self, key):
                return "C"

        class Changing(dict):
            """Answers A, then C at every later read."""
            def __getitem__(self, key):
                return next(self.answers)

        def changing():
            settings = Changing()
            settings.answers = iter(["A", "C", "C", "C"])
            return settings

        # (settings, expected texts, expected reads, expected stores); the
        # walk meets four language files, A, B, English and C in that order.
        cases = [("configured B", lambda: Counting(language="B"), "B", 4, []),
                 ("fallback", lambda: Counting(language="Z"), ENGLISH, 4 + 1,
                  [("language", ENGLISH)]),
                 ("__missing__ answers", Missing, "C", None, None),
                 ("a new answer at every read", changing, "C", None, None)]
        folder = dict(FOLDER, **language(ENGLISH))
        entries = ((ENTRIES[0][0], ENTRIES[0][1], ENTRIES[0][2] + [ENGLISH + ".vlang"]),
                   ENTRIES[1])
        for label, make, texts, reads, stores in cases:
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, settings=label):
                    made = []

                    def read(make=make):
                        made.append(make())
                        return made[-1]

                    with host_folder(folder), rebound(catalogue, editors=settings_editor(read),
                                                      walk=lambda top: entries):
                        catalogue.main()
                        self.assertEqual(catalogue.lang(), {"name": texts})
                    if reads is not None:
                        # One read for each language file met, one for the fallback's path.
                        self.assertEqual(made[0].reads, reads)
                        self.assertEqual(made[0].stores, stores)

    def test_the_setting_is_compared_by_the_operands_own_equality(self):
        class Folded(str):
            def __eq__(self, other):
                return str.lower(self) == str.lower(other)
            __hash__ = str.__hash__

        # A str subclass on either side decides the comparison: on the right
        # it is asked first because it overrides str's equality.
        # "b" as a plain str matches nothing, and the fallback picks the first.
        for label, setting, texts in (("plain str", "b", "A"), ("str subclass", Folded("b"), "B")):
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, setting=label):
                    editors = settings_editor(lambda setting=setting: {"language": setting})
                    with rebound(catalogue, editors=editors, walk=fixed_walk(*ENTRIES),
                                 randint=lambda low, high: low):
                        catalogue.main()
                    self.assertEqual(catalogue.lang(), {"name": texts})


class SplitextResults(ShortcutTest):
    def test_every_sequence_that_splitext_returns_is_indexed_alike(self):
        class Folded(str):
            def __eq__(self, other):
                return str.lower(self) == str.lower(other)
            __hash__ = str.__hash__

        forms = [("tuple", tuple), ("list", list), ("custom sequence", lambda p: Sequence(*p)),
                 ("tuple subclass", disguised(tuple)), ("list subclass", disguised(list)),
                 ("extension as a str subclass", lambda p: (p[0], Folded(p[1])))]
        entries = (("language", [], ["A.vlang", "B.VLANG", "readme.txt"]),)
        for label, form in forms:
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, splitext=label):
                    path = types.SimpleNamespace(
                        splitext=lambda name, form=form: form(os.path.splitext(name)))
                    with rebound(catalogue, walk=fixed_walk(*entries), path=path,
                                 editors=settings_editor(lambda: {"language": "A"})):
                        catalogue.main()
                    expected = ["A", "B"] if label.startswith("extension") else ["A"]
                    self.assertEqual(catalogue.langlist(), expected)
                    self.assertEqual(catalogue.lang(), {"name": "A"})


class Rebinding(ShortcutTest):
    """Each name is resolved again at every use: a binding changed between
    two calls, or during one, is the one the next use sees."""

    def recording_path(self, log):
        def splitext(name):
            log.append(name)
            return os.path.splitext(name)
        return types.SimpleNamespace(splitext=splitext)

    def test_main_sees_each_global_rebound_between_two_calls(self):
        first_log, second_log = [], []
        loads = [lambda f: "first load", lambda f: "second load"]
        picks = [lambda a, b: a, lambda a, b: a + 1]
        other = (("language", [], ["B.vlang"]),)
        # (name, first binding, second binding, what each call is seen by)
        cases = [("walk", fixed_walk(*ENTRIES), fixed_walk(*other),
                  lambda c: list(c.langlist())),
                 ("path", self.recording_path(first_log), self.recording_path(second_log),
                  lambda c: (len(first_log), len(second_log))),
                 ("load", loads[0], loads[1], lambda c: c.lang()),
                 ("randint", picks[0], picks[1], lambda c: c.lang())]
        for name, first, second, observe in cases:
            for where in ("module", "built-ins"):
                for title, catalogue in CATALOGUES:
                    with self.subTest(catalogue=title, name=name, bound_in=where):
                        del first_log[:], second_log[:]
                        settings = {"language": "Z" if name == "randint" else "B"}
                        seen = []
                        walk = {} if name == "walk" else {"walk": fixed_walk(*ENTRIES)}
                        with rebound(catalogue, editors=settings_editor(lambda: dict(settings)),
                                     **walk):
                            for value in (first, second):
                                if where == "module":
                                    binding = rebound(catalogue, **{name: value})
                                else:
                                    binding = contextlib.ExitStack()
                                    binding.enter_context(rebound(catalogue, **{name: ABSENT}))
                                    binding.enter_context(rebound(builtins, **{name: value}))
                                with binding:
                                    catalogue.main()
                                    seen.append(observe(catalogue))
                        expected = {"walk": [LISTING, ["B"]], "path": [(7, 0), (7, 7)],
                                    "load": ["first load", "second load"],
                                    "randint": [{"name": "A"}, {"name": "B"}]}[name]
                        self.assertEqual(seen, expected)

    def test_a_rebinding_made_during_main_is_seen_by_the_next_use(self):
        log = []
        for title, catalogue in CATALOGUES:
            with self.subTest(catalogue=title):
                del log[:]

                def walk(top, catalogue=catalogue):
                    yield ENTRIES[0]
                    catalogue.path = self.recording_path(log)
                    yield ENTRIES[1]

                with rebound(catalogue, walk=walk, path=os.path):
                    catalogue.main()
                self.assertEqual(log, ["C.vlang", "C.vlang"])
                self.assertEqual(catalogue.langlist(), LISTING)

    def test_the_queries_follow_the_namespace_and_the_built_ins(self):
        first, second, third = ["x"], [], ["y"]
        # Each step changes one binding, then every query is asked; the
        # namespace wins over the built-ins, and a name gone from both fails.
        steps = [("module binds", langs, first, first),
                 ("module rebinds", langs, second, second),
                 ("built-ins bind under the module's", builtins, third, second),
                 ("module unbinds", langs, ABSENT, third),
                 ("built-ins rebind", builtins, first, first),
                 ("module binds again", langs, second, second),
                 ("module unbinds again", langs, ABSENT, first),
                 ("built-ins unbind", builtins, ABSENT, ABSENT)]
        for query_name, global_name in (("langlist", "lang_list"), ("lang", "texts"),
                                        ("langexist", "lang_list")):
            for title, catalogue in CATALOGUES:
                with self.subTest(catalogue=title, query=query_name):
                    query = getattr(catalogue, query_name)
                    with rebound(builtins, **{global_name: ABSENT}):
                        vars(catalogue).pop(global_name, None)
                        for label, store, value, expected in steps:
                            target = builtins if store is builtins else catalogue
                            if value is ABSENT:
                                vars(target).pop(global_name, None)
                            else:
                                vars(target)[global_name] = value
                            with self.subTest(step=label):
                                if expected is ABSENT:
                                    with self.assertRaises(NameError):
                                        query()
                                elif query_name == "langexist":
                                    self.assertIs(query(), expected != [])
                                else:
                                    self.assertIs(query(), expected)
                        vars(catalogue).pop(global_name, None)


class ClassChangedByLength(unittest.TestCase):
    """A walk entry's length is taken before item -1 is read, and it may run
    code that takes the item access away from the entry's class: the read then
    goes through the generic subscript, with its error, and nothing crashes."""

    def test_item_access_removed_while_the_length_is_taken(self):
        code = """
            import support
            langs = support.import_langs()

            class Entry:
                def __getitem__(self, index):
                    return ["X.vlang"]
                def __len__(self):
                    del Entry.__getitem__
                    return 3

            langs.walk = lambda top: [Entry()]
            try:
                langs.main()
                outcome = None
            except TypeError as exc:
                outcome = [str(exc), support.module_entries(exc.__traceback__)]
            report(outcome)
            """
        with support.host_folder({}, {"language": "X"}) as root:
            outcome = support.child_result(self, code, cwd=root)
        self.assertEqual(outcome,
                         ["'Entry' object is not subscriptable", [["langs", "langs.main", 15]]])


if __name__ == "__main__":
    unittest.main()
