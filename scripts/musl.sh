# Linux on x86_64 with musl's C library: CPython 3.13 built here with musl
# (scripts/cpython_build.sh, flavour musl), and the module built by zig's
# clang from the package index (ziglang, in the packaging tools'
# environment). Both run natively, through the loader of Debian's musl.
# Sourced after lib.sh, sid_root.sh, sid_apt.sh and cpython_build.sh.

MUSL_TOOLCHAIN="$ROOT/cmake/toolchains/x86_64-linux-musl.cmake"
# Set by prepare_musl: the interpreter, the packaging tools' bin folder, and
# why it failed when it did.
MUSL_PYTHON="" MUSL_TOOLS="" MUSL_FAILURE=""

# prepare_musl: what the musl leg needs, installed or built before the
# suites; fails, with the reason in MUSL_FAILURE, when it cannot be had.
prepare_musl() {
  local missing=() reference
  command -v musl-gcc >/dev/null || missing+=(musl-tools)
  command -v autoreconf >/dev/null || missing+=(autoconf automake libtool)
  if [ "${#missing[@]}" -gt 0 ] && ! { can_apt_install &&
       apt_install "musl-gcc builds CPython and its libraries with musl; libffi's source package needs autoreconf" \
         "${missing[@]}"; }; then
    MUSL_FAILURE="${missing[*]} missing and not installable"
    return 1
  fi
  if ! find_python "$REFERENCE_VERSION" reference ||
     ! MUSL_TOOLS="$("$reference" "$ROOT/packaging/tool_environment.py")"; then
    MUSL_FAILURE="the packaging tools (zig among them), which CPython $REFERENCE_VERSION installs, cannot be had"
    return 1
  fi
  built_cpython musl MUSL_PYTHON || {
    MUSL_FAILURE="$CPYTHON_FAILURE"
    return 1
  }
}

# musl_cmake_options: the build options for the musl interpreter.
musl_cmake_options() {
  local zig
  zig="$("$MUSL_TOOLS/python" -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')"
  echo "-DCMAKE_TOOLCHAIN_FILE=$MUSL_TOOLCHAIN" "-DLANGS_ZIG=$zig" "-DLANGS_PATCHELF=$MUSL_TOOLS/patchelf"
}

# musl_suites: the fast set and the example host, in build-musl-3.13/, and
# the musllinux wheel.
musl_suites() {
  local version
  version="$("$MUSL_PYTHON" -c 'import platform; print(platform.python_version())')"
  # shellcheck disable=SC2046
  PYTHON= CTEST_SELECT="-LE slow" run_suite \
    "CPython $version built with musl, the module by zig's clang, the fast set" "$ROOT/build-musl-3.13" \
    $(musl_cmake_options) -DPYTHON="$MUSL_PYTHON" -DLANGS_LINT=OFF -DLANGS_FAULT_INJECTION=OFF
  run_step "the example host on CPython $version built with musl" \
    "$MUSL_PYTHON" "$ROOT/examples/host.py" --module-dir "$ROOT/build-musl-3.13"
  # The musllinux wheel, installed and tried in a fresh environment: the
  # same steps as the aarch64 wheels', in seconds rather than minutes.
  local dist
  dist="$(mktemp -d)"
  run_step "the musllinux wheel (scripts/wheels --platform musllinux-x86_64)" \
    "$ROOT/scripts/wheels" --dist "$dist" --platform musllinux-x86_64
  rm -rf "$dist"
}
