"""Fresh virtual environments for the suites that install the package, and
commands run in them as a user would run them: without the suites' own path
settings, from a folder outside the source tree."""
import os
import subprocess
import sys
import unittest

import support


def cannot_make():
    """Why this interpreter cannot make virtual environments with pip in
    them, or None when it can."""
    try:
        import ensurepip  # noqa: F401
        import venv  # noqa: F401
    except ImportError:
        return "this interpreter cannot make virtual environments"
    # Set by the wrapper that runs an interpreter of another architecture's
    # root folder under qemu-user (scripts/arm64.sh).
    if os.environ.get("LANGS_EMULATOR"):
        return ("under user-mode emulation venv cannot install pip: ensurepip copies the "
                "root's pip wheel with its extended attributes, and qemu does not redirect "
                "os.listxattr into the root folder")
    return None


def clean_environment(drop=(), **settings):
    """This process's environment, writing no bytecode, less what points the
    suites at the build and less every variable whose name starts with one of
    `drop`; then `settings` are set."""
    dropped = ("PYTHONPATH", "LANGS_MODULE_DIR") + tuple(drop)
    environment = {k: v for k, v in dict(os.environ, PYTHONDONTWRITEBYTECODE="1").items()
                   if not k.startswith(dropped)}
    environment.update(settings)
    return environment


def run(*command, cwd, env=None, timeout=600):
    return subprocess.run(list(command), cwd=cwd, env=env or clean_environment(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=timeout)


def make(folder):
    """A new environment of this interpreter in `folder`; returns its bin folder."""
    subprocess.run([sys.executable, "-m", "venv", folder], check=True)
    return os.path.join(folder, "bin")


def pip_install(bin_folder, *arguments, env=None):
    """Runs pip install in the environment; a failure raises with pip's output."""
    installed = run(os.path.join(bin_folder, "python"), "-m", "pip", "install", "-q",
                    "--disable-pip-version-check", *arguments,
                    cwd=os.path.dirname(bin_folder), env=env)
    if installed.returncode != 0:
        raise AssertionError("pip install %s failed:\n%s%s"
                             % (" ".join(arguments), installed.stdout, installed.stderr))


def site_packages(bin_folder):
    """The environment's folder of installed modules."""
    shown = run(os.path.join(bin_folder, "python"), "-c",
                "import sysconfig; print(sysconfig.get_path('platlib'))",
                cwd=os.path.dirname(bin_folder))
    return shown.stdout.strip()


def tool_environment():
    """packaging/tool_environment.py, which keeps the packaging tools' environment."""
    return support.load_file("tool_environment", os.path.join(support.SOURCE_DIR, "packaging",
                                                              "tool_environment.py"))


def packaging_tools():
    """The bin folder of the packaging tools' environment, made first if need
    be. Skips the test where the tools cannot be had: this interpreter makes no
    virtual environments, or pip cannot reach the package index. Any other
    failure to install them fails it, with pip's output."""
    if cannot_make():
        raise unittest.SkipTest(cannot_make())
    module = tool_environment()
    try:
        return module.bin_folder()
    except module.ToolsUnavailable as error:
        raise unittest.SkipTest("the packaging tools cannot be had: %s" % error) from None
