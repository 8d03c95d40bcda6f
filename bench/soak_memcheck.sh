#!/usr/bin/env bash
# The soak, shortened, under valgrind's memcheck: any error, and any block
# definitely, indirectly or possibly lost, fails it. Blocks kept reachable
# to the end (a module's settings record lives as long as the module) are
# not counted. Pixel bytes are not compared: valgrind computes the x87
# extended format with a 64-bit double's precision.
#   soak_memcheck.sh SOAK [RUNS]
set -euo pipefail
soak="$1"
runs="${2:-60}"
if ! command -v valgrind >/dev/null; then
  echo "skipped: valgrind is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
# grep reads the whole listing: with -q it would stop at the first match,
# and nm's broken pipe would fail the test under pipefail.
if nm "$soak" 2>/dev/null | grep __asan_init >/dev/null; then
  echo "skipped: $soak is built with AddressSanitizer, which valgrind cannot run"
  exit 77
fi
exec valgrind --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible \
  "$soak" --runs "$runs" --no-bytes
