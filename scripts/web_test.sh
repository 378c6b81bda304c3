#!/usr/bin/env bash
# The web build's checks: builds the page, tarvion-sim and the engine tests with
# emscripten, runs the engine tests under node, replays seeded autopilot runs under node
# and natively (they must agree), then plays the page in Chromium (tests/web).
# Expects the native Release build (./test.sh) for the replay comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/web_deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" --target tarvion-web tarvion-sim test_platform_engine test_platform_kit
export NODE_PATH=/usr/share/nodejs
node --no-experimental-fetch build/web/tests/test_platform_engine.js \
  --gtest_filter='-MainThreadPost.PostsFromSeveralThreads*:LogSwitch.OffSilencesLogLinesButNotErrors:OpenUrlChildren.*:DeploymentConfig.BadInputGivesAClearError'
node --no-experimental-fetch build/web/tests/test_platform_kit.js
tests/web/replays.sh build/release/app/tarvion-sim build/web/app/tarvion-sim.js
node tests/web/browser_test.mjs build/web/site
