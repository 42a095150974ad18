"""The module against its plain-Python model (docs/langs.py), on random host folders.

Each case lays out a random host folder (flat or nested "language" trees, odd
and non-ASCII file names, look-alike extensions, malformed JSON, non-UTF-8
bytes, one name in several folders, no "language" folder at all or an empty
one), random settings and random rebindings of the module's globals, then runs
main() of both modules on that same folder, restoring the settings file and
the globals in between, and compares everything a host can observe: the
result or exception, langlist(), lang(), langexist(), the settings object and
file afterwards, and the settings editor's calls.

LANGS_MODEL_SEED sets the seed (default below), LANGS_MODEL_CASES the number
of cases, LANGS_MODEL_ONLY runs a single case index (to replay a failure).
"""
import copy
import json
import os
import random
import types
import unittest

import support
from support import ENGLISH, host_folder

langs = support.import_langs()
import editors       # noqa: E402  (the stand-in, on the path once langs is imported)
langs_model = support.import_model()

SEED = int(os.environ.get("LANGS_MODEL_SEED", "20261222"))
CASES = support.scaled(int(os.environ.get("LANGS_MODEL_CASES", "3000")))
ONLY = os.environ.get("LANGS_MODEL_ONLY")

REBINDABLE = ("walk", "path", "load", "randint", "editors")

LANGUAGE_NAMES = ["X", "Y", "a.b", "with space", "\u00dcn\u00efcode", "\u65e5\u672c\u8a9e",
                  ENGLISH, "\udcff", "x.vlang"]
OTHER_FILES = ["readme.txt", "x.VLANG", "x.vlang.bak", ".vlang", "noext", "X.vlang~",
               "English (Google Translate).json"]
FOLDERS = ["language", "language", "language/sub", "language/sub/deeper",
           "language/other dir", "language/\u00fc", "language/d.vlang"]


# ---------------------------------------------------------------- generation

def random_document(rng):
    return rng.choice([
        {"name": rng.choice(LANGUAGE_NAMES[:6]), "n": rng.randint(0, 9)},
        [rng.randint(0, 9), "t\u00e9xt"],
        rng.randint(-5, 5),
        "just a string",
        None,
        {"nested": {"a": [1, 2.5, True]}},
    ])


def random_content(rng):
    kind = rng.random()
    if kind < 0.75:
        return json.dumps(random_document(rng), ensure_ascii=rng.random() < 0.5)
    return rng.choice(["{", "", "[1, 2", "\ufeff{}", b"\xff\xfe\"x\"", b"{\"a\": \"\xe9\"}"])


def random_tree(rng):
    """{relative path: content}, and how the "language" folder is laid out."""
    layout = rng.choices(["absent", "empty", "file", "tree"], [1, 1, 0.3, 10])[0]
    files = {}
    if layout == "file":
        files["language"] = "{}"
    if layout != "tree":
        return files, layout
    folders = FOLDERS[:rng.randint(1, len(FOLDERS))]
    for _ in range(rng.randint(0, 8)):
        folder = rng.choice(folders)
        if rng.random() < 0.7:
            name = rng.choice(LANGUAGE_NAMES) + ".vlang"
        else:
            name = rng.choice(OTHER_FILES)
        files["%s/%s" % (folder, name)] = random_content(rng)
    if rng.random() < 0.2:   # one name in several folders
        name = rng.choice(LANGUAGE_NAMES)
        for folder in rng.sample(FOLDERS[1:], 2):
            files["%s/%s.vlang" % (folder, name)] = random_content(rng)
    return files, layout


def present_names(files):
    return sorted({os.path.splitext(os.path.basename(p))[0] for p in files
                   if os.path.splitext(os.path.basename(p))[1] == ".vlang"
                   and os.path.basename(p) != ".vlang"})


def random_settings(rng, files):
    """The document configs.json holds, or None for no settings file."""
    names = present_names(files)
    kind = rng.choices(["present", "missing", "english", "nokey", "odd", "nofile", "list"],
                       [6, 3, 1, 1.5, 0.5, 0.3, 0.3])[0]
    settings = {"theme": "dark"} if rng.random() < 0.5 else {}
    if kind == "present" and names:
        settings["language"] = rng.choice(names)
    elif kind in ("present", "missing"):
        settings["language"] = "Klingon"
    elif kind == "english":
        settings["language"] = ENGLISH
    elif kind == "odd":
        settings["language"] = rng.choice([5, None, ["X"], "X.vlang"])
    elif kind == "nofile":
        return None
    elif kind == "list":
        return ["X"]
    return settings


class Boom(Exception):
    pass


class ShoutingList(list):
    """A list whose append the module must call by name: it stores upper case."""
    def append(self, name):
        super().append(name.upper())


class WatchedSettings(dict):
    """Settings that record every read and assignment of an item."""
    def __init__(self, settings, record):
        super().__init__(settings)
        self.record = record

    def __getitem__(self, key):
        self.record.append(("get", key))
        return super().__getitem__(key)

    def __setitem__(self, key, value):
        self.record.append(("set", key, value))
        super().__setitem__(key, value)

    def __deepcopy__(self, memo):
        return dict(self)


def random_rebindings(rng):
    """Descriptions of the rebindings one case applies to both modules."""
    chosen = {}
    if rng.random() < 0.25:
        chosen["walk"] = rng.choice(["sorted-lists", "tuples", "list-of-entries",
                                     "fails-after-first", "generator-files",
                                     "not-iterable", "none-entries", "empty-entries"])
    if rng.random() < 0.2:
        chosen["path"] = rng.choice(["namespace", "lists", "case-blind", "fails-on-space",
                                     "whole-name"])
    if rng.random() < 0.4:
        chosen["load"] = rng.choice(["tagged", "tagged", "fails-on-Y", "raw-text",
                                     "interrupts-on-Y", "interrupts", "rebinds-lang_list",
                                     "rebinds-lang_list-subclass"])
    if rng.random() < 0.3:
        chosen["randint"] = rng.choice(["modulo", "past-end", "last", "fails"])
    if rng.random() < 0.4:
        chosen["editors"] = rng.choice(["capturing", "capturing", "write-fails",
                                        "write-interrupts", "watched-settings",
                                        "write-renames"])
    chosen["prior"] = rng.choice(["unbound", "bound"])
    return chosen


def describe(case):
    index, files, layout, settings, rebinds, reseed = case
    return ("case %d (seed %d): layout=%s files=%r settings=%r rebindings=%r"
            % (index, SEED, layout, files, settings, rebinds))


# ---------------------------------------------------------------- rebinding

def make_binding(kind, which, owner, record):
    """The object bound as global `which` for `owner` (langs or langs_model).

    Both modules get objects of the same behaviour; `record` collects what the
    host could see through them."""
    if which == "walk":
        def walk(top):
            entries = os.walk(top)
            if kind == "sorted-lists":
                return ([d, sorted(s), sorted(f)] for d, s, f in entries)
            if kind == "tuples":
                return ((d, tuple(s), tuple(f)) for d, s, f in entries)
            if kind == "list-of-entries":
                return list(entries)
            if kind == "generator-files":
                return ((d, s, (name for name in f)) for d, s, f in entries)
            if kind == "not-iterable":
                return 5
            if kind in ("none-entries", "empty-entries"):
                return iter([None if kind == "none-entries" else ()])

            def failing():
                first = True
                for entry in entries:
                    if not first:
                        raise Boom("walk failed")
                    first = False
                    yield entry
            return failing()
        return walk
    if which == "path":
        def splitext(name):
            if kind == "fails-on-space" and " " in name:
                raise Boom("splitext of %r" % name)
            root, extension = os.path.splitext(name)
            if kind == "lists":
                return [root, extension]
            if kind == "whole-name":
                return (name,)
            if kind == "case-blind":
                return root, extension.lower()
            return root, extension
        return types.SimpleNamespace(splitext=splitext)
    if which == "load":
        def load(langfile):
            record.append(("load", langfile.name, list(owner.langlist())))
            if kind == "raw-text":
                return langfile.read()
            if "Y" in langfile.name and kind == "fails-on-Y":
                raise Boom("cannot load %s" % langfile.name)
            if kind == "interrupts" or "Y" in langfile.name and kind == "interrupts-on-Y":
                raise KeyboardInterrupt(langfile.name)
            if kind == "rebinds-lang_list":
                owner.lang_list = ("rebound",)
            if kind == "rebinds-lang_list-subclass":
                owner.lang_list = ShoutingList(owner.langlist())
            return {"file": langfile.name, "document": json.load(langfile)}
        return load
    if which == "randint":
        def randint(low, high):
            record.append(("randint", low, high))
            if kind == "fails":
                raise Boom("randint")
            if kind == "past-end":
                return high + 1
            if kind == "last":
                return -1
            return low + 7 % (high - low + 1)
        return randint
    if which == "editors":
        class ConfigEditor(editors.ConfigEditor):
            def read(self):
                configs = super().read()
                if kind == "watched-settings" and isinstance(configs, dict):
                    configs = WatchedSettings(configs, record)
                record.append(("settings object", configs))
                return configs

            def write(self, configs):
                record.append(("write",))
                super().write(configs)
                if kind == "write-renames":
                    configs["language"] = "X"
                if kind == "write-fails":
                    raise Boom("write failed")
                if kind == "write-interrupts":
                    raise KeyboardInterrupt("write")
        return types.SimpleNamespace(ConfigEditor=ConfigEditor)
    raise AssertionError(which)


# ---------------------------------------------------------------- observation

def outcome(call):
    try:
        return ("returned", call())
    except BaseException as error:   # KeyboardInterrupt from a rebound load too
        return ("raised", type(error).__name__, str(error))


def snapshot(value):
    """A comparable, detached picture of `value` (lists and dicts copied)."""
    try:
        return (type(value).__name__, copy.deepcopy(value))
    except Exception:
        return (type(value).__name__, repr(value))


def detached(observed):
    """An outcome() with a returned value replaced by its snapshot()."""
    return observed if observed[0] == "raised" else (observed[0], snapshot(observed[1]))


def run_one(module, case):
    """Runs module.main() on the current folder for `case`; what a host sees."""
    index, files, layout, settings, rebinds, reseed = case
    record = []
    prior_list = ["bound before"]
    prior = {"lang_list": prior_list, "texts": {"texts": "bound before"}}
    support.bind(module, prior if rebinds["prior"] == "bound"
                 else dict.fromkeys(prior, support.ABSENT))
    replaced = {which: make_binding(rebinds[which], which, module, record)
                for which in REBINDABLE if which in rebinds}
    editors.reset()
    random.seed(reseed)
    with support.rebound(module, **replaced):
        result = outcome(module.main)
    if result[0] == "returned":
        result = ("returned", repr(result[1]))
    listed = outcome(module.langlist)
    observed = {
        "result": result,
        "langlist": detached(listed) + ((listed[1] is prior_list,) if listed[0] == "returned"
                                        else ()),
        "lang": detached(outcome(module.lang)),
        "langexist": outcome(module.langexist),
        "calls": [call[0] if call[0] != "init" else call for call in editors.calls],
        "written": copy.deepcopy(editors.written),
        "record": copy.deepcopy(record),
        "settings file": read_bytes("configs.json"),
    }
    return observed


def read_bytes(name):
    try:
        with open(name, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def generate(index):
    rng = random.Random("%d/%d" % (SEED, index))
    files, layout = random_tree(rng)
    settings = random_settings(rng, files)
    rebinds = random_rebindings(rng)
    return index, files, layout, settings, rebinds, rng.randrange(1 << 30)


def compare(case):
    """(module's observation, model's observation) for one case."""
    index, files, layout, settings, rebinds, reseed = case
    with host_folder(files, settings) as root:
        if layout == "empty":
            os.mkdir(os.path.join(root, "language"))
        saved = read_bytes("configs.json")
        observations = []
        for module in (langs, langs_model):
            if saved is None:
                if os.path.exists("configs.json"):
                    os.remove("configs.json")
            else:
                with open("configs.json", "wb") as f:
                    f.write(saved)
            observations.append(run_one(module, case))
    return observations


def first_difference(native, model):
    for key in native:
        if native[key] != model[key]:
            return "%s: module %r, model %r" % (key, native[key], model[key])
    return None


class ModelComparison(unittest.TestCase):
    def setUp(self):
        self.addCleanup(editors.reset)
        for module in (langs, langs_model):
            support.keep_globals(self, "lang_list", "texts", store=module)

    def test_module_behaves_as_its_model_on_random_folders(self):
        indices = [int(ONLY)] if ONLY is not None else range(CASES)
        differences = []
        seen = set()
        for index in indices:
            case = generate(index)
            native, model = compare(case)
            seen.add(self.kind_of(native))
            difference = first_difference(native, model)
            if difference is not None:
                differences.append("%s\n  %s\n  replay: LANGS_MODEL_SEED=%d LANGS_MODEL_ONLY=%d"
                                   % (describe(case), difference, SEED, index))
        if differences:
            self.fail("%d of %d cases differ; the first ones:\n%s"
                      % (len(differences), len(indices), "\n".join(differences[:5])))
        if ONLY is None and CASES >= 1000:
            # The cases reach every kind of outcome, so agreement says something.
            self.assertEqual(seen, {"raised", "loaded", "fallback written", "fallback silent"})

    @staticmethod
    def kind_of(observed):
        if observed["result"][0] == "raised":
            return "raised"
        if "write" in observed["calls"]:
            return "fallback written"
        if observed["lang"][0] == "returned" and \
                observed["lang"][1] != ("dict", {"texts": "bound before"}):
            return "loaded"
        return "fallback silent"

    def test_fixed_cases_agree(self):
        """The cases a host meets most, named, through the same comparison."""
        fixed = [
            ("configured present beside English",
             {"language/X.vlang": '{"x": 1}', "language/%s.vlang" % ENGLISH: '{"e": 1}'},
             {"language": "X"}),
            ("configured missing, English present",
             {"language/X.vlang": '{"x": 1}', "language/%s.vlang" % ENGLISH: '{"e": 1}'},
             {"language": "Klingon"}),
            ("configured missing, no English", {"language/X.vlang": "[1]",
                                               "language/Y.vlang": "[2]"},
             {"language": "Klingon"}),
            ("configured only in a subfolder", {"language/sub/X.vlang": '"x"'},
             {"language": "X"}),
            ("configured in the folder and a subfolder",
             {"language/X.vlang": '"top"', "language/sub/X.vlang": '"sub"'}, {"language": "X"}),
            ("no language key", {"language/X.vlang": "{}"}, {}),
            ("malformed configured file", {"language/X.vlang": "{"}, {"language": "X"}),
            ("malformed English fallback", {"language/%s.vlang" % ENGLISH: b"\xff"},
             {"language": "X"}),
            ("no language folder", {}, {"language": "X"}),
        ]
        for number, (title, files, settings) in enumerate(fixed):
            with self.subTest(title):
                for prior in ("unbound", "bound"):
                    case = (-1 - number, files, "tree", settings, {"prior": prior}, number)
                    native, model = compare(case)
                    self.assertIsNone(first_difference(native, model), describe(case))


if __name__ == "__main__":
    unittest.main()
