#!/usr/bin/env bash
# Checks a built quvo-host .deb on this machine: lintian finds no error in
# it, apt installs it with what it depends on, the installed program tells
# its version and applies the effect (from another folder, finding its
# libraries and its plug-in where the package put them), and purging it
# leaves none of the paths it installed.
# Usage: scripts/check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scripts=$(cd "$(dirname "$0")" && pwd)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# Errors fail; warnings and the rest are told (docs/house.md says which
# remain and why).
lintian --fail-on error --info "$deb"

if dpkg-query -W -f='${Status}' quvo-host 2>/dev/null | grep -q "install ok installed"; then
  echo "check-package: quvo-host is installed already; not touching it" >&2
  exit 1
fi

work=$(mktemp -d)
cleanup() {
  $SUDO apt-get purge -y -q quvo-host >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

$SUDO apt-get install -y -q --no-install-recommends "$deb"
dpkg -L quvo-host >"$work/paths"

# The installed program, not one of a build tree, with no plug-in folder
# named: it finds its own.
cd "$work"
[ "$(command -v quvo-host)" = /usr/bin/quvo-host ]
env -u QUVO_PLUGIN_PATH /usr/bin/quvo-host --version
env -u QUVO_PLUGIN_PATH /usr/bin/quvo-host list | grep -q $'\t/usr/lib/quvo/plugins/quvorbar.so$'
env -u QUVO_PLUGIN_PATH /usr/bin/quvo-host apply --red 99 --green 60 --blue 10 --spacing 30 -o bars.png
[ -s bars.png ]
# Without /proc too, where a mount namespace without it can be made (as
# root): the loader then finds the program's library by its absolute run
# path entry.
without_proc="$scripts/../tests/host/without_proc.sh"
if sh "$without_proc" true 2>/dev/null; then
  sh "$without_proc" /usr/bin/quvo-host list | grep -q $'\t/usr/lib/quvo/plugins/quvorbar.so$'
fi
if command -v man >/dev/null; then man -w quvo-host >/dev/null; fi
# bash-completion finds the completion by the command's name.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  bash -c 'source /usr/share/bash-completion/bash_completion &&
           __load_completion quvo-host && complete -p quvo-host' | grep -q _quvo_host
fi

$SUDO apt-get purge -y -q quvo-host
if dpkg-query -W -f='${Status}' quvo-host 2>/dev/null | grep -q installed; then
  echo "check-package: quvo-host is still installed after the purge" >&2
  exit 1
fi
# Every path the package listed is gone, but for folders other packages
# own too (/usr, /usr/share/icons/hicolor/...).
left=0
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
    continue
  fi
  echo "check-package: left after the purge: $path" >&2
  left=1
done <"$work/paths"
[ "$left" -eq 0 ]
echo "check-package: $(basename "$deb") installed, ran and was purged cleanly"
