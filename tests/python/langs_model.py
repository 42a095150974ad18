"""The language catalogue written in plain Python, as a host would ship it
without the native module: the same four functions over the same two
globals, `lang_list` and `texts`, which exist only once main() has run.

It performs the same operations in the same order as `langs`, so that the two
can be run side by side on one folder and compared. A language file is
opened from the directory in which the walk found it, by the scan and by the
fallback alike; the fallback opens a name the scan did not find as
"language/" + name + ".vlang".
"""
from os import walk
from os import path
from json import load
from random import randint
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
                lang_list.append(langname); found[langname] = files, lang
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


def place(found, langname):
    """Where the scan found `langname` last, else where the fallback looks."""
    if langname in found:
        files, lang = found[langname]
        return files[0] + "/" + lang
    return "language/" + langname + ".vlang"


def langexist():
    return not (lang_list == [])


def lang():
    return texts


def langlist():
    return lang_list
