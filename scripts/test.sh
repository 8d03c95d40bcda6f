#!/usr/bin/env bash
# Installs what is missing, configures and builds everything for 32-bit x86,
# and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset i386
cmake --build --preset i386 --parallel "$(nproc)"
ctest --preset i386 --parallel "$(nproc)"

# The same suite built with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer, in build-asan: any report fails it.
cmake --preset i386-asan
cmake --build --preset i386-asan --parallel "$(nproc)"
ctest --preset i386-asan --parallel "$(nproc)"

bash scripts/fuzz.sh
