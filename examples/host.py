"""The example host: settles its language through `langs` and shows its texts.

    python host.py [--module-dir DIR] [--folder DIR]

The built module is looked for in --module-dir, else in the folder named by the
environment variable LANGS_MODULE_DIR, else in the repository's build folder.
The host works in its own folder (the one holding language/ and configs.json)
unless --folder names another folder laid out the same way. Its settings
editor is editors.py beside this file.

Exit status: 0 when a language was settled and its texts loaded; 1 when the
module cannot be imported, raises (the traceback is printed), or leaves no
language or texts to show; 2 for wrong arguments.
"""
import argparse
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_MODULE_DIR = os.path.join(os.path.dirname(HERE), "build")
SHOWN_TEXTS = ("greeting", "settings_title", "farewell")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Runs the langs example host.")
    parser.add_argument("--module-dir",
                        help="folder holding the built langs module (default: "
                             "$LANGS_MODULE_DIR, else %s)" % DEFAULT_MODULE_DIR)
    parser.add_argument("--folder", default=HERE,
                        help="host folder with language/ and configs.json "
                             "(default: this script's folder)")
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


def run(arguments):
    try:
        langs, editors = import_module(arguments.module_dir)
    except Exception:
        traceback.print_exc()
        print("host: cannot import langs from %s (build it with scripts/example, or "
              "name its folder with --module-dir)" % arguments.module_dir, file=sys.stderr)
        return 1
    os.chdir(arguments.folder)
    try:
        langs.main()
        installed = langs.langlist()
        found = langs.langexist()
        # What the user chose (or the module settled on) is in the settings file.
        chosen = editors.ConfigEditor("configs.json").read().get("language")
    except Exception:
        traceback.print_exc()
        return 1
    print("Installed languages:")
    for name in installed:
        print("  " + str(name))
    if not found:
        print("host: no language installed in %s" % os.path.join(os.getcwd(), "language"),
              file=sys.stderr)
        return 1
    print("Language: %s" % chosen)
    try:
        texts = langs.lang()
    except NameError:
        print("host: no texts could be loaded for %r" % (chosen,), file=sys.stderr)
        return 1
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
