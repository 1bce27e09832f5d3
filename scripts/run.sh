#!/usr/bin/env bash
# Sets up the machine, builds the release configuration and runs a server
# whose folder is run/ in the project: run/DATA, run/LOGS and run/users.txt.
# On the first run it creates run/users.txt with one administrator (see README).
# Extra arguments go to the server (for example --port 9000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release server vorlc
mkdir -p "$root/run/DATA" "$root/run/LOGS"
cp "$root/build/release/server/server" "$root/run/server"
cp "$root/build/release/tools/vorlc" "$root/run/vorlc"
if [ ! -f "$root/run/users.txt" ]; then
  "$root/run/server" --init
fi
exec "$root/run/server" "$@"
