# The debug build of CPython that scripts/test runs the suite against once:
# Debian's python3.11-dbg, built with assertions and reference totals, so that
# a misuse of the C API that a release build lets pass aborts the run. Its
# headers and its extension suffix end in "d". Sourced by scripts/test after
# lib.sh; its install phase installs DEBUG_PACKAGES when DEBUG_PYTHON is
# missing.

DEBUG_PYTHON=python3.11d
# With the headers it shares with the release build, and venv and ensurepip
# for the installation suite.
DEBUG_PACKAGES=(python3.11-dbg python3.11-dev python3.11-venv)
