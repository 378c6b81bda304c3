#!/usr/bin/env bash
# The web build's checks: builds the page, tarvion-sim and the engine tests with
# emscripten, runs the engine tests under node, replays seeded autopilot runs under node
# and natively (they must agree), then plays the page in Chromium (tests/web).
# Builds what it needs (the native tarvion-sim for the replay comparison included), after
# installing what is missing (scripts/web_deps.sh). TARVION_JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/web_deps.sh
jobs=${TARVION_JOBS:-$(nproc 2>/dev/null || echo 2)}
missing=()
for tool in emcc cmake ninja node python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
command -v chromium >/dev/null || command -v chromium-browser >/dev/null || [ -n "${CHROMIUM:-}" ] ||
  missing+=(chromium)
[ -d node_modules/playwright-core ] || missing+=("node_modules/playwright-core (npm ci)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "web_test.sh: cannot run without: ${missing[*]} (scripts/web_deps.sh installs them)" >&2
  exit 2
fi
# The native simulator the replays are compared with.
if [ ! -x build/release/app/tarvion-sim ] || [ ! -f build/release/build.ninja ]; then
  echo "Building the native tarvion-sim for the replay comparison"
  cmake --preset release >/dev/null
fi
cmake --build --preset release -j "$jobs" --target tarvion-sim
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" --target tarvion-web tarvion-sim test_platform_engine test_platform_kit
export NODE_PATH=/usr/share/nodejs
node --no-experimental-fetch build/web/tests/test_platform_engine.js \
  --gtest_filter='-MainThreadPost.PostsFromSeveralThreads*:LogSwitch.OffSilencesLogLinesButNotErrors:OpenUrlChildren.*:DeploymentConfig.BadInputGivesAClearError'
node --no-experimental-fetch build/web/tests/test_platform_kit.js
tests/web/replays.sh build/release/app/tarvion-sim build/web/app/tarvion-sim.js
node tests/web/browser_test.mjs build/web/site
