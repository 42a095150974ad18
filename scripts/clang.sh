# The module built by clang with LLVM's C++ library, libc++ (Debian's clang
# and libc++-dev), beside g++ with libstdc++: libc++ is the library of zig's
# musl builds and of macOS, and its headers include less of each other, so a
# missing #include shows here first. Sourced after lib.sh.

CLANG_CMAKE_OPTIONS=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++)
# Why prepare_clang failed.
CLANG_FAILURE=""

# prepare_clang: installs what the clang leg needs, before the suites.
prepare_clang() {
  local missing=()
  command -v clang++ >/dev/null || missing+=(clang)
  [ -e /usr/lib/llvm-"$(clang++ -dumpversion 2>/dev/null | cut -d. -f1)"/include/c++/v1/utility ] ||
    missing+=(libc++-dev libc++abi-dev)
  if [ "${#missing[@]}" -gt 0 ] && ! { can_apt_install &&
       apt_install "the build with clang and libc++ checks the sources against LLVM's C++ library" \
         clang libc++-dev libc++abi-dev; }; then
    CLANG_FAILURE="${missing[*]} missing and not installable"
    return 1
  fi
}

# clang_suites: the fast set of the reference build (the slow set adds the
# packaging suites, whose pip builds with the default compiler).
clang_suites() {
  PYTHON= CTEST_SELECT="-LE slow" run_suite "CPython $REFERENCE_VERSION built by clang with libc++, the fast set" \
    "$ROOT/build-libc++" "${CLANG_CMAKE_OPTIONS[@]}" -DLANGS_LINT=OFF -DLANGS_FAULT_INJECTION=OFF
}
