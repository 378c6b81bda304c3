#!/usr/bin/env bash
# Installs what the web build and its browser test need, when any is missing: Debian's
# emscripten, node and npm, terser (the page's JavaScript minified), Chromium, fonttools
# (font subsets), then the npm packages pinned in package-lock.json (SQLite's
# amalgamation source, the Playwright driver).
# Runs apt-get as root, or through sudo otherwise. Safe to call repeatedly.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh

PACKAGES=(emscripten node-acorn node-terser chromium python3-fonttools)
missing=()
# node and npm may come from elsewhere than Debian (any recent node will do).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --ignore-scripts: better-sqlite3 is here only for its SQLite source, so its native
# addon is never built, and nothing downloads a browser of its own.
if ! cmp -s package-lock.json node_modules/.tarvion-installed-lock 2>/dev/null; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.tarvion-installed-lock
fi
