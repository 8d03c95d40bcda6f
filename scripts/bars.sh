#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs what is missing, configures and
# builds quvo-host with its window system and the module for 32-bit x86, and
# writes bars.png: the effect on quvo-host's built-in sample picture.
# Options are passed on to `quvo-host apply` (say, --spacing 30).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset i386
cmake --build --preset i386 --parallel "$(nproc)" --target quvo-host
build/bin/quvo-host apply -o bars.png "$@"
echo "wrote $(pwd)/bars.png"
