#!/usr/bin/env bash
# Installs the Debian packages Tarvion builds and runs with, when any is missing.
# Runs apt-get as root, or through sudo otherwise. Safe to call repeatedly.
set -euo pipefail

PACKAGES=(
  build-essential clang cmake ninja-build pkg-config git
  libsdl2-dev libgl-dev libegl-dev libgles-dev libgl1-mesa-dri
  libopenal-dev libsqlite3-dev libcurl4-openssl-dev
  nlohmann-json3-dev libstb-dev libspng-dev libjpeg62-turbo-dev zlib1g-dev libtweeny-dev libglm-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  fonts-dejavu-core clang-format gnuplot-nox clang libclang-rt-14-dev
  xvfb xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
