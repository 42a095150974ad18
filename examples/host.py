"""The example host: settles its language through `langs` and shows its texts.

    python host.py [--module-dir DIR] [--folder DIR]

The built module is looked for in --module-dir, else in the folder named by the
environment variable LANGS_MODULE_DIR, else in the repository's build folder.
The host works in its own folder (the one holding language/ and configs.json)
unless --folder names another folder laid out the same way; either is used in
place, and the module's fallback rewrites its configs.json. Its settings
editor is editors.py beside this file.

Exit status: 0 when a language was settled and its texts loaded; 1 when the
module cannot be imported, raises (the traceback is printed), or leaves no
language or texts to show; 2 for wrong arguments. Each failure ends with a
line that says what to do about it.
"""
import argparse
import os
import re
import shlex
import shutil
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_MODULE_DIR = os.path.join(os.path.dirname(HERE), "build")
EXAMPLE_SCRIPT = os.path.join(os.path.dirname(HERE), "scripts", "example")
SHOWN_TEXTS = ("greeting", "settings_title", "farewell")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Runs the langs example host.")
    parser.add_argument("--module-dir",
                        help="folder holding the built langs module (default: "
                             "$LANGS_MODULE_DIR, else %s)" % DEFAULT_MODULE_DIR)
    parser.add_argument("--folder", default=HERE,
                        help="host folder with language/ and configs.json, used in "
                             "place (default: this script's folder)")
    arguments = parser.parse_args(argv)
    if arguments.module_dir is None:
        arguments.module_dir = os.environ.get("LANGS_MODULE_DIR") or DEFAULT_MODULE_DIR
    if not os.path.isdir(arguments.folder):
        parser.error("--folder %s is not a folder" % arguments.folder)
    return arguments


def import_module(module_dir):
    sys.path.insert(0, os.path.abspath(module_dir))
    if HERE not in sys.path:
        sys.path.insert(1, HERE)
    import editors
    import langs
    return langs, editors


def interpreter_name(version, debug=False):
    return "CPython %d.%d%s" % (version[0], version[1], " (debug build)" if debug else "")


def built_for(module_dir):
    """The interpreters that the langs extensions in `module_dir` are built
    for, read from their file names (langs.cpython-38-x86_64-linux-gnu.so is
    CPython 3.8), the one that the build's CMake cache names with its path;
    None when the folder holds none. A folder built for one interpreter after
    another holds both extensions, and the cache names the last."""
    try:
        names = sorted(os.listdir(module_dir))
    except OSError:
        return None
    tagged = [(name, re.match(r"langs\.cpython-(\d)(\d+)(d?)-.*\.so$", name)) for name in names]
    found = [(name, interpreter_name((int(tag[1]), int(tag[2])), tag[3] == "d"))
             for name, tag in tagged if tag]
    if not found:
        return None
    cache = os.path.join(module_dir, "CMakeCache.txt")
    settings = {}
    if os.path.isfile(cache):
        with open(cache, encoding="utf-8", errors="replace") as f:
            settings = dict(re.findall(r"^(HOST_PYTHON_EXECUTABLE|HOST_PYTHON_SUFFIX):\w*=(.*)$",
                                       f.read(), re.M))
    python, suffix = settings.get("HOST_PYTHON_EXECUTABLE"), settings.get("HOST_PYTHON_SUFFIX")
    described = []
    for name, interpreter in found:
        # A cache of a build made before it recorded the suffix tells which
        # only when there is one extension.
        if python and (name == "langs" + suffix if suffix else len(found) == 1):
            interpreter += " (%s)" % python
        described.append(interpreter)
    return " and ".join(described)


def example_command():
    """scripts/example as it runs from anywhere: its path in the source tree
    beside this host, else where it is to be found."""
    if os.path.exists(EXAMPLE_SCRIPT):
        return shlex.quote(EXAMPLE_SCRIPT)
    return "scripts/example (in the langs source tree)"


def import_hint(error, module_dir):
    """What to do when the import failed with `error`, or None when the
    traceback is all there is to say."""
    if not isinstance(error, ModuleNotFoundError):
        return None
    if error.name == "editors":
        return ("no settings editor: langs imports the host's module editors, which is "
                "missing; copy examples/editors.py into %s, beside the host" % HERE)
    if error.name != "langs":
        return None
    running = "%s (%s)" % (interpreter_name(sys.version_info, hasattr(sys, "gettotalrefcount")),
                           sys.executable)
    others = built_for(module_dir)
    if others:
        return ("the langs module in %s is built for %s, and this is %s: run the host with "
                "the interpreter the module is built for, or build it for this one with "
                "PYTHON=%s %s" % (module_dir, others, running, shlex.quote(sys.executable),
                                  example_command()))
    return ("cannot import langs from %s: there is no langs module there (build it with "
            "%s, or name its folder with --module-dir)" % (module_dir, example_command()))


def checker_command(folder):
    """The command that checks `folder` as it would be run here."""
    checker = os.path.join(os.path.dirname(HERE), "checker", "langs_check.py")
    if shutil.which("langs-check") or not os.path.exists(checker):
        return "langs-check --root %s" % shlex.quote(folder)
    return "%s %s --root %s" % (shlex.quote(sys.executable), shlex.quote(checker),
                                shlex.quote(folder))


def main_hint(error, editors, folder):
    """What to do when langs.main() raised `error`, or None. The module passes
    the JSON reader's or the decoder's exception on as it is, without the
    file's name; the checker finds it. What the settings editor raised names
    its file already."""
    raised_in = {entry.filename for entry in traceback.extract_tb(error.__traceback__)}
    if getattr(editors, "__file__", None) in raised_in:
        return None
    if isinstance(error, (ValueError, OSError)):
        return ("a language file could not be loaded; langs-check names the file and the "
                "line: %s" % checker_command(folder))
    return None


def no_language_hint(folder):
    language = os.path.join(folder, "language")
    if not os.path.isdir(language):
        return ("no language/ folder in %s: the host's language files (NAME.vlang) go there, "
                "as in examples/language" % folder)
    return ("no language installed in %s: add a language file NAME.vlang, as in "
            "examples/language" % language)


def fail(hint):
    if hint:
        print("host: " + hint, file=sys.stderr)
    return 1


def run(arguments):
    try:
        langs, editors = import_module(arguments.module_dir)
    except Exception as error:
        traceback.print_exc()
        return fail(import_hint(error, arguments.module_dir) or
                    "cannot import langs from %s" % arguments.module_dir)
    os.chdir(arguments.folder)
    folder = os.getcwd()
    try:
        langs.main()
        installed = langs.langlist()
        found = langs.langexist()
        # What the user chose (or the module settled on) is in the settings file.
        chosen = editors.ConfigEditor("configs.json").read().get("language")
    except Exception as error:
        traceback.print_exc()
        return fail(main_hint(error, editors, folder))
    if not found:
        return fail(no_language_hint(folder))
    print("Installed languages:")
    for name in installed:
        print("  " + str(name))
    print("Language: %s" % chosen)
    try:
        texts = langs.lang()
    except NameError:
        return fail("no texts could be loaded for %r" % (chosen,))
    except Exception:
        traceback.print_exc()
        return 1
    print("Texts:")
    for key in SHOWN_TEXTS:
        value = texts.get(key) if isinstance(texts, dict) else None
        print("  %s: %s" % (key, "(missing)" if value is None else value))
    return 0


def main(argv=None):
    # Language names and texts are rarely ASCII: never fail on printing them.
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    return run(parse_arguments(sys.argv[1:] if argv is None else argv))


if __name__ == "__main__":
    sys.exit(main())
