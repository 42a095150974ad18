# Linux on aarch64, built here with Debian's cross compiler and run under
# user-mode emulation, with nothing registered in the kernel: a root folder
# of the development suite's arm64 packages with every CPython they serve,
# qemu-aarch64 from the suite's qemu-user package (downloaded and unpacked,
# not installed), and for each interpreter a wrapper that runs it under qemu.
# Kept in ~/.cache/langs/arm64/ and made anew when a week old. Sourced after
# lib.sh, sid_root.sh and sid_apt.sh.

ARM64_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/langs/arm64"
ARM64_ROOT="$ARM64_DIR/root"
ARM64_QEMU="$ARM64_DIR/qemu-aarch64"
# Written last into a finished folder: the CPython versions of the root.
ARM64_STAMP="$ARM64_DIR/versions"
ARM64_TOOLCHAIN="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake"
# Why the last arm64_ready failed.
ARM64_FAILURE=""

# The CPython versions whose -dev package the suite has for arm64.
_arm64_served() {
  sid_apt apt-cache -o APT::Architecture=arm64 -o APT::Architectures=arm64 pkgnames python3. |
    sed -nE 's/^python(3\.[0-9]+)-dev$/\1/p' | sort -V
}

# arm64_python VERSION: the wrapper that runs the root's CPython VERSION.
arm64_python() {
  echo "$ARM64_DIR/bin/python$1"
}

# _arm64_wrapper VERSION: writes that wrapper. The interpreter finds its
# library through PYTHONHOME; -0 makes the wrapper its sys.executable, so
# that the interpreters it starts (the kernel cannot run arm64 programs
# itself) come back through the wrapper. LANGS_EMULATOR tells the suites
# that they run under emulation.
_arm64_wrapper() {
  local wrapper
  wrapper="$(arm64_python "$1")"
  cat >"$wrapper" <<EOF
#!/bin/sh
# CPython $1 of $ARM64_ROOT, under user-mode emulation.
export PYTHONHOME="$ARM64_ROOT/usr" LANGS_EMULATOR="$ARM64_QEMU"
exec "$ARM64_QEMU" -L "$ARM64_ROOT" -0 "\$0" "$ARM64_ROOT/usr/bin/python$1" "\$@"
EOF
  chmod +x "$wrapper"
}

_arm64_make() {
  local mirror versions=() packages="" version deb pid pids=() started="$SECONDS"
  local partial="$ARM64_DIR.partial" log="$ARM64_DIR.log"
  mirror="$(debian_mirror)" || {
    ARM64_FAILURE="no Debian mirror in this machine's apt sources"
    return 1
  }
  mapfile -t versions < <(_arm64_served)
  if [ "${#versions[@]}" -eq 0 ]; then
    ARM64_FAILURE="the development suite's lists name no CPython for arm64"
    return 1
  fi
  for version in "${versions[@]}"; do
    packages+="${packages:+,}python$version-dev,python$version-venv"
  done
  echo
  echo "== making the arm64 root folder $ARM64_ROOT from $mirror, for CPython ${versions[*]}"
  rm -rf --one-file-system "$partial" && mkdir -p "$partial/bin"
  if ! (cd "$partial" && sid_apt apt-get download qemu-user) >"$log" 2>&1 ||
     ! dpkg-deb --fsys-tarfile "$partial"/qemu-user_*.deb |
       tar -xO ./usr/bin/qemu-aarch64 >"$partial/qemu-aarch64"; then
    ARM64_FAILURE="qemu-user could not be downloaded from the development suite, see $log"
    return 1
  fi
  chmod +x "$partial/qemu-aarch64" && rm -f "$partial"/qemu-user_*.deb
  # --foreign only downloads and unpacks, which needs no arm64 program to
  # run; the packages it downloads are then unpacked without maintainer
  # scripts, as nothing here could run them. In a mount namespace of its own,
  # nothing it might mount outlives it.
  if ! timeout 600 unshare --mount --propagation private debootstrap --arch=arm64 --foreign \
       --variant=minbase --include="$packages" sid "$partial/root" "$mirror" >>"$log" 2>&1; then
    ARM64_FAILURE="debootstrap from $mirror failed, see $log"
    return 1
  fi
  # Called where a failure does not end the script: each step is checked.
  for deb in "$partial"/root/var/cache/apt/archives/*.deb; do
    dpkg-deb -x "$deb" "$partial/root" || {
      ARM64_FAILURE="$deb could not be unpacked"
      return 1
    }
  done
  rm -f "$partial"/root/var/cache/apt/archives/*.deb
  rm -rf --one-file-system "$ARM64_DIR"
  mv "$partial" "$ARM64_DIR"
  # In place, as the wrappers and the bytecode name the final paths. The
  # suites' interpreters write no bytecode, and compiling the library anew
  # under emulation at every start would cost seconds.
  for version in "${versions[@]}"; do
    _arm64_wrapper "$version"
    "$(arm64_python "$version")" -m compileall -q -x '/(test|idlelib|tkinter|turtledemo)/' \
      "$ARM64_ROOT/usr/lib/python$version" >>"$log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || {
      ARM64_FAILURE="the root's library did not compile under emulation, see $log"
      return 1
    }
  done
  printf '%s\n' "${versions[@]}" >"$ARM64_STAMP"
  echo "made in $((SECONDS - started)) s"
}

# arm64_ready: whether the folder is there, made anew when a week old or
# missing; a folder that cannot be refreshed is used as it is. Fails, with
# the reason in ARM64_FAILURE, when there is none.
arm64_ready() {
  local version
  if [ -e "$ARM64_STAMP" ] && [ -n "$(find "$ARM64_STAMP" -mtime -7)" ]; then
    # As this script writes them now, for a folder made before.
    for version in $(arm64_versions); do
      _arm64_wrapper "$version"
    done
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    ARM64_FAILURE="making it needs root"
  elif ! command -v debootstrap >/dev/null &&
       ! apt_install "it makes the arm64 root folder" debootstrap; then
    ARM64_FAILURE="debootstrap is missing and could not be installed"
  elif ! sid_apt_ready; then
    ARM64_FAILURE="$SID_APT_FAILURE"
  elif _arm64_make; then
    return 0
  fi
  [ -e "$ARM64_STAMP" ] || return 1
  echo "== the arm64 root folder was not refreshed ($ARM64_FAILURE); using the one of $(date -r "$ARM64_STAMP" +%F)"
}

# arm64_versions: the CPython versions of the root, one a line.
arm64_versions() {
  cat "$ARM64_STAMP"
}

# arm64_cmake_options: the build options for the root's interpreters.
arm64_cmake_options() {
  echo "-DCMAKE_TOOLCHAIN_FILE=$ARM64_TOOLCHAIN" "-DLANGS_TARGET_ROOT=$ARM64_ROOT" \
    "-DLANGS_EMULATOR=$ARM64_QEMU"
}

# prepare_arm64: what the aarch64 leg needs, installed or made before the
# suites; fails, with the reason in ARM64_FAILURE, when it cannot be had.
prepare_arm64() {
  if ! command -v aarch64-linux-gnu-g++ >/dev/null &&
     ! { can_apt_install && apt_install "it cross-builds the module for aarch64" g++-aarch64-linux-gnu; }; then
    ARM64_FAILURE="the cross compiler aarch64-linux-gnu-g++ is missing and could not be installed"
    return 1
  fi
  arm64_ready
}

# arm64_suites: the fast set for the root's newest CPython (the slow set
# would take many minutes under emulation), and the example host on the
# others, each in build-aarch64-X.Y/.
# _arm64_example DIR PYTHON [cmake options...]: builds the module in DIR and
# runs the example host with it.
_arm64_example() {
  local dir="$1" python="$2"
  shift 2
  configure_build "$dir" "$@" && "$python" "$ROOT/examples/host.py" --module-dir "$dir"
}

arm64_suites() {
  local versions=() version dir python
  mapfile -t versions < <(arm64_versions)
  for version in "${versions[@]}"; do
    dir="$ROOT/build-aarch64-$version"
    python="$(arm64_python "$version")"
    if [ "$version" = "${versions[-1]}" ]; then
      # shellcheck disable=SC2046
      CTEST_SELECT="-LE slow" LANGS_SAMPLE=3 run_suite \
        "CPython $version on aarch64, cross-built, under qemu-user emulation, the fast set" "$dir" \
        $(arm64_cmake_options) -DPYTHON="$python" -DLANGS_LINT=OFF -DLANGS_FAULT_INJECTION=OFF
    else
      # shellcheck disable=SC2046
      run_step "the example host on CPython $version on aarch64, cross-built, under qemu-user emulation ($dir)" \
        _arm64_example "$dir" "$python" $(arm64_cmake_options) -DPYTHON="$python" -DLANGS_TESTS=OFF
    fi
  done
}
