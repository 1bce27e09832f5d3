#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # the fuzz targets (scripts/fuzz.sh): clang with its libFuzzer runtime
  clang libclang-rt-14-dev
  # the workbench: Qt 6 Widgets with Qt's own Russian texts, fonts with
  # Cyrillic for offscreen rendering, .xlsx and .odt export
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev fonts-dejavu-core
  libxlsxwriter-dev libzip-dev
  # the SQL import: Qt SQL drivers for SQLite, PostgreSQL and ODBC sources
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  # the benchmark against SQLite and PostgreSQL (scripts/bench.sh)
  sqlite3 libsqlite3-dev postgresql libpq-dev gnuplot-nox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
