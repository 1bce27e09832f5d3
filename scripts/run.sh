#!/usr/bin/env bash
# Sets up the machine, builds the release configuration and runs a server
# whose folder is run/ in the project: run/DATA, run/LOGS and run/users.txt.
# On the first run it creates run/users.txt with one administrator (see README).
# Extra arguments go to the server (for example --port 9000).
# With the first argument "workbench" it builds and starts the workbench
# instead (run/workbench/, beside a link to the server's folder); further
# arguments go to the workbench (for example "debug").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
if [ "${1:-}" = "workbench" ]; then
  shift
  "$root/scripts/build.sh" release workbench server
  mkdir -p "$root/run/workbench" "$root/run/DATA" "$root/run/LOGS"
  cp "$root/build/release/workbench/workbench" "$root/run/workbench/workbench"
  cp -r "$root/build/release/workbench/sql" "$root/run/workbench/"
  [ -e "$root/run/server" ] || cp "$root/build/release/server/server" "$root/run/server"
  # The workbench starts "server/server" below its folder when told to.
  ln -sfn .. "$root/run/workbench/server"
  exec "$root/run/workbench/workbench" "$@"
fi
"$root/scripts/build.sh" release server vorlc vorlcheck
mkdir -p "$root/run/DATA" "$root/run/LOGS"
cp "$root/build/release/server/server" "$root/run/server"
cp "$root/build/release/tools/vorlc" "$root/run/vorlc"
cp "$root/build/release/tools/vorlcheck" "$root/run/vorlcheck"
if [ ! -f "$root/run/users.txt" ]; then
  "$root/run/server" --init
fi
exec "$root/run/server" "$@"
