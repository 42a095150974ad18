"""Stand-ins for Debian's package tools, for children that run the
project's scripts as root: each call is a line of the log, nothing is
installed, every package is missing, and a simulated install brings in the
packages named and upgrades libc6. The first `apt-get update` finds the
lists locked when the file "locked" is in the folder. debootstrap fails at
once."""
import os

from .folders import write_files

__all__ = ["fake_apt", "fake_apt_calls"]

_FAKE_APT = {
    "apt-get": """#!/bin/sh
echo "apt-get $*" >>"$FAKE_APT/log"
case " $* " in
  *" update "*)
    if [ -e "$FAKE_APT/locked" ]; then
      rm "$FAKE_APT/locked"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
      exit 100
    fi ;;
  *" -s "*)
    for package; do
      case "$package" in
        -*|install) ;;
        *) echo "Inst $package (1.0 Debian:12/stable [amd64])" ;;
      esac
    done
    echo "Inst libc6 [2.36-9] (2.36-9+deb12u4 Debian:12/stable [amd64])" ;;
esac
""",
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "debootstrap": "#!/bin/sh\necho \"debootstrap $*\" >>\"$FAKE_APT/log\"\nexit 1\n",
}


def fake_apt(folder):
    """Writes the stand-ins into `folder`; returns the environment settings
    that put them first on PATH."""
    write_files(folder, _FAKE_APT)
    for name in _FAKE_APT:
        os.chmod(os.path.join(folder, name), 0o755)
    open(os.path.join(folder, "log"), "w").close()
    return {"FAKE_APT": folder, "PATH": folder + os.pathsep + os.environ.get("PATH", "")}


def fake_apt_calls(folder):
    """The calls the stand-ins in `folder` logged, one line each."""
    with open(os.path.join(folder, "log"), encoding="utf-8") as f:
        return f.read().splitlines()
