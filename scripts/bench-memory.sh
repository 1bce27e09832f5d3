#!/usr/bin/env bash
# Data larger than memory: runs the benchmark once per engine, each run in
# a memory control group of its own limited to MIB (default 1024), which
# counts the page cache as well as the processes' memory. The group holds
# the whole run: the benchmark's process (it generates the documents and,
# for SQLite, is the database) and the engine's server processes.
#   [ENGINES="vorl sqlite postgres"] scripts/bench-memory.sh [STAGES] [MIB] [more peer_bench options]
# STAGES defaults to 1000000; ENGINES (all three by default) names the engines
# to run. Reports go to bench/results/memory-MIB/ENGINE/, or with further
# options to bench/results/memory-MIB-OPTIONS/ENGINE/ (OPTIONS their words
# joined by "-"), so a run with other settings keeps the plain one.
# Needs root and the memory controller (control groups version 1 or 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stages="${1:-1000000}"
mib="${2:-1024}"
shift 2 || shift $# || true
# The further options, quoted again for the inner shell ("size=16 mult=10" stays one word).
more=""
[ $# -gt 0 ] && more="$(printf '%q ' "$@")"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release server peer_bench
build="$root/build/release"

# The memory hierarchy and the group this shell is in.
own="$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)"
if [ -n "$own" ] && [ -d "/sys/fs/cgroup/memory" ]; then
  parent="/sys/fs/cgroup/memory${own%/}"
  limitFile=memory.limit_in_bytes
else
  own="$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup)"
  parent="/sys/fs/cgroup${own%/}"
  limitFile=memory.max
fi
if [ ! -w "$parent" ]; then
  echo "bench-memory: cannot make a memory control group below $parent (run as root)" >&2
  exit 1
fi

suffix=""
[ $# -gt 0 ] && suffix="-$(printf '%s-' "$@" | tr -d '=' | tr -c 'A-Za-z0-9.\n-' '-' | sed 's/--*/-/g; s/^-//; s/-$//')"

for engine in ${ENGINES:-vorl sqlite postgres}; do
  group="$parent/vorl-bench-$engine"
  mkdir -p "$group"
  echo $((mib * 1024 * 1024)) >"$group/$limitFile"
  work="$build/bench-memory/$engine"
  out="$root/bench/results/memory-$mib$suffix/$engine"
  rm -rf "$work"
  mkdir -p "$work" "$out"
  echo "== $engine in $mib MiB"
  # The shell moves itself into the group and becomes the benchmark.
  sh -c "echo \$\$ > '$group/cgroup.procs' && exec '$build/bench/peer_bench' --mode full --stages '$stages' \
    --engines $engine --mixed 0 --memory '$mib' --server '$build/server/server' --work '$work' --out '$out' $more" \
    | tee "$out/run.log" || true
  if [ -f "$group/memory.max_usage_in_bytes" ]; then
    echo "peak memory of the group: $(($(cat "$group/memory.max_usage_in_bytes") / 1048576)) MiB" | tee -a "$out/run.log"
  fi
  if [ -f "$group/memory.failcnt" ]; then
    echo "times the limit was hit: $(cat "$group/memory.failcnt")" | tee -a "$out/run.log"
  fi
  rm -rf "$work"
  rmdir "$group" 2>/dev/null || true
done
