#!/usr/bin/env bash
# Sets up the machine, builds the sanitizer configuration and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" asan
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$root/build/asan" --output-on-failure -j "$(nproc)" "$@"

# A short run of every fuzz target (longer runs: scripts/fuzz.sh SECONDS).
"$root/scripts/fuzz.sh" "${VORL_FUZZ_SECONDS:-15}"
