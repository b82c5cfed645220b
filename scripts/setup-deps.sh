#!/usr/bin/env bash
# Installs what building, running and testing Kestrola needs, from Debian's packages.
# As root it installs; otherwise it prints the exact command to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite qt6-qpa-plugins qt6-translations-l10n
  libsodium-dev libgl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libnetcdf-dev netcdf-bin
  sqlite3 xvfb xauth
  python3
  libmosquitto-dev libmodbus-dev libsqlite3-dev libssl-dev mosquitto mosquitto-clients openssl
  poppler-utils
  clang libclang-rt-14-dev
  ccache gdb
  dpkg-dev xdotool desktop-file-utils man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
