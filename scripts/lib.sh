# Shared by the scripts: finds the tools the build needs, installing them from
# Debian's packages when they are missing and we may.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Whether this process may install Debian's packages: as root, with apt-get.
can_apt_install() {
  [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null
}

# apt_install WHY PACKAGE...: installs Debian's packages, with fresh package
# lists, saying in one line what and why. apt's own lines go to a log, named
# with its last line when the installation fails. One at a time: tests running
# side by side may each install a tool, and apt refuses, rather than waits,
# while another apt holds its lock.
apt_install() {
  local why="$1" log
  shift
  echo "installing $* from Debian's packages: $why" >&2
  log="$(mktemp "${TMPDIR:-/tmp}/langs-apt.XXXXXX")"
  if (
    flock 8
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
  ) 8>/var/lock/langs-apt.lock >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  echo "installing $* failed: $(tail -n 1 "$log") (all of apt's output: $log)" >&2
  return 1
}

ensure_build_tools() {
  local missing=() optional=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  # GoogleTest adds the C++ unit tests; the build goes on without it.
  [ -e /usr/include/gtest/gtest.h ] || optional+=(libgtest-dev)
  local wanted=("${missing[@]}" "${optional[@]}")
  [ "${#wanted[@]}" -gt 0 ] || return 0
  local reasons=()
  [ "${#missing[@]}" -eq 0 ] || reasons+=("the build needs ${missing[*]}")
  [ "${#optional[@]}" -eq 0 ] || reasons+=("the C++ unit tests need GoogleTest")
  if can_apt_install && apt_install "${reasons[0]}${reasons[1]:+, ${reasons[1]}}" "${wanted[@]}"; then
    return 0
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "missing build tools: ${missing[*]} (install them, e.g. apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "libgtest-dev is not installed: the C++ unit tests are skipped" >&2
}

# configure_build DIR [cmake options...]: configures and builds the module in DIR.
configure_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null
}

# run_suite TITLE DIR [cmake options...]: builds in DIR and runs every test
# there, or those that CTEST_SELECT picks (ctest's options, such as
# "-LE slow", split at spaces).
run_suite() {
  local title="$1" dir="$2"
  shift 2
  echo
  echo "== $title ($dir)"
  configure_build "$dir" "$@"
  # shellcheck disable=SC2086
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" ${CTEST_SELECT:-})
}

# host_python DIR: the interpreter that the build in DIR is made for, as its
# CMake cache records it: HOST_PYTHON_EXECUTABLE:INTERNAL=/path, where the path
# may hold "=" itself.
host_python() {
  local cache="$1/CMakeCache.txt" line python
  line="$(grep -m 1 '^HOST_PYTHON_EXECUTABLE:[A-Z]*=' "$cache" 2>/dev/null || true)"
  python="${line#*=}"
  if [ -z "$python" ]; then
    echo "no HOST_PYTHON_EXECUTABLE in $cache: is $1 a configured build of langs?" >&2
    return 1
  fi
  if [ ! -x "$python" ]; then
    echo "$cache names $python as the interpreter, which cannot be run" >&2
    return 1
  fi
  echo "$python"
}

# find_python VERSION VAR: sets VAR to the CPython X.Y interpreter that a build
# for X.Y finds, by the build's own search (cmake/host_python_search.cmake)
# asked in CMake's script mode; fails when there is none. A search that cannot
# run (no cmake, or CMake's error, which stays on stderr) ends the script
# instead, so that no caller takes it for "not found" and goes on.
find_python() {
  # Named so that it cannot hide the caller's VAR.
  local find_python_found
  if ! command -v cmake >/dev/null; then
    echo "cmake is not installed: the search for CPython $1 is the build's own, which runs in CMake (install it, e.g. apt-get install cmake)" >&2
    exit 1
  fi
  if ! find_python_found="$(cmake -DLANGS_PYTHON_VERSION="$1" -P "$ROOT/cmake/find_python.cmake")"; then
    echo "the search for CPython $1 failed: cmake/find_python.cmake, as CMake says above" >&2
    exit 1
  fi
  [ -n "$find_python_found" ] || return 1
  printf -v "$2" '%s' "$find_python_found"
}

have_python() {
  local python
  find_python "$1" python
}
