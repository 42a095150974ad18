# The development suite's (sid's) package lists in an apt configuration of
# the project's own, beside the machine's and never touching its sources:
# binary packages for amd64 and arm64 (the emulator, the arm64 root's
# interpreters) and source packages (the interpreters built here). The lists
# are kept under ~/.cache/langs/ and fetched again when a day old. Signatures
# are checked with Debian's archive keyring; only the Release file's validity
# date is not, as a suite whose Release is past it still serves the same
# signed files. Sourced after lib.sh and sid_root.sh (for debian_mirror).

SID_APT="${XDG_CACHE_HOME:-$HOME/.cache}/langs/apt-sid"
SID_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
# Why the last sid_apt_ready failed.
SID_APT_FAILURE=""

# sid_apt COMMAND [ARGS...]: runs apt-get or apt-cache with that configuration.
# Its folders are root's, under a home that apt's own download user cannot
# enter, so apt downloads as root, as it would after a warning.
sid_apt() {
  local command="$1"
  shift
  "$command" -o Dir::Etc::SourceList="$SID_APT/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$SID_APT/lists" -o Dir::State::status="$SID_APT/status" \
    -o Dir::Cache="$SID_APT/cache" -o APT::Sandbox::User=root -qq "$@"
}

# sid_apt_ready: the lists are there and at most a day old; fails, with the
# reason in SID_APT_FAILURE, when they cannot be had. One run at a time
# updates them.
sid_apt_ready() {
  local mirror
  if [ ! -r "$SID_KEYRING" ] || ! command -v apt-get >/dev/null; then
    SID_APT_FAILURE="apt-get and Debian's archive keyring ($SID_KEYRING) are needed"
    return 1
  fi
  mkdir -p "$SID_APT/lists/partial" "$SID_APT/cache/archives/partial"
  [ -e "$SID_APT/status" ] || : >"$SID_APT/status"
  if [ -n "$(find "$SID_APT/lists" -maxdepth 1 -name '*_Sources*' -mtime -1 2>/dev/null)" ]; then
    return 0
  fi
  if [ "${LANGS_NO_INSTALL:-}" = 1 ]; then
    SID_APT_FAILURE="nothing is downloaded from Debian's packages with LANGS_NO_INSTALL=1"
    return 1
  fi
  if ! mirror="$(debian_mirror)"; then
    SID_APT_FAILURE="no Debian mirror in this machine's apt sources"
    return 1
  fi
  cat >"$SID_APT/sources.list" <<EOF
deb [arch=amd64,arm64 signed-by=$SID_KEYRING check-valid-until=no] $mirror sid main
deb-src [signed-by=$SID_KEYRING check-valid-until=no] $mirror sid main
EOF
  if ! (flock 8 && sid_apt apt-get update) 8>"$SID_APT/update.lock" >"$SID_APT/update.log" 2>&1; then
    SID_APT_FAILURE="the development suite's lists could not be fetched from $mirror, see $SID_APT/update.log"
    return 1
  fi
}
