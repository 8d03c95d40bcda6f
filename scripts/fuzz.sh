#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (preset i386-fuzz: clang, ASan,
# UBSan) and runs them side by side for a bounded time, each from its seed
# corpus and the inputs that once made it fail. New inputs go to a temporary
# folder, never into the repository. Any crash, sanitizer report, leak,
# timeout or excess of memory fails the script; the input that caused it is
# kept in build-fuzz/artifacts/<target>/.
#
# QUVO_FUZZ_SECONDS sets each target's time (default 50). QUVO_FUZZ_SEED
# sets libFuzzer's seed; by default it comes from the commit checked out, so
# that a run on a commit explores as any other run on it does (a finding is
# found again by running again) while each new commit explores afresh; 0
# asks for a random one.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${QUVO_FUZZ_SECONDS:-50}"
seed="${QUVO_FUZZ_SEED:-}"
if [ -z "$seed" ]; then
  commit="$(git rev-parse --short=7 HEAD 2>/dev/null || true)"
  [ -n "$commit" ] && seed=$(( 16#$commit )) || seed=0
fi
targets=(image rc dialog)
declare -A max_len=([image]=4096 [rc]=8192 [dialog]=400)

cmake --preset i386-fuzz
cmake --build --preset i386-fuzz --parallel "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$work/$t" "build-fuzz/artifacts/$t"
  inputs=("tests/fuzz/corpus/$t")
  if [ -d "tests/fuzz/regressions/$t" ]; then inputs+=("tests/fuzz/regressions/$t"); fi
  options=()
  if [ -f "tests/fuzz/$t.dict" ]; then options+=("-dict=tests/fuzz/$t.dict"); fi
  build-fuzz/bin/fuzz_"$t" "$work/$t" "${inputs[@]}" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="${max_len[$t]}" \
    -len_control=0 -seed="$seed" -artifact_prefix="build-fuzz/artifacts/$t/" -print_final_stats=1 \
    "${options[@]}" >"$work/$t.log" 2>&1 &
  pids[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    # The last status line: executions, coverage, corpus.
    echo "fuzz: $t: $(grep -E '^#[0-9]+' "$work/$t.log" | tail -n 1)"
  else
    status=1
    echo "fuzz: $t FAILED; the input is in build-fuzz/artifacts/$t/" >&2
    tail -n 60 "$work/$t.log" >&2
  fi
done
exit "$status"
