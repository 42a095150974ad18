"""The catalogue queries langlist, lang and langexist: what they return, how
they find lang_list and texts (the module namespace, then the built-ins, then
NameError), and their failures with their traceback entries."""
import builtins
import unittest

import support
from support import ABSENT, EqualityRaises, EqualityUntruthful, Raising

langs = support.import_langs()

GLOBALS = ("lang_list", "texts")
QUERIES = {"langlist": ("lang_list", 45), "langexist": ("lang_list", 36), "lang": ("texts", 42)}


class EqualityReturns:
    def __init__(self, result):
        self.result = result

    def __eq__(self, other):
        return self.result


class EqualToEverything(list):
    def __eq__(self, other):
        return True


class QueryCase(unittest.TestCase):
    """Each test starts with lang_list and texts unbound in the module and in
    the built-ins, and leaves them as it found them."""

    def setUp(self):
        for store in (langs, builtins):
            support.keep_globals(self, *GLOBALS, store=store)
            support.bind(store, dict.fromkeys(GLOBALS, ABSENT))

    def failure(self, query):
        """The exception that langs.<query>() raises."""
        try:
            getattr(langs, query)()
        except BaseException as exc:
            return exc
        self.fail("langs.%s() returned" % query)

    def assertEntry(self, exc, query):
        """exc carries exactly one entry of the module, the query's own, right
        below the caller's frame (frames of code the query called follow it)."""
        line = QUERIES[query][1]
        self.assertEqual(support.module_entries(exc.__traceback__),
                         [("langs", "langs." + query, line)])
        below_caller = exc.__traceback__.tb_next
        self.assertEqual((below_caller.tb_frame.f_code.co_filename, below_caller.tb_lineno),
                         ("langs", line))


class Unbound(QueryCase):

    def test_each_query_fails_with_the_not_defined_error(self):
        for query, (name, _) in QUERIES.items():
            with self.subTest(query):
                exc = self.failure(query)
                self.assertIs(type(exc), NameError)
                self.assertEqual(str(exc), "name '%s' is not defined" % name)
                self.assertIsNone(exc.__context__)
                self.assertEntry(exc, query)

    def test_the_builtins_attribute_fetch_decides_and_its_error_is_discarded(self):
        def fallback(name):
            if name == "texts":
                return "from __getattr__"
            raise Raising(name)

        with support.rebound(builtins, __getattr__=fallback):
            self.assertEqual(langs.lang(), "from __getattr__")
            exc = self.failure("langlist")
        self.assertIs(type(exc), NameError)
        self.assertEqual(str(exc), "name 'lang_list' is not defined")
        self.assertIsNone(exc.__context__)
        self.assertEntry(exc, "langlist")

    def test_an_error_while_searching_the_namespace_propagates(self):
        class Colliding:
            # Same hash as the name, so the namespace's search compares against it.
            def __hash__(self):
                return hash("texts")

            def __eq__(self, other):
                raise Raising("compared")

        key = Colliding()
        vars(langs)[key] = "odd key"
        builtins.texts = "must not be reached"
        try:
            exc = self.failure("lang")
        finally:
            del vars(langs)[key]
        self.assertIs(type(exc), Raising)
        self.assertEqual(exc.args, ("compared",))
        self.assertEntry(exc, "lang")


    def test_a_colliding_key_is_compared_on_every_lookup(self):
        # Inserted before `texts`, it lies on the search path of every lookup
        # of that name, cached or not.
        compared = []

        class Colliding:
            def __hash__(self):
                return hash("texts")

            def __eq__(self, other):
                compared.append(other)
                return False

        key = Colliding()
        vars(langs)[key] = "odd key"
        langs.texts = document = {"t": 1}
        try:
            # The probe sequence may pass the key more than once: a plain
            # lookup tells how often.
            del compared[:]
            vars(langs)["texts"]
            per_lookup = len(compared)
            del compared[:]
            results = [langs.lang() for _ in range(3)]
        finally:
            del vars(langs)[key]
        self.assertEqual(results, [document] * 3)
        self.assertGreaterEqual(per_lookup, 1)
        self.assertEqual(len(compared), 3 * per_lookup)


class Bindings(QueryCase):

    def test_where_the_globals_are_found(self):
        module_value, builtin_value = ["module"], ["builtin"]
        cases = [
            # label, module binding, built-ins binding, expected object
            ("module only", module_value, ABSENT, module_value),
            ("built-ins only", ABSENT, builtin_value, builtin_value),
            ("module wins", module_value, builtin_value, module_value),
            ("None in the module is found", None, builtin_value, None),
        ]
        for label, in_module, in_builtins, expected in cases:
            for query, name in (("langlist", "lang_list"), ("lang", "texts")):
                with self.subTest(label, query=query):
                    support.bind(langs, {name: in_module})
                    support.bind(builtins, {name: in_builtins})
                    self.assertIs(getattr(langs, query)(), expected)
                    self.assertIs(getattr(langs, query)(), expected)

    def test_langexist_is_whether_lang_list_differs_from_an_empty_list(self):
        host_empty = []
        cases = [
            ("None", None, True),
            ("empty tuple", (), True),
            ("empty dict", {}, True),
            ("the host's empty list", host_empty, False),
            ("one name", ["x"], True),
            ("empty list subclass", type("Names", (list,), {})(), False),
            ("subclass equal to everything", EqualToEverything(["x"]), False),
            ("equality gives NotImplemented", EqualityReturns(NotImplemented), True),
            ("equality gives 0", EqualityReturns(0), True),
            ("equality gives a non-empty list", EqualityReturns([0]), False),
        ]
        for label, value, expected in cases:
            with self.subTest(label):
                langs.lang_list = value
                self.assertIs(langs.langexist(), expected)
                self.assertIs(langs.langlist(), value)

    def test_langexist_failures(self):
        for label, value in (("equality raises", EqualityRaises()),
                             ("truth of the equality raises", EqualityUntruthful())):
            with self.subTest(label):
                langs.lang_list = value
                exc = self.failure("langexist")
                self.assertIs(type(exc), Raising)
                self.assertEntry(exc, "langexist")
                self.assertIs(langs.langlist(), value)

    def test_langexist_compares_with_a_new_empty_list_each_time(self):
        seen = []

        class Recorder:
            def __eq__(self, other):
                seen.append((other, list(other)))
                other.append("spoilt")
                return NotImplemented

        langs.lang_list = Recorder()
        self.assertIs(langs.langexist(), True)
        self.assertIs(langs.langexist(), True)
        (first, first_items), (second, second_items) = seen
        self.assertIs(type(first), list)
        self.assertEqual((first_items, second_items), ([], []))
        self.assertIsNot(first, second)

    def test_lookup_follows_every_rebinding(self):
        """Between calls the bindings change in the module, in the built-ins
        or in both; every call answers as a lookup without any cache would."""
        a, b, c, d, e = (["a"], ["b"], [], ["d"], ["e"])
        stores = {"module": vars(langs), "built-ins": vars(builtins)}
        steps = [
            ("nothing bound", []),
            ("built-ins bind texts", [("built-ins", "texts", a)]),
            ("built-ins rebind texts", [("built-ins", "texts", b)]),
            ("built-ins bind lang_list", [("built-ins", "lang_list", c)]),
            ("built-ins rebind lang_list", [("built-ins", "lang_list", a)]),
            ("module binds texts", [("module", "texts", c)]),
            ("built-ins rebind texts under the module's", [("built-ins", "texts", d)]),
            ("module rebinds texts", [("module", "texts", e)]),
            ("module binds lang_list", [("module", "lang_list", c)]),
            ("module deletes texts", [("module", "texts", ABSENT)]),
            ("built-ins delete texts", [("built-ins", "texts", ABSENT)]),
            ("module deletes lang_list", [("module", "lang_list", ABSENT)]),
            ("built-ins rebind lang_list again", [("built-ins", "lang_list", b)]),
            ("module binds texts to None", [("module", "texts", None)]),
            ("built-ins delete lang_list", [("built-ins", "lang_list", ABSENT)]),
            ("module binds both", [("module", "texts", a), ("module", "lang_list", d)]),
            ("module deletes both", [("module", "texts", ABSENT),
                                     ("module", "lang_list", ABSENT)]),
        ]

        def uncached(name):
            for store in stores.values():
                if name in store:
                    return store[name]
            return ABSENT

        for label, changes in steps:
            for store, name, value in changes:
                support.bind(stores[store], {name: value})
            for query, (name, _) in QUERIES.items():
                with self.subTest(label, query=query):
                    expected = uncached(name)
                    if expected is ABSENT:
                        self.assertIs(type(self.failure(query)), NameError)
                    elif query == "langexist":
                        self.assertIs(langs.langexist(), expected != [])
                    else:
                        self.assertIs(getattr(langs, query)(), expected)


class AfterMain(QueryCase):

    def setUp(self):
        super().setUp()
        import editors
        editors.reset()
        self.addCleanup(editors.reset)

    def test_queries_answer_from_what_main_bound(self):
        document = {"greeting": "hallo"}
        files = dict(support.language("Deutsch", document), **support.language(support.ENGLISH))
        with support.host_folder(files, {"language": "Deutsch"}):
            self.assertIsNone(langs.main())
        names = langs.langlist()
        self.assertIs(langs.langlist(), names)
        self.assertEqual(sorted(names), sorted(["Deutsch", support.ENGLISH]))
        self.assertIs(langs.langexist(), True)
        self.assertEqual(langs.lang(), document)
        self.assertIs(langs.lang(), langs.lang())

        # The list handed out is the catalogue's own.
        names.append("Extra")
        self.assertIs(langs.langlist(), names)
        self.assertEqual(langs.langlist()[-1], "Extra")

    def test_mutating_an_empty_catalogue(self):
        with support.host_folder({}, {"language": "Deutsch"}):
            self.assertIsNone(langs.main())
        names = langs.langlist()
        self.assertEqual(names, [])
        self.assertIs(langs.langexist(), False)
        self.assertIs(type(self.failure("lang")), NameError)
        names.append("Deutsch")
        self.assertIs(langs.langexist(), True)
        self.assertEqual(langs.langlist(), ["Deutsch"])

        # The next run binds a new list and leaves the earlier one alone.
        with support.host_folder({}, {"language": "Deutsch"}):
            langs.main()
        self.assertIsNot(langs.langlist(), names)
        self.assertEqual(names, ["Deutsch"])
        self.assertIs(langs.langexist(), False)


if __name__ == "__main__":
    unittest.main()
