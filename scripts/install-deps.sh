#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the tools around
# them need on a Debian 12 machine. Safe to run again: it only installs what is
# missing, and updates the package lists at most once per run.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  g++-multilib
  cmake
  make
  pkg-config
  file
  libgtest-dev:i386
  libgmock-dev:i386
  libbenchmark-dev:i386
  libpng-dev:i386
  libjpeg62-turbo-dev:i386
  libtiff-dev:i386
  libwebp-dev:i386
  libgif-dev:i386
  libexiv2-dev:i386
  liblcms2-dev:i386
  libfreetype-dev:i386
  libfontconfig-dev:i386
  libsdl2-dev:i386
  libzstd-dev:i386
  libacl1-dev:i386
  fonts-dejavu-core
  fonts-droid-fallback
  valgrind
  libc6-dbg:i386
  clang
  lib32stdc++-12-dev
  libclang-rt-14-dev
  xvfb
  x11-xserver-utils
  libimage-exiftool-perl
  liblcms2-utils
  libgs-common
  pngcheck
  acl
  attr
  imagemagick
  libvips-tools
  desktop-file-utils
  appstream
  scdoc
  bash-completion
  dpkg-dev
  lintian
  # The GIMP plug-in (gimp/) is built for the machine itself, x86-64, beside
  # the i386 tree; its tests run GIMP headless, and its window under Xvfb
  # driven by xdotool.
  gimp
  libgimp2.0-dev
  xdotool
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
