# Shared by the scripts: finds the tools the build needs, installing them from
# Debian's packages when they are missing and we may.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

ensure_build_tools() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  [ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  if [ "${#missing[@]}" -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
      echo "installing ${missing[*]}" >&2
      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
    else
      echo "missing build tools: ${missing[*]} (install them, e.g. apt-get install ${missing[*]})" >&2
      exit 1
    fi
  fi
}

# configure_build DIR [cmake options...]: configures and builds the module in DIR.
configure_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null
}

# The CPython X.Y interpreter, found the way the build looks for it: pythonX.Y
# on PATH that really runs (an inactive pyenv shim does not), else the newest
# X.Y that pyenv has installed. Prints its path; fails when there is none.
find_python() {
  local version="$1" root found
  if command -v "python$version" >/dev/null && "python$version" -c "" 2>/dev/null; then
    command -v "python$version"
    return 0
  fi
  for root in "${PYENV_ROOT:-}" "$HOME/.pyenv" "$(pyenv root 2>/dev/null || true)"; do
    [ -n "$root" ] || continue
    found="$(compgen -G "$root/versions/$version*/bin/python$version" | sort -V | tail -n 1 || true)"
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
  done
  return 1
}

have_python() {
  find_python "$1" >/dev/null
}
