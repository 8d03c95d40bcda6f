#!/usr/bin/env bash
# Draws docs/editor.png: quvo-host gui on the built-in sample under a virtual
# X server, the effect chosen from the Effects menu, two sliders dragged and
# ~Preview pressed with the mouse, as a person would, then the screen read.
# With --compare it draws docs/editor-compare.png instead: the same, then
# ~Apply, View > Compare with Original and the divider dragged left; with
# --fade docs/editor-fade.png: ~Apply, then Edit > Fade by its keys
# (Ctrl+Alt+F), the opacity lowered and Overlay chosen.
# Needs a built tree (scripts/bars.sh or the README's build steps).
#   bash scripts/editor-shot.sh [--compare | --fade] [OUT.png]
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

compare=""
fade=""
if [ "${1:-}" = "--compare" ]; then compare=1; shift; fi
if [ "${1:-}" = "--fade" ]; then fade=1; shift; fi
out="${1:-docs/editor${compare:+-compare}${fade:+-fade}.png}"
work="$(mktemp -d)"
xvfb=""
host=""
# The program is ended at once: after ~Apply it would ask to save first.
trap 'kill -KILL $host 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

# The server picks a free display and writes its number once it is ready.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec {displayfd}>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start within 5 s" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

screen() { xwd -root -silent | md5sum; }
# Waits until the screen differs from $1 and has stopped changing: the
# program has answered the last input and drawn it.
settled() {
  local before="$1" last="" now
  for _ in $(seq 200); do
    now="$(screen)"
    if [ "$now" != "$before" ] && [ "$now" = "$last" ]; then return 0; fi
    last="$now"
    sleep 0.05
  done
  echo "the screen did not change after the last input" >&2
  exit 1
}
# Runs one xdotool input and waits for what it shows.
act() {
  local before
  before="$(screen)"
  xdotool "$@"
  settled "$before"
}

blank="$(screen)"
build/bin/quvo-host gui &
host=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --name quvo-host 2>/dev/null | head -n 1)" && [ -n "$window" ] && break
  kill -0 "$host" 2>/dev/null || { echo "quvo-host gui ended early" >&2; exit 1; }
  sleep 0.05
done
[ -n "$window" ] || { echo "no quvo-host window within 5 s" >&2; exit 1; }
settled "$blank"
# The screen's window fills the virtual screen; points are the desktop's.
act mousemove 150 10 click 1                                                     # Effects
act mousemove 190 32 click 1                                                     # Quvo Render Bars...
act mousemove 262 564 mousedown 1 mousemove 300 564 mousemove 318 564 mouseup 1  # Green
act mousemove 256 652 mousedown 1 mousemove 270 652 mousemove 280 652 mouseup 1  # Spacing
act mousemove 362 742 click 1                                                    # ~Preview
if [ -n "$compare" ]; then
  act mousemove 180 742 click 1                                                  # ~Apply
  act mousemove 100 10 click 1                                                   # View
  act mousemove 160 128 click 1                                                  # Compare with Original
  act mousemove 512 380 mousedown 1 mousemove 470 380 mousemove 430 380 mouseup 1  # the divider
fi
if [ -n "$fade" ]; then
  act mousemove 180 742 click 1                                                  # ~Apply
  act key ctrl+alt+f                                                             # Edit > Fade
  act key --repeat 45 Left                                                       # Opacity 55 %
  act key alt+m                                                                  # ~Mode
  act type o                                                                     # Overlay
fi
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
echo "wrote $out"
