"""The function objects behind main, langexist, lang and langlist: their
attributes, call rules, binding, pickling, introspection and lifetime."""
import copy
import inspect
import pickle
import sys
import types
import unittest

import support

langs = support.import_langs()
import editors  # noqa: E402  (the stand-in the module imported)

NAMES = ("main", "langexist", "lang", "langlist")
FIRST_LINES = {"main": 8, "langexist": 35, "lang": 41, "langlist": 44}
MAIN_LOCALS = ("CE", "configs", "lang_exist", "files", "langfile", "langname", "lang")


class Text(str):
    pass


class Pairs(tuple):
    pass


class Table(dict):
    pass


# The writable attributes: (names sharing one slot, value before any change,
# good values, bad values, TypeError message for a bad value, deletion rule).
# Deletion: "error" raises the same TypeError and keeps the value; "none"
# makes it read None; "fresh" makes the next read a new empty dict.
WRITABLE = [
    (("__name__", "func_name"), lambda record: record, ["renamed", Text("sub")],
     [5, None, b"main"], "__name__ must be set to a string object", "error"),
    (("__qualname__",), lambda record: record, ["Outer.renamed", Text("sub")],
     [5, None], "__qualname__ must be set to a string object", "error"),
    (("__doc__", "func_doc"), lambda record: None, ["docs", 5, None], [], None, "none"),
    (("__module__",), lambda record: "langs", ["elsewhere", 5, None], [], None, "none"),
    (("__dict__", "func_dict"), lambda record: {}, [{"k": 1}, Table()],
     [[], None, types.MappingProxyType({})], "setting function's dictionary to a non-dict",
     "dict"),
    (("__defaults__", "func_defaults"), lambda record: None, [(1,), Pairs(), None],
     [[1], {}], "__defaults__ must be set to a tuple object", "none"),
    (("__kwdefaults__",), lambda record: None, [{"a": 1}, Table(), None], [[], ()],
     "__kwdefaults__ must be set to a dict object", "none"),
    (("__annotations__",), lambda record: {}, [{"return": int}, Table()], [[], ()],
     "__annotations__ must be set to a dict object", "fresh"),
]

READ_ONLY = [
    (("__globals__", "func_globals"), lambda f: vars(langs)),
    (("__closure__", "func_closure"), lambda f: None),
    (("__self__",), lambda f: None),
    (("__code__", "func_code"), lambda f: f.__code__),
]

SAVED = ("__name__", "__qualname__", "__doc__", "__module__", "__defaults__",
         "__kwdefaults__", "__annotations__")


def pristine(f, record):
    """Puts every writable slot of `f` back to its value before any change."""
    for attribute, value in (("__name__", record), ("__qualname__", record), ("__doc__", None),
                             ("__module__", "langs"), ("__dict__", {}), ("__defaults__", None),
                             ("__kwdefaults__", None), ("__annotations__", None)):
        setattr(f, attribute, value)


class FunctionTestCase(unittest.TestCase):
    """Snapshots the four functions' attributes and the catalogue globals and
    puts them back afterwards: the functions live as long as the module."""

    def setUp(self):
        support.keep_globals(self, "lang_list", "texts")
        for record in NAMES:
            f = getattr(langs, record)
            saved = {attribute: getattr(f, attribute) for attribute in SAVED}
            dictionary = f.__dict__
            contents = dict(dictionary)
            self.addCleanup(self.restore, f, saved, dictionary, contents)
        editors.reset()

    @staticmethod
    def restore(f, saved, dictionary, contents):
        for attribute, value in saved.items():
            setattr(f, attribute, value)
        dictionary.clear()
        dictionary.update(contents)
        f.__dict__ = dictionary


class AttributeTest(FunctionTestCase):

    def test_writable_attributes(self):
        for names, initial, good_values, bad_values, message, deletion in WRITABLE:
            for record in NAMES:
                f = getattr(langs, record)
                for name in names:
                    with self.subTest(function=record, attribute=name):
                        self.assertEqual(getattr(f, name), initial(record))
                        for alias in names:
                            self.assertIs(getattr(f, alias), getattr(f, name))
                        for good in good_values:
                            setattr(f, name, good)
                            for alias in names:
                                self.assertIs(getattr(f, alias), good)
                        kept = getattr(f, name)
                        for bad in bad_values:
                            with self.assertRaises(TypeError) as caught:
                                setattr(f, name, bad)
                            self.assertEqual(str(caught.exception), message)
                            self.assertIs(getattr(f, name), kept)
                        if deletion == "error":
                            with self.assertRaises(TypeError) as caught:
                                delattr(f, name)
                            self.assertEqual(str(caught.exception), message)
                            self.assertIs(getattr(f, name), kept)
                        elif deletion == "dict":
                            with self.assertRaises(TypeError) as caught:
                                delattr(f, name)
                            self.assertEqual(str(caught.exception),
                                             "function's dictionary may not be deleted")
                            self.assertIs(getattr(f, name), kept)
                        elif deletion == "none":
                            delattr(f, name)
                            self.assertIsNone(getattr(f, name))
                        else:
                            delattr(f, name)
                            fresh = getattr(f, name)
                            self.assertEqual(fresh, {})
                            self.assertIsNot(fresh, kept)
                            self.assertIs(getattr(f, name), fresh)
                        pristine(f, record)

    def test_name_is_interned_record_name(self):
        for record in NAMES:
            with self.subTest(function=record):
                self.assertIs(getattr(langs, record).__name__, sys.intern(record))

    def test_none_discards_annotations(self):
        f = langs.lang
        before = f.__annotations__
        f.__annotations__ = None
        after = f.__annotations__
        self.assertEqual(after, {})
        self.assertIsNot(after, before)

    def test_lazy_dictionaries_are_kept(self):
        for record in NAMES:
            f = getattr(langs, record)
            for name in ("__dict__", "__annotations__"):
                with self.subTest(function=record, attribute=name):
                    self.assertIs(getattr(f, name), getattr(f, name))

    def test_read_only_attributes(self):
        for names, expected in READ_ONLY:
            for record in NAMES:
                f = getattr(langs, record)
                for name in names:
                    with self.subTest(function=record, attribute=name):
                        value = getattr(f, name)
                        self.assertIs(value, expected(f))
                        with self.assertRaises(AttributeError):
                            setattr(f, name, value)
                        with self.assertRaises(AttributeError):
                            setattr(f, name, {})
                        with self.assertRaises(AttributeError):
                            delattr(f, name)
                        self.assertIs(getattr(f, name), value)
                        self.assertNotIn(name, f.__dict__)

    def test_other_names_live_in_the_dictionary(self):
        for record in NAMES:
            with self.subTest(function=record):
                f = getattr(langs, record)
                with self.assertRaises(AttributeError):
                    f.colour  # noqa: B018 (the read is what must fail)
                marker = object()
                f.colour = marker
                self.assertIs(f.__dict__["colour"], marker)
                self.assertIs(f.colour, marker)
                replacement = {"shape": 1}
                f.__dict__ = replacement
                self.assertEqual(f.shape, 1)
                self.assertFalse(hasattr(f, "colour"))
                f.colour = marker
                self.assertIs(replacement["colour"], marker)
                del f.colour
                self.assertNotIn("colour", f.__dict__)
                with self.assertRaises(AttributeError):
                    del f.colour

    def test_code_metadata(self):
        for record in NAMES:
            with self.subTest(function=record):
                code = getattr(langs, record).__code__
                self.assertIsInstance(code, types.CodeType)
                self.assertEqual(code.co_argcount, 0)
                self.assertEqual(code.co_kwonlyargcount, 0)
                self.assertEqual(code.co_filename, "langs")
                self.assertEqual(code.co_name, record)
                self.assertEqual(code.co_firstlineno, FIRST_LINES[record])
                self.assertEqual(code.co_varnames, MAIN_LOCALS if record == "main" else ())

    def test_signature_has_no_parameters(self):
        for record in NAMES:
            with self.subTest(function=record):
                signature = inspect.signature(getattr(langs, record))
                self.assertEqual(list(signature.parameters), [])
                self.assertEqual(str(signature), "()")


class RenameTest(FunctionTestCase):

    def test_calls_and_reduce_keep_the_record_name(self):
        f = langs.main
        f.__name__ = "renamed"
        f.__qualname__ = "Other.renamed"
        self.assertEqual(f.__name__, "renamed")
        with self.assertRaises(TypeError) as caught:
            f(1)
        self.assertEqual(str(caught.exception), "main() takes no arguments (1 given)")
        with self.assertRaises(TypeError) as caught:
            f(x=1)
        self.assertEqual(str(caught.exception), "main() takes no keyword arguments")
        self.assertEqual(f.__reduce__(), "main")
        self.assertEqual(f.__reduce__(1, 2), "main")
        self.assertIs(pickle.loads(pickle.dumps(f)), f)
        self.assertIn("Other.renamed", repr(f))


class CallTest(FunctionTestCase):

    def test_call_rules(self):
        refused = [
            ("lang", (1, 2), {}, "lang() takes no arguments (2 given)"),
            ("langexist", (None,), {}, "langexist() takes no arguments (1 given)"),
            ("langlist", (), {"x": 1}, "langlist() takes no keyword arguments"),
            ("main", (1,), {"x": 1}, "main() takes no keyword arguments"),
            ("main", (1,), {}, "main() takes no arguments (1 given)"),
        ]
        for record, args, kwargs, message in refused:
            f = getattr(langs, record)
            for how, call in (("direct", lambda: f(*args, **kwargs)),
                              ("dunder", lambda: f.__call__(*args, **kwargs))):
                with self.subTest(function=record, args=args, kwargs=kwargs, how=how):
                    editors.reset()
                    with self.assertRaises(TypeError) as caught:
                        call()
                    self.assertEqual(str(caught.exception), message)
                    self.assertEqual(support.module_entries(caught.exception.__traceback__),
                                     [])
                    self.assertEqual(editors.calls, [])

    def test_empty_arguments_run_the_body(self):
        texts = object()
        names = ["x"]
        langs.texts = texts
        langs.lang_list = names
        expected = {"lang": texts, "langlist": names, "langexist": True}
        for record, result in expected.items():
            f = getattr(langs, record)
            for how, call in (("plain", lambda: f()), ("empty keywords", lambda: f(**{})),
                              ("empty star", lambda: f(*(), **{})),
                              ("dunder", lambda: f.__call__())):
                with self.subTest(function=record, how=how):
                    self.assertIs(call(), result)

    def test_defaults_are_not_consulted(self):
        langs.texts = "texts"
        langs.lang.__defaults__ = (1,)
        langs.lang.__kwdefaults__ = {"x": 1}
        self.assertEqual(langs.lang.__defaults__, (1,))
        self.assertEqual(langs.lang(), "texts")
        with self.assertRaises(TypeError) as caught:
            langs.lang(1)
        self.assertEqual(str(caught.exception), "lang() takes no arguments (1 given)")


class BindingTest(FunctionTestCase):

    def test_binds_like_a_function(self):
        langs.texts = texts = object()

        class Holder:
            f = langs.lang

        self.assertIs(Holder.f, langs.lang)
        self.assertIs(Holder.f(), texts)
        self.assertIs(Holder.__dict__["f"].__get__(None, Holder), langs.lang)
        bound = Holder().f
        self.assertIsInstance(bound, types.MethodType)
        self.assertIs(bound.__func__, langs.lang)
        with self.assertRaises(TypeError) as caught:
            bound()
        self.assertEqual(str(caught.exception), "lang() takes no arguments (1 given)")
        # Read from the module itself there is no binding.
        self.assertIs(getattr(langs, "lang"), langs.lang)  # noqa: B009 (a second read, spelt otherwise)


class IdentityTest(unittest.TestCase):

    def test_pickle_and_copy_give_the_function(self):
        for record in NAMES:
            f = getattr(langs, record)
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                with self.subTest(function=record, protocol=protocol):
                    self.assertIs(pickle.loads(pickle.dumps(f, protocol)), f)
            with self.subTest(function=record, operation="copy"):
                self.assertIs(copy.copy(f), f)
                self.assertIs(copy.deepcopy(f), f)
                self.assertIs(copy.deepcopy([f])[0], f)

    def test_type(self):
        kind = type(langs.main)
        self.assertEqual(kind.__name__, "ModuleFunction")
        self.assertIs(kind.__bases__[0], object)
        for record in NAMES:
            self.assertIs(type(getattr(langs, record)), kind)
        with self.assertRaises(TypeError):
            kind()
        with self.assertRaises(TypeError):
            type("Derived", (kind,), {})
        with self.assertRaises(TypeError):
            class Derived(kind):  # noqa: F841
                pass

    def test_repr_hash_and_equality(self):
        for record in NAMES:
            with self.subTest(function=record):
                f = getattr(langs, record)
                text = repr(f)
                self.assertIn(record, text)
                self.assertIn("%x" % id(f), text.lower())
                self.assertEqual(hash(f), object.__hash__(f))
                self.assertEqual(f, f)
                for other in NAMES:
                    if other != record:
                        self.assertNotEqual(f, getattr(langs, other))
                self.assertEqual({f: 1}[f], 1)


DEATH = """
    import gc, weakref
    import langs
    gc.disable()
    results = {}
    cycles = %r
    for record, attribute in cycles:
        f = getattr(langs, record)
        fired = []
        ref = weakref.ref(f, fired.append)
        alive = ref() is f
        if attribute == "plain":
            pass
        elif attribute == "__dict__":
            f.me = f
        elif attribute in ("__defaults__",):
            setattr(f, attribute, (f,))
        elif attribute in ("__kwdefaults__", "__annotations__"):
            setattr(f, attribute, {"me": f})
        else:
            setattr(f, attribute, [f])
        del f
        delattr(langs, record)
        before_collect = ref() is None
        gc.collect()
        results[record + " " + attribute] = [alive, before_collect, ref() is None,
                                             len(fired) == 1 and fired[0] is ref]
    report(results)
"""


class LifetimeTest(unittest.TestCase):

    def run_deaths(self, cycles):
        return support.child_result(self, DEATH % (cycles,))

    def test_weak_reference_cleared_when_the_function_dies(self):
        results = self.run_deaths([("lang", "plain")])
        # Alive while held; dead as soon as the module lets it go, callback
        # run. On a free-threaded build its count is deferred, as a top-level
        # Python function's is there, and the collector frees it.
        self.assertEqual(results, {"lang plain": [True, not support.FREE_THREADED, True, True]})

    def test_cycles_through_the_function_are_collected(self):
        batches = [[("lang", "__dict__"), ("langlist", "__defaults__"),
                    ("langexist", "__kwdefaults__"), ("main", "__annotations__")],
                   [("lang", "__doc__"), ("langlist", "__module__")]]
        for cycles in batches:
            results = self.run_deaths(cycles)
            for record, attribute in cycles:
                with self.subTest(function=record, cycle=attribute):
                    # Kept alive by the cycle alone, then freed by the collector.
                    self.assertEqual(results[record + " " + attribute],
                                     [True, False, True, True])


if __name__ == "__main__":
    unittest.main()


# Whether each of the four functions shares the immortality that the
# interpreter gives its own functions (a top-level Python function, a
# built-in function of a module's method table), before and after a second
# thread has run. An immortal object's count reads as None's.
SHARED_COUNTS = """
    import gc, sys, threading
    def immortal(f):
        return sys.getrefcount(f) == sys.getrefcount(None)
    def states():
        return {record: [immortal(getattr(langs, record)), immortal(python_function),
                         immortal(gc.isenabled)] for record in %r}
    def python_function():
        pass
    def run_a_thread():
        thread = threading.Thread(target=lambda: None)
        thread.start()
        thread.join()
    results = {}
    if %r:
        run_a_thread()
    import langs
    results["imported"] = states()
    run_a_thread()
    results["after a thread"] = states()
    report(results)
"""


@unittest.skipUnless(support.FREE_THREADED, "reference counts are deferred only without the GIL")
class SharedCountTest(unittest.TestCase):
    """Every call from a host's code takes a reference to the function: the
    functions' counts are deferred, as the interpreter's own are, so that
    threads calling them write no shared count."""

    def test_immortal_as_the_interpreters_own_functions(self):
        for thread_first, imported in ((False, False), (True, True)):
            with self.subTest(thread_before_the_import=thread_first):
                results = support.child_result(self, SHARED_COUNTS % (NAMES, thread_first))
                for record in NAMES:
                    self.assertEqual(results["imported"][record], [imported] * 3)
                    self.assertEqual(results["after a thread"][record], [True] * 3)
