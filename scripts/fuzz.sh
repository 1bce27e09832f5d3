#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while:
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# First every kept regression input (tests/fuzz/regressions/TARGET/) is run
# once; then the target fuzzes from its seed corpus (tests/fuzz/corpus/TARGET/)
# plus what earlier runs found (build/fuzz/corpus/TARGET/). A crash stops the
# script with the failing input saved in build/fuzz/; keep it as a
# regression input once the fault is fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
"$root/scripts/setup.sh"

build="$root/build/fuzz"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORL_SANITIZE=ON -DVORL_BUILD_FUZZ=ON -DVORL_BUILD_TESTS=OFF -DVORL_BUILD_BENCH=OFF \
    -DVORL_BUILD_WORKBENCH=OFF
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" -- "${targets[@]}"

for target in "${targets[@]}"; do
  program="$build/tests/fuzz/$target"
  regressions="$root/tests/fuzz/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $target: regression inputs"
    "$program" "$regressions"/* >"$build/$target.regressions.log" 2>&1 ||
      { tail -n 60 "$build/$target.regressions.log" >&2; echo "$target fails on a regression input" >&2; exit 1; }
  fi
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  dirs=("$corpus")
  if [ -d "$root/tests/fuzz/corpus/$target" ]; then dirs+=("$root/tests/fuzz/corpus/$target"); fi
  echo "== $target: fuzzing for $seconds s"
  log="$build/$target.log"
  if ! (cd "$build" && "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1); then
    tail -n 60 "$log" >&2
    echo "$target found a crash (input saved in $build)" >&2
    exit 1
  fi
  grep -E "^Done" "$log" || true
done
