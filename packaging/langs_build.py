"""The build backend behind `pip install .`.

It compiles the extension for the interpreter that runs it, with the
interpreter's own headers and extension suffix, and packs a wheel holding the
extension, its type stub and the language-folder checker. Only build_wheel is
offered: pip builds the project from its source tree.
"""
import base64
import concurrent.futures
import hashlib
import os
import shlex
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

NAME = "langs"
VERSION = "1.0.0"
SUMMARY = "Installed languages of a host application: discovery, selection and texts"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CXXFLAGS = ["-std=c++17", "-O2", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
            "-fno-exceptions", "-fno-rtti", "-DNDEBUG"]


def get_requires_for_build_wheel(config_settings=None):
    return []


def _sources():
    found = []
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        found.extend(os.path.join(folder, f) for f in files if f.endswith(".cpp"))
    return sorted(found)


def _compiler():
    return shlex.split(os.environ.get("CXX", "g++"))


def _build_extension(out_dir):
    include = sysconfig.get_paths()["include"]
    objects = []

    def compile_one(source):
        target = os.path.join(out_dir, os.path.basename(source) + ".o")
        subprocess.run(_compiler() + CXXFLAGS + ["-I", os.path.join(ROOT, "src"), "-I", include,
                                                 "-c", source, "-o", target], check=True)
        return target

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        objects = list(pool.map(compile_one, _sources()))
    extension = os.path.join(out_dir, NAME + sysconfig.get_config_var("EXT_SUFFIX"))
    subprocess.run(_compiler() + ["-shared", "-o", extension] + objects, check=True)
    return extension


def _tag():
    interpreter = "cp%d%d" % sys.version_info[:2]
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "%s-%s-%s" % (interpreter, interpreter, platform)


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (arcname, digest, len(data))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    tag = _tag()
    dist_info = "%s-%s.dist-info" % (NAME, VERSION)
    with tempfile.TemporaryDirectory() as scratch:
        extension = _build_extension(scratch)
        files = []
        with open(extension, "rb") as f:
            files.append((os.path.basename(extension), f.read()))
        for path, arcname in ((os.path.join(ROOT, "packaging", "langs.pyi"), "langs.pyi"),
                              (os.path.join(ROOT, "checker", "langs_check.py"), "langs_check.py")):
            with open(path, "rb") as f:
                files.append((arcname, f.read()))
        metadata = "Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\n" \
                   "Requires-Python: >=3.8\n" % (NAME, VERSION, SUMMARY)
        wheel = ("Wheel-Version: 1.0\nGenerator: langs_build\nRoot-Is-Purelib: false\n"
                 "Tag: %s\n" % tag)
        entry_points = "[console_scripts]\nlangs-check = langs_check:main\n"
        files += [(dist_info + "/METADATA", metadata.encode()),
                  (dist_info + "/WHEEL", wheel.encode()),
                  (dist_info + "/entry_points.txt", entry_points.encode())]
        record = [_record_line(arcname, data) for arcname, data in files]
        record.append(dist_info + "/RECORD,,")
        files.append((dist_info + "/RECORD", ("\n".join(record) + "\n").encode()))

        wheel_name = "%s-%s-%s.whl" % (NAME, VERSION, tag)
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                             zipfile.ZIP_DEFLATED) as archive:
            for arcname, data in files:
                archive.writestr(arcname, data)
    return wheel_name
