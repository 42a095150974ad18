# A root folder of Debian's development suite (sid), for the CPython versions
# that this machine may lack and sid ships (those of cpython-versions.txt
# found at "sid"), with the build tools to match. debootstrap makes it from the Debian mirror that this
# machine's apt sources name; it is kept outside the clone and made anew when
# it is a week old. Sourced by scripts/test after lib.sh.

SID_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/langs/sid-root"
SID_VERSIONS="$(supported_versions sid | tr '\n' ' ')"
SID_VERSIONS="${SID_VERSIONS% }"
SID_PACKAGES="$(supported_versions sid | awk '
  { dev = dev "python" $1 "-dev,"; venv = venv "python" $1 "-venv," }
  END { printf "%s%sg++,cmake,make,libgtest-dev", dev, venv }')"
# Written into a finished root, holding SID_PACKAGES: a root without it, or
# made with another list, is not used.
SID_STAMP=etc/langs-sid-root
# Why the last make_sid_root failed.
SID_FAILURE=""

# The first mirror in this machine's apt sources that serves its Debian
# release itself (not only the release's security updates), on stdout.
debian_mirror() {
  local codename
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || return 1
  {
    # One-line entries: deb [options] URI suite components...
    sed -E 's/\[[^]]*\]//' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v suite="$codename" '$1 == "deb" && $3 == suite { print $2 }' || true
    # deb822 stanzas, separated by blank lines.
    awk -v suite="$codename" '
      BEGIN { RS = ""; FS = "\n" }
      {
        types = uris = suites = ""; enabled = "yes"
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/ || index($i, ":") == 0) continue
          key = tolower(substr($i, 1, index($i, ":") - 1))
          value = " " substr($i, index($i, ":") + 1) " "
          if (key == "types") types = value
          else if (key == "uris") uris = value
          else if (key == "suites") suites = value
          else if (key == "enabled") enabled = value
        }
        if (enabled !~ / no / && types ~ /[ \t]deb[ \t]/ && index(suites, " " suite " ")) {
          split(uris, found, " ")
          print found[1]
        }
      }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true
  } | awk 'NR == 1 { print; found = 1 } END { exit !found }'
}

# Makes the root in a folder beside SID_ROOT and renames it into place, so
# that a root cut short is never used. Sets SID_FAILURE and fails when it
# cannot.
make_sid_root() {
  local partial="$SID_ROOT.partial" log="$SID_ROOT.log" mirror started="$SECONDS"
  mkdir -p "$(dirname "$SID_ROOT")"
  if ! command -v debootstrap >/dev/null &&
     ! apt_install "it makes the Debian sid root folder for CPython ${SID_VERSIONS// / and }" debootstrap; then
    SID_FAILURE="debootstrap is missing and could not be installed"
    return 1
  fi
  if ! mirror="$(debian_mirror)"; then
    SID_FAILURE="no Debian mirror in this machine's apt sources"
    return 1
  fi
  echo
  echo "== making the Debian sid root folder $SID_ROOT from $mirror (a download of about 770 MB, for CPython ${SID_VERSIONS// / and })"
  rm -rf --one-file-system "$partial"
  # In a mount namespace of its own, whatever debootstrap mounts inside the
  # new root is gone when it ends, however it ends; the time limit keeps a
  # mirror that stops answering from holding up the run.
  if ! timeout 600 unshare --mount --propagation private \
      debootstrap --variant=minbase --include="$SID_PACKAGES" sid "$partial" "$mirror" \
      >"$log" 2>&1; then
    rm -rf --one-file-system "$partial"
    SID_FAILURE="debootstrap from $mirror failed, see $log"
    return 1
  fi
  rm -f "$partial"/var/cache/apt/archives/*.deb
  echo "$SID_PACKAGES" >"$partial/$SID_STAMP"
  rm -rf --one-file-system "$SID_ROOT"
  mv "$partial" "$SID_ROOT"
  echo "made in $((SECONDS - started)) s"
}

# sid_root_ready VERSION...: whether there is a root to run in, made anew
# when the one there is a week old or missing. A root that cannot be
# refreshed is used as it is, and so is one of any age with
# LANGS_NO_INSTALL=1, which makes none; with none, prints one line naming
# the VERSIONs as skipped and fails.
sid_root_ready() {
  local stamp="$SID_ROOT/$SID_STAMP" current=""
  [ "$(cat "$stamp" 2>/dev/null)" = "$SID_PACKAGES" ] && current=yes
  if [ "$(id -u)" != 0 ]; then
    SID_FAILURE="making and entering one needs root"
  elif [ "${LANGS_NO_INSTALL:-}" = 1 ]; then
    [ -z "$current" ] || return 0
    SID_FAILURE="none is made with LANGS_NO_INSTALL=1"
  elif [ -n "$current" ] && [ -n "$(find "$stamp" -mtime -7)" ]; then
    return 0
  elif make_sid_root; then
    return 0
  elif [ -n "$current" ]; then
    echo "== the Debian sid root folder was not refreshed ($SID_FAILURE); using the one of $(date -r "$stamp" +%F)"
    return 0
  fi
  echo
  local versions="$*"
  echo "== CPython ${versions// / and }: not found, and no Debian sid root folder to run them in ($SID_FAILURE), skipped"
  return 1
}

# in_sid_root COMMAND [ARGS...]: runs COMMAND inside the root, in the clone,
# which is mounted there at its own path so that the paths in build folders
# mean the same inside and out; /proc and the certificates are mounted too.
# The mounts belong to a mount namespace that ends with the command, so none
# outlives it.
# What reaching the package index takes here, handed to the commands inside:
# the machine's proxy and certificate settings. The certificate folder itself
# is mounted, since an authority the machine trusts may be one of its own.
SID_PASSED_ENVIRONMENT=(http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY
                        PIP_CERT SSL_CERT_FILE SSL_CERT_DIR REQUESTS_CA_BUNDLE CURL_CA_BUNDLE)
# Also handed in: scripts/test's record of its builds (in the clone, so the
# same path inside), whether installing is off and the suites' sampling.
SID_PASSED_ENVIRONMENT+=(LANGS_RUNS LANGS_NO_INSTALL LANGS_SAMPLE)

in_sid_root() {
  local passed=() name
  for name in "${SID_PASSED_ENVIRONMENT[@]}"; do
    [ -z "${!name:-}" ] || passed+=("$name=${!name}")
  done
  mkdir -p "$SID_ROOT$ROOT" "$SID_ROOT/etc/ssl/certs"
  unshare --mount --propagation private /bin/sh -ec '
    root="$1" tree="$2"
    shift 2
    mount --bind "$tree" "$root$tree"
    mount -t proc proc "$root/proc"
    [ ! -d /etc/ssl/certs ] || mount --bind /etc/ssl/certs "$root/etc/ssl/certs"
    exec chroot "$root" /usr/bin/env -i -C "$tree" PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$@"
  ' in_sid_root "$SID_ROOT" "$ROOT" "${passed[@]}" "$@"
}
