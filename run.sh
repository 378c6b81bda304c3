#!/usr/bin/env bash
# Installs what is missing, builds in Release, and starts the game.
# Arguments are passed to the game (e.g. ./run.sh --level 3 --windowed).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
if [ -x build/release/app/tarvion ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/release/app/tarvion "$@"
fi
echo "No display found: running the launch flow headless (start-up, menu, level list, a won level, Next),"
echo "then letting the autopilot play level ${TARVION_LEVEL:-1}. Each line is what the game reports."
build/release/app/tarvion-sim script scripts/demo_flow.txt
exec build/release/app/tarvion-sim play --level "${TARVION_LEVEL:-1}" --bot "$@"
