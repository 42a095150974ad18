# Shared by the scripts: finds the tools the build needs; installs them from
# Debian's packages, for scripts/test's install phase only.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# supported_versions [WHERE...]: the supported CPython versions
# (cpython-versions.txt), oldest first, one a line; with WHEREs, those found
# there only.
supported_versions() {
  awk -v where=" $* " '$1 !~ /^#/ && NF && (where == "  " || index(where, " " $2 " ")) { print $1 }' \
    "$ROOT/cpython-versions.txt"
}
# The reference CPython, the list's first: the default build's, and the one
# that runs the packaging and lint tools.
REFERENCE_VERSION="$(supported_versions | awk 'NR == 1')"

# Whether this process may install Debian's packages: as root, with apt-get.
can_apt_install() {
  [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null
}

# How long an install waits for another apt to let go of its locks, in seconds.
APT_LOCK_TIMEOUT=600

# apt_get_waiting ARGUMENT...: apt-get with ARGUMENTs, waiting up to
# APT_LOCK_TIMEOUT while another apt holds a lock. apt waits itself for the
# lock of the packages (DPkg::Lock::Timeout), but not for that of its package
# lists, which `apt-get update` takes: that one is tried again every few
# seconds. Output as apt-get's.
apt_get_waiting() {
  local started="$SECONDS" output status
  while :; do
    status=0
    output="$(DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$APT_LOCK_TIMEOUT" "$@" 2>&1)" ||
      status=$?
    if [ "$status" = 0 ] || [[ "$output" != *"Could not get lock"* ]] ||
       [ $((SECONDS - started)) -ge "$APT_LOCK_TIMEOUT" ]; then
      [ -z "$output" ] || printf '%s\n' "$output"
      return "$status"
    fi
    sleep 2
  done
}

# apt_plan PACKAGE...: what installing PACKAGEs would do, as apt simulates it
# (recommends left out): a line naming the packages it brings in, one naming
# those it upgrades with their versions and one naming those it removes, each
# only when there are any.
apt_plan() {
  apt-get install -s --no-install-recommends "$@" | awk '
    # Inst NAME [INSTALLED] (CANDIDATE ...): an installed version means an upgrade.
    $1 == "Inst" && $3 ~ /^\[/ {
      upgrades = upgrades " " $2 " (" substr($3, 2, length($3) - 2) " to " substr($4, 2) ")"
      next
    }
    $1 == "Inst" { new = new " " $2; count++ }
    $1 == "Remv" { removes = removes " " $2 }
    END {
      if (count) print "  it brings in " count " package" (count == 1 ? "" : "s") ":" new
      if (upgrades != "") print "  it upgrades:" upgrades
      if (removes != "") print "  it removes:" removes
    }'
}

# apt_install WHY PACKAGE...: installs those of Debian's PACKAGEs that are not
# installed yet, recommends left out, saying on the console what and why,
# what it brings in and what it upgrades; apt's own lines go to a log, named
# with its last line when the installation fails. It waits for another apt's
# lock (apt_get_waiting), and runs one at a time with the other installs of
# this project. Fails, saying why in one line, when the packages are not
# installed: LANGS_NO_INSTALL=1, not root, no apt-get, or apt's failure.
apt_install() {
  local why="$1" package missing=() log
  shift
  for package; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' ||
      missing+=("$package")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  if [ "${LANGS_NO_INSTALL:-}" = 1 ]; then
    echo "not installing ${missing[*]} from Debian's packages (LANGS_NO_INSTALL=1): $why" >&2
    return 1
  fi
  if ! can_apt_install; then
    echo "not installing ${missing[*]} from Debian's packages, which takes root and apt-get: $why" >&2
    return 1
  fi
  echo "installing ${missing[*]} from Debian's packages: $why" >&2
  log="$(mktemp "${TMPDIR:-/tmp}/langs-apt.XXXXXX")"
  if (
    flock 8
    apt_get_waiting update -qq >&3 2>&1 &&
      { apt_plan "${missing[@]}" 2>&3; } >&2 &&
      apt_get_waiting install -y -qq --no-install-recommends "${missing[@]}" >&3 2>&1
  ) 8>/var/lock/langs-apt.lock 3>"$log"; then
    rm -f "$log"
    return 0
  fi
  echo "installing ${missing[*]} failed: $(tail -n 1 "$log") (all of apt's output: $log)" >&2
  return 1
}

# ensure_build_tools: fails, saying what to install, when the build's own
# tools are missing. It installs nothing: scripts/test's install phase does.
ensure_build_tools() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "missing build tools: ${missing[*]} (install them, e.g. apt-get install ${missing[*]})" >&2
  exit 1
}

# configure_build DIR [cmake options...]: configures and builds the module in DIR.
configure_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$JOBS" >/dev/null
}

# run_suite TITLE DIR [cmake options...]: builds in DIR and runs every test
# there, or those that CTEST_SELECT picks (ctest's options, such as
# "-LE slow", split at spaces), CTest's results in DIR/ctest-results.xml.
# Where LANGS_RUNS names a file (scripts/test's record of its builds, which
# the verdict reads), the build's outcome is written there and a failure is
# left to the verdict; otherwise it is the function's status.
run_suite() {
  local title="$1" dir="$2" status=0 outcome=tested
  shift 2
  echo
  echo "== $title ($dir)"
  rm -f "$dir/ctest-results.xml"
  if ! configure_build "$dir" "$@"; then
    status=1 outcome="the build failed"
  else
    # shellcheck disable=SC2086
    (cd "$dir" && ctest --output-on-failure -j "$JOBS" --output-junit ctest-results.xml ${CTEST_SELECT:-}) || status=$?
  fi
  [ -n "${LANGS_RUNS:-}" ] || return "$status"
  record_run "$title" "$outcome" "$dir"
}

# keep_run_record FILE: from now on run_suite, run_step and record_run write
# the run's record into FILE (LANGS_RUNS), and the script ends with the
# verdict on it (scripts/verdict.py), whose status is the script's: it fails
# when anything failed, or when the script was ending with a failure.
keep_run_record() {
  mkdir -p "$(dirname "$1")"
  export LANGS_RUNS="$1"
  : >"$LANGS_RUNS"
  trap show_verdict EXIT
}

show_verdict() {
  # In an EXIT trap a bare `exit` would keep the status the script had.
  local status=$? python verdict=0
  # The search may end its shell, here a subshell of its own.
  python="$(find_python "$REFERENCE_VERSION" found 2>/dev/null && printf '%s' "$found")" || python=python3
  "$python" "$ROOT/scripts/verdict.py" "$LANGS_RUNS" "$status" || verdict=$?
  exit "$verdict"
}

# record_run TITLE OUTCOME [DIR]: a line of the run's record (LANGS_RUNS):
# OUTCOME is "tested" (CTest's results are in DIR), "skipped: WHY" or what
# failed.
record_run() {
  [ -z "${LANGS_RUNS:-}" ] || printf '%s\t%s\t%s\n' "$1" "$2" "${3:-}" >>"$LANGS_RUNS"
}

# run_step TITLE COMMAND...: a check other than a CTest suite, one row of the
# verdict; as run_suite, its failure is left to the verdict where LANGS_RUNS
# is set, and is the function's status otherwise.
run_step() {
  local title="$1" status=0
  shift
  echo
  echo "== $title"
  "$@" || status=$?
  [ -n "${LANGS_RUNS:-}" ] || return "$status"
  if [ "$status" = 0 ]; then
    record_run "$title" passed
  else
    record_run "$title" "failed with status $status"
  fi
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
