#!/usr/bin/env bash
# Builds the Debian package quvo-host_VERSION_i386.deb into OUTDIR (default:
# the current folder): a build of its own in QUVO_BUILD (default
# build-package) for the prefix /usr, with the program's libraries in
# /usr/lib/i386-linux-gnu/quvo-host, stripped by CPack, whose dependencies
# dpkg-shlibdeps finds. Prints the package's path.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
build=${QUVO_BUILD:-$source_dir/build-package}

cmake -S "$source_dir" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/i386.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUVO_INSTALL_LIBDIR=lib/i386-linux-gnu/quvo-host \
  -DBUILD_TESTING=OFF -DQUVO_BUILD_BENCHMARKS=OFF \
  -DQUVO_GIMP_PLUGIN=OFF >/dev/null  # the GIMP plug-in is x86-64, not for an i386 package
cmake --build "$build" --parallel "${QUVO_JOBS:-$(nproc)}" >/dev/null
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)
deb=$(ls -t "$build/cpack"/quvo-host_*_i386.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
cp "$deb" "$out/"
echo "$out/$(basename "$deb")"
