#!/usr/bin/env bash
# Configures and builds one configuration: "release" (default) or "asan"
# (AddressSanitizer + UndefinedBehaviorSanitizer, used by the test suite).
# Extra arguments are passed to the build tool (for example a target name).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-release}"
shift || true

case "$mode" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DVORL_SANITIZE=OFF) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORL_SANITIZE=ON) ;;
  *) echo "usage: $0 [release|asan] [ninja targets...]" >&2; exit 2 ;;
esac

build="$root/build/$mode"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "${flags[@]}"
fi
cmake --build "$build" -- "$@"
