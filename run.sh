#!/usr/bin/env bash
# Installs what is missing, builds in Release, and starts the game.
# Arguments are passed to the game (e.g. ./run.sh --level 3 --windowed).
# ./run.sh --web builds the web page instead and serves it at http://127.0.0.1:8080/.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--web" ]; then
  # The web build: compiles the page with emscripten and serves it on 127.0.0.1 only.
  ./scripts/web_deps.sh
  cmake --preset web >/dev/null
  cmake --build --preset web -j "$jobs" --target tarvion-web
  exec python3 scripts/serve_web.py --port "${TARVION_WEB_PORT:-8080}"
fi
./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
if [ -x build/release/app/tarvion ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/release/app/tarvion "$@"
fi
echo "No display found: running the launch flow headless (start-up, menu, level list, a won level, Next),"
echo "then letting the autopilot play level ${TARVION_LEVEL:-1}. Each line is what the game reports."
build/release/app/tarvion-sim script scripts/demo_flow.txt
exec build/release/app/tarvion-sim play --level "${TARVION_LEVEL:-1}" --bot "$@"
