#!/usr/bin/env bash
# The GIMP plug-in's preview at 24 megapixels, at the lower-left and at the
# top-right corner, beside GIMP's Checkerboard on the same layer
# (preview_bench.scm says how), in GIMP headless on a profile of its own.
#   bash bench/gimp/preview_bench.sh [WIDTH HEIGHT]     6000 4000 unless told
# QUVO_BUILD names the build (the checkout's build/ unless told).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
width=${1:-6000} height=${2:-4000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIMP2_DIRECTORY=$work/profile HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
unset DISPLAY
QUVO_BUILD=${QUVO_BUILD:-$here/../../build} bash "$here/../../scripts/install-gimp-plugin.sh" > /dev/null
cp "$here/preview_bench.scm" "$GIMP2_DIRECTORY/scripts/"
echo "${width} x ${height} pixels, the preview 400 x 300:"
gimp -i -b "(quvo-preview-bench $width $height 400 300)" -b '(gimp-quit 0)' 2>&1 |
  sed -n 's/^script-fu-Warning: /  /p'
