#!/usr/bin/env bash
# A sustained mixed read/write load against a release server in a scratch
# folder: scripts/load.sh [SECONDS] [CLIENTS] (defaults 300 and 8). Prints
# the throughput, the errors and the server's memory after the warm-up and
# at the end, then halts the server and checks its tables offline.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
clients="${2:-8}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release server vorlc vorlload vorlcheck
bin="$root/build/release"

folder="$(mktemp -d "$root/build/load.XXXXXX")"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$folder"' EXIT
export VORL_ADMIN_PASSWORD="load-$RANDOM$RANDOM"
"$bin/server/server" --dir "$folder" --init >/dev/null
mkdir -p "$folder/DATA" "$folder/LOGS"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/server/server" --dir "$folder" --port "$port" >"$folder/console.txt" 2>&1 &
pid=$!
for _ in $(seq 100); do
  if "$bin/tools/vorlc" --port "$port" --user admin --password "$VORL_ADMIN_PASSWORD" 'get table names;' >/dev/null 2>&1; then break; fi
  sleep 0.1
done

status=0
VORL_USER=admin VORL_PASSWORD="$VORL_ADMIN_PASSWORD" \
  "$bin/tools/vorlload" --port "$port" --clients "$clients" --seconds "$seconds" --pid "$pid" || status=$?
"$bin/tools/vorlc" --port "$port" --user admin --password "$VORL_ADMIN_PASSWORD" 'halt' >/dev/null 2>&1 || true
wait "$pid" || true
du -sh "$folder/DATA" | sed 's/^/data on disk: /'
"$bin/tools/vorlcheck" "$folder" | tail -n 3 || status=1
exit "$status"
