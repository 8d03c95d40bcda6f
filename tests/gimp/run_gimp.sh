#!/usr/bin/env bash
# GIMP on a profile of its own, made fresh in OUT, with the plug-in
# installed as a user installs it and batch.scm among its scripts.
#   run_gimp.sh profile OUT BUILD SOURCE   the profile alone
#   run_gimp.sh batch OUT BUILD SOURCE     then batch.scm's cases, headless, into OUT/cases,
#                                          and what GIMP said into OUT/*.log
set -euo pipefail
mode=$1 out=$2 build=$3 source=$4

rm -rf "$out"
mkdir -p "$out/cases" "$out/home"
# Nothing of the person's own: profile, caches and settings all in OUT, no
# quvo-host named.
export GIMP2_DIRECTORY=$out/profile HOME=$out/home XDG_CACHE_HOME=$out/cache XDG_CONFIG_HOME=$out/config
unset QUVO_HOST

DISPLAY= gimp -i -b '(gimp-quit 0)' > "$out/first.log" 2>&1
QUVO_BUILD=$build bash "$source/scripts/install-gimp-plugin.sh" > "$out/install.log"
# Script-Fu reads the profile's scripts as it starts.
cp "$source/tests/gimp/batch.scm" "$GIMP2_DIRECTORY/scripts/quvo-bridge-cases.scm"
[ "$mode" = profile ] && exit 0

unset DISPLAY
gimp -i -b "(quvo-cases \"$out/cases\")" -b '(quvo-refused)' -b '(quvo-grey)' -b '(quvo-group)' \
  -b '(gimp-quit 0)' \
  > "$out/batch.log" 2>&1

# No quvo-host to be found: none beside the plug-in, none on PATH.
link=$GIMP2_DIRECTORY/plug-ins/quvo-render-bars/quvo-host
mv "$link" "$out/quvo-host-link"
PATH=$(dirname "$(command -v gimp)") gimp -i -b '(quvo-plain)' -b '(gimp-quit 0)' > "$out/missing.log" 2>&1
mv "$out/quvo-host-link" "$link"

# A quvo-host that fails, as it says in one line after a warning.
failing=$out/failing-quvo-host
printf '#!/bin/sh\necho "quvo-host: warning: the effect says: hello" >&2\necho "quvo-host: in.pam: the effect failed" >&2\nexit 1\n' > "$failing"
chmod +x "$failing"
QUVO_HOST=$failing gimp -i -b '(quvo-plain)' -b '(gimp-quit 0)' > "$out/failing.log" 2>&1
