#!/usr/bin/env bash
# Benchmarks vorl against SQLite and PostgreSQL on this machine: sets up the
# packages, builds the release configuration and runs bench/peer_bench.
#   scripts/bench.sh [small|full|huge] [more peer_bench options]
# small: a few thousand documents (a check of the harness, seconds);
# full: 10^4, 10^5 and 10^6 documents; huge: also 10^7.
# The databases live in build/release/bench-work (on the disk being
# measured); the report (report.md, load.png) goes to bench/results/ for
# full and huge, to build/release/bench-work/results for small.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-small}"
shift || true
case "$mode" in
  small|full|huge) ;;
  *) echo "usage: $0 [small|full|huge] [peer_bench options]" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release server peer_bench
build="$root/build/release"
work="$build/bench-work"
out="$work/results"
if [ "$mode" != small ]; then out="$root/bench/results"; fi
exec "$build/bench/peer_bench" --mode "$mode" --server "$build/server/server" \
  --work "$work" --out "$out" "$@"
