from os import walk
from os import path
from json import load
from random import randint
# langs: the module's source as its tracebacks cite it (see the end of the file)
import editors

def main():
    global lang_list, texts
    CE = editors.ConfigEditor("configs.json")
    configs = CE.read()
    lang_list = []
    lang_exist, found = False, {}
    for files in walk("language"):
        for lang in files[-1]:
            if path.splitext(lang)[-1] == ".vlang":
                langname = path.splitext(lang)[0]
                lang_list.append(langname); found[langname] = files, lang  # noqa: E702
                if langname == configs["language"]:
                    with open(files[0] + "/" + lang, "r", encoding="utf-8") as langfile:
                        texts = load(langfile)
                    lang_exist = True
    if not lang_exist:
        try:
            if "English (Google Translate)" in lang_list:
                configs["language"] = "English (Google Translate)"
            else:
                configs["language"] = lang_list[randint(0, len(lang_list) - 1)]
            CE.write(configs)
            with open(place(found, configs["language"]), "r", encoding="utf-8") as langfile:
                texts = load(langfile)
        except BaseException:
            pass

def langexist():
    if lang_list == []:
        return False
    else:
        return True

def lang():
    return texts

def langlist():
    return lang_list


def place(found, langname):
    """Where the scan found `langname` last, or language/<langname>.vlang if it did not find it."""
    if langname in found:
        files, lang = found[langname]
        return files[0] + "/" + lang
    return "language/" + langname + ".vlang"

# The language catalogue written in plain Python: the same four functions over
# the same two globals, `lang_list` and `texts`, which exist only once main()
# has run, performing the same operations in the same order as the native
# module.
#
# Line N of this file holds the statement that a traceback entry
# `File "langs", line N, in langs.main` (or langs.langexist, langs.lang,
# langs.langlist, "init langs" for the module body) stands for; the lines above
# are kept where the entries put them, which is why this text is down here.
# The module body also reports at line 1 what fails outside its statements:
# making its own records before the first import, and binding `__test__` after
# the last definition.
#
# The suites run this file side by side with the module on the same folders
# (tests/python/test_model.py, test_shortcuts.py), and the benchmark measures
# it as the pure-Python contender. The native module handles one detail more
# narrowly than the plain statements here: `found` keeps only names that are
# exact strings (hashing any other object could run code or fail). Where it
# takes a way of its own otherwise, with its own recursion guard and its
# shortcuts, it gives the same results as the statements here.
