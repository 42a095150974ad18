# The debug build of CPython that scripts/test runs the suite against once:
# Debian's python3.11-dbg, built with assertions and reference totals, so that
# a misuse of the C API that a release build lets pass aborts the run. Its
# headers and its extension suffix end in "d". Sourced by scripts/test after
# lib.sh.

DEBUG_PYTHON=python3.11d
# With the headers it shares with the release build, and venv and ensurepip
# for the installation suite.
DEBUG_PACKAGES=(python3.11-dbg python3.11-dev python3.11-venv)

# Whether the debug interpreter is there, installing it from Debian's
# packages when it is missing and we may.
have_debug_python() {
  command -v "$DEBUG_PYTHON" >/dev/null && return 0
  can_apt_install &&
    apt_install "the suite runs once more against CPython 3.11's debug build" \
      "${DEBUG_PACKAGES[@]}" &&
    command -v "$DEBUG_PYTHON" >/dev/null
}
