#!/usr/bin/env bash
# Draws docs/editor.png: quvo-host gui on the built-in sample under a virtual
# X server, the effect chosen from the Effects menu, two sliders dragged and
# ~Preview pressed with the mouse, as a person would, then the screen read.
# Needs a built tree (scripts/bars.sh or the README's build steps).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for p in xvfb x11-apps xdotool netpbm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

out="${1:-docs/editor.png}"
display=":$((100 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
host=""
trap 'kill $host $xvfb 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

build/bin/quvo-host gui &
host=$!
for _ in $(seq 50); do xdotool search --name quvo-host >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
# The screen's window fills the virtual screen; points are the desktop's.
xdotool mousemove 106 10 click 1; sleep 0.3          # Effects
xdotool mousemove 150 32 click 1; sleep 0.8          # Quvo Render Bars...
xdotool mousemove 262 564 mousedown 1 mousemove 300 564 mousemove 318 564 mouseup 1; sleep 0.3  # Green
xdotool mousemove 256 652 mousedown 1 mousemove 270 652 mousemove 280 652 mouseup 1; sleep 0.3  # Spacing
xdotool mousemove 362 742 click 1; sleep 0.8         # ~Preview
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
echo "wrote $out"
