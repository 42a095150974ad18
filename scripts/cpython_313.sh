# The legs on the CPython 3.13 interpreters built here from the newest 3.13
# source (scripts/cpython_build.sh): free-threaded, free-threaded with
# ThreadSanitizer, and with the GIL, each the whole suite. Sourced after
# lib.sh, sid_root.sh, sid_apt.sh and cpython_build.sh.

# The flavours, each with the leg's title; prepare_cpython_313 sets
# CPYTHON_313[FLAVOUR] to its interpreter, or CPYTHON_313_FAILURE[FLAVOUR]
# to why it cannot be had.
CPYTHON_313_FLAVOURS=(ft ft-tsan gil)
declare -A CPYTHON_313=() CPYTHON_313_FAILURE=()

# prepare_cpython_313: builds the interpreters that are not in the cache yet,
# before the suites.
prepare_cpython_313() {
  local flavour built
  for flavour in "${CPYTHON_313_FLAVOURS[@]}"; do
    if built_cpython "$flavour" built; then
      CPYTHON_313[$flavour]="$built"
    else
      CPYTHON_313_FAILURE[$flavour]="$CPYTHON_FAILURE"
    fi
  done
}

# cpython_313_leg FLAVOUR TITLE LEG: runs LEG with the flavour's interpreter
# and its version, or records TITLE as skipped, saying why in one line.
cpython_313_leg() {
  local python="${CPYTHON_313[$1]:-}" version
  if [ -z "$python" ]; then
    printf '\n== %s: %s, skipped\n' "$2" "${CPYTHON_313_FAILURE[$1]:-not prepared}"
    record_run "$2" "skipped: ${CPYTHON_313_FAILURE[$1]:-not prepared}"
    return 0
  fi
  version="$("$python" -c 'import platform; print(platform.python_version())')"
  "$3" "$python" "$version"
}

# Without the GIL: PYTHON_GIL=0 reaches every interpreter the suites start,
# as they start sys.executable with the environment they inherit, where
# -X gil=0 would reach the first one only; the example host then runs with
# -X gil=0, and once with the GIL left to the interpreter, where a module
# that re-enables it warns, which -W error makes a failure.
free_threaded_leg() {
  PYTHON_GIL=0 PYTHON='' run_suite "CPython $2 free-threaded, without the GIL (PYTHON_GIL=0), built here" \
    "$ROOT/build-ft-3.13" -DPYTHON="$1" -DLANGS_LINT=OFF -DLANGS_FAULT_INJECTION=OFF
  run_step "the example host on CPython $2 free-threaded, with -X gil=0" \
    "$1" -X gil=0 "$ROOT/examples/host.py" --module-dir "$ROOT/build-ft-3.13"
  run_step "the example host on CPython $2 free-threaded, the GIL kept off by the import (-W error::RuntimeWarning)" \
    env -u PYTHON_GIL "$1" -W error::RuntimeWarning "$ROOT/examples/host.py" \
    --module-dir "$ROOT/build-ft-3.13"
}

# Under ThreadSanitizer, the GIL off: any report fails the run, as the
# AddressSanitizer legs' do (tests/CMakeLists.txt), the interpreter's own
# races left to its own suppressions. Each suite once, and the largest
# tables of walk cases sampled (LANGS_SAMPLE, tests/python/support/build.py),
# as every fresh interpreter costs several times what it costs elsewhere.
thread_sanitizer_leg() {
  local suppressions
  suppressions="$(dirname "$(dirname "$1")")/tsan/suppressions_free_threading.txt"
  PYTHON_GIL=0 LANGS_SAMPLE=3 PYTHON='' run_suite \
    "CPython $2 free-threaded, without the GIL, under ThreadSanitizer, built here" "$ROOT/build-ft-tsan-3.13" \
    -DPYTHON="$1" -DLANGS_SANITIZE=thread -DLANGS_TSAN_SUPPRESSIONS="$suppressions" \
    -DLANGS_TESTS=ON -DLANGS_LINT=OFF -DLANGS_FAULT_INJECTION=OFF -DLANGS_GENERIC_RUNS=OFF
}

# With the GIL and a static libpython, as the interpreter builds by default:
# the current patch release beside the older one of the 3.13 leg, whose
# generic twins cover 3.13's generic path.
gil_leg() {
  PYTHON='' run_suite "CPython $2 built here, static libpython" "$ROOT/build-gil-3.13" \
    -DPYTHON="$1" -DLANGS_LINT=OFF -DLANGS_FAULT_INJECTION=OFF -DLANGS_GENERIC_RUNS=OFF
}

# cpython_313_suites: the three legs.
cpython_313_suites() {
  cpython_313_leg ft "CPython 3.13t without the GIL" free_threaded_leg
  cpython_313_leg ft-tsan "CPython 3.13t under ThreadSanitizer" thread_sanitizer_leg
  cpython_313_leg gil "CPython 3.13 built here with the GIL" gil_leg
}
