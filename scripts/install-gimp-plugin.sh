#!/usr/bin/env bash
# Installs the GIMP plug-in for one user: into $GIMP2_DIRECTORY/plug-ins
# (GIMP 2.10's profile, ~/.config/GIMP/2.10 unless told), with a link
# beside it to the quvo-host it runs, both from the build in $QUVO_BUILD
# (the checkout's build/ unless told). Build first:
#   cmake --preset i386 && cmake --build --preset i386 --parallel 4
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUVO_BUILD:-$here/build}
profile=${GIMP2_DIRECTORY:-${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10}
plugin=$build/gimp/quvo-render-bars
host=$build/bin/quvo-host

for file in "$plugin" "$host"; do
  if [ ! -x "$file" ]; then
    echo "install-gimp-plugin: $file is not built (QUVO_BUILD is $build)" >&2
    exit 1
  fi
done

# A profile GIMP has never started in gets its folders from GIMP's first
# start, which makes none once the folder is there: let GIMP make it.
if [ ! -d "$profile" ]; then
  if command -v gimp > /dev/null; then
    GIMP2_DIRECTORY=$profile gimp -i -b '(gimp-quit 0)' > /dev/null 2>&1 || true
  fi
  mkdir -p "$profile"
fi

target=$profile/plug-ins/quvo-render-bars
mkdir -p "$target"
install -m 755 "$plugin" "$target/quvo-render-bars.new"
mv -f "$target/quvo-render-bars.new" "$target/quvo-render-bars"
ln -sfn "$(cd "$(dirname "$host")" && pwd)/quvo-host" "$target/quvo-host"
echo "install-gimp-plugin: installed $target/quvo-render-bars, running $host"
