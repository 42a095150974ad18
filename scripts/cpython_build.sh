# CPython interpreters built here from Debian's source packages, for what no
# package of this machine's serves, in flavours, one row each below. Each is
# built once, from the newest source of its version that the development
# suite's source lists will download (scripts/sid_apt.sh), and kept in
# ~/.cache/langs/cpython/FLAVOUR. Sourced after lib.sh, sid_root.sh and
# sid_apt.sh; `built_cpython FLAVOUR VAR` is what the scripts call.

CPYTHON_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/langs/cpython"

# FLAVOUR|SOURCE PACKAGE|C COMPILER|LIBRARIES BUILT WITH IT|CONFIGURE OPTIONS
#   musl: with musl's C library (musl-gcc), for musllinux wheels and the
#   suites on musl. The machine's zlib and libffi are built for glibc, so
#   both are built with musl too; shared, like the interpreters hosts embed.
#   ft: free-threaded (no GIL), shared like the interpreters hosts embed.
#   ft-tsan: free-threaded with ThreadSanitizer; the module built against it
#   has the sanitizer too (LANGS_SANITIZE=thread).
#   gil: the same source with the GIL and a static libpython, as the
#   interpreter's own default build is: a current 3.13 patch release beside
#   pyenv's older one.
# Rows without libraries of their own use the machine's.
CPYTHON_FLAVOURS=(
  "musl|python3.13|musl-gcc|zlib libffi|--enable-shared --with-ensurepip=no"
  "ft|python3.13|gcc||--disable-gil --enable-shared --with-ensurepip=no"
  "ft-tsan|python3.13|gcc||--disable-gil --with-thread-sanitizer --with-ensurepip=no"
  "gil|python3.13|gcc||--with-ensurepip=no"
)
# Why the last built_cpython failed.
CPYTHON_FAILURE=""

# _cpython_row FLAVOUR: sets row_package, row_cc, row_libraries, row_options.
_cpython_row() {
  local row
  for row in "${CPYTHON_FLAVOURS[@]}"; do
    [ "${row%%|*}" = "$1" ] || continue
    IFS='|' read -r _ row_package row_cc row_libraries row_options <<<"$row"
    return 0
  done
  echo "no CPython flavour '$1' in scripts/cpython_build.sh" >&2
  exit 1
}

# sid_source PACKAGE DIR: downloads into DIR the newest source of PACKAGE that
# apt will download whole (the archive may list versions it no longer
# serves), and unpacks its upstream tarball there without Debian's changes
# (sid_unpacked DIR names its folder). Fails, quietly, when none downloads.
sid_source() {
  local package="$1" dir="$2" version
  for version in $(sid_apt apt-cache showsrc "$package" 2>/dev/null | awk '$1 == "Version:" { print $2 }' | sort -rV); do
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && sid_apt apt-get source --download-only "$package=$version" >/dev/null 2>&1); then
      tar -xf "$(find "$dir" -maxdepth 1 -name '*.orig.tar.*' ! -name '*.asc')" -C "$dir"
      return 0
    fi
  done
  return 1
}

sid_unpacked() {
  find "$1" -mindepth 1 -maxdepth 1 -type d
}

# _cpython_sources FLAVOUR WORK: downloads the flavour's sources into WORK,
# each package in a folder of its name; fails, saying why in
# CPYTHON_FAILURE, when one cannot be had.
_cpython_sources() {
  local package
  rm -rf "$2" && mkdir -p "$2"
  for package in $row_libraries "$row_package"; do
    sid_source "$package" "$2/$package" || {
      CPYTHON_FAILURE="no source of $package could be downloaded"
      return 1
    }
  done
}

# _cpython_build FLAVOUR PREFIX LOG WORK: builds into PREFIX from the sources
# in WORK; its output goes to LOG.
_cpython_build() {
  local flavour="$1" prefix="$2" log="$3" work="$4" cc="$2/toolchain/cc" library source
  mkdir -p "$work/deps" "$prefix/toolchain"
  # configure asks the compiler for a multiarch name, which musl-gcc answers
  # with glibc's, and then refuses the platform it finds itself. The
  # interpreter keeps it as its compiler, for what builds against it.
  cat >"$cc" <<EOF
#!/bin/sh
for argument; do [ "\$argument" != --print-multiarch ] || exit 1; done
exec $row_cc "\$@"
EOF
  chmod +x "$cc"
  for library in $row_libraries; do
    source="$(sid_unpacked "$work/$library")"
    case "$library" in
      zlib) (cd "$source" && CC="$cc" CFLAGS="-O2 -fPIC" ./configure --static --prefix="$work/deps" &&
             make -j "$JOBS" && make install) ;;
      # Its source package has no configure script. The static trampolines
      # need a file that musl's loader does not map.
      libffi) (cd "$source" && { [ -x configure ] || autoreconf -fi; } && ./configure CC="$cc" CFLAGS="-O2 -fPIC" --prefix="$work/deps" \
                 --disable-shared --enable-static --disable-exec-static-tramp --disable-docs &&
               make -j "$JOBS" && make install) ;;
    esac >>"$log" 2>&1 || {
      CPYTHON_FAILURE="$library did not build, see $log"
      return 1
    }
  done
  source="$(sid_unpacked "$work/$row_package")"
  # With libraries of its own, only those: the machine's are for its own C
  # library.
  local settings=(LDFLAGS="-Wl,-rpath,$prefix/lib")
  [ -z "$row_libraries" ] || settings=(PKG_CONFIG_LIBDIR="$work/deps/lib/pkgconfig"
    CPPFLAGS="-I$work/deps/include" LDFLAGS="-L$work/deps/lib -Wl,-rpath,$prefix/lib")
  # shellcheck disable=SC2086
  (cd "$source" && ./configure CC="$cc" "${settings[@]}" --prefix="$prefix" $row_options &&
   make -j "$JOBS" && make install) >>"$log" 2>&1 || {
    CPYTHON_FAILURE="$row_package did not build as $flavour, see $log"
    return 1
  }
  # The interpreter's own suppressions of ThreadSanitizer's reports, which a
  # sanitized run needs (TSAN_OPTIONS=suppressions=...).
  [[ " $row_options " != *" --with-thread-sanitizer "* ]] || cp -r "$source/Tools/tsan" "$prefix/tsan"
  rm -rf "$work"
}

# built_cpython FLAVOUR VAR: sets VAR to the flavour's interpreter (VAR names
# none of the function's locals, which would hide it), building it first
# when it is not in the cache (printing the time it took); fails,
# with the reason in CPYTHON_FAILURE, when it cannot be had. It is built in
# place, as the interpreter's paths name its prefix; a stamp written last
# marks a finished one.
built_cpython() {
  local flavour="$1" prefix="$CPYTHON_CACHE/$1" log="$CPYTHON_CACHE/$1.log" work="$CPYTHON_CACHE/$1.work"
  local started="$SECONDS" interpreter
  local row_package row_cc row_libraries row_options
  _cpython_row "$flavour"
  interpreter="$prefix/bin/$row_package"
  # A free-threaded build names its interpreter with a t.
  [[ " $row_options " != *" --disable-gil "* ]] || interpreter+=t
  if [ ! -e "$prefix/langs-built" ]; then
    if [ "${LANGS_NO_INSTALL:-}" = 1 ]; then
      CPYTHON_FAILURE="it is not built yet, and nothing is built with LANGS_NO_INSTALL=1"
      return 1
    fi
    if ! command -v "$row_cc" >/dev/null; then
      CPYTHON_FAILURE="$row_cc is not installed"
      return 1
    fi
    if ! sid_apt_ready; then
      CPYTHON_FAILURE="$SID_APT_FAILURE"
      return 1
    fi
    mkdir -p "$CPYTHON_CACHE"
    _cpython_sources "$flavour" "$work" || {
      rm -rf "$work"
      return 1
    }
    echo
    echo "== building ${row_package#python} ($flavour) from Debian's source into $prefix"
    rm -rf "$prefix" && : >"$log"
    _cpython_build "$flavour" "$prefix" "$log" "$work" || return 1
    "$interpreter" --version >"$prefix/langs-built" 2>>"$log" || {
      rm -f "$prefix/langs-built"
      CPYTHON_FAILURE="the $flavour interpreter built does not run, see $log"
      return 1
    }
    echo "built in $((SECONDS - started)) s"
  fi
  printf -v "$2" '%s' "$interpreter"
}
