#!/usr/bin/env bash
# Builds the project and redraws docs/dialog.png: the settings dialog as it
# opens, with its preview, drawn by the headless window system.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset i386 >/dev/null
cmake --build build -j"$(nproc)" --target dialog_shot quvorbar
mkdir -p docs
build/bin/dialog_shot docs/dialog.png
echo "wrote docs/dialog.png"
