#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   ./test.sh              release build + tests
#   SANITIZE=1 ./test.sh   the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   TSAN=1 ./test.sh       the threaded tests under ThreadSanitizer
#   UBSAN=1 ./test.sh      clang's UndefinedBehaviorSanitizer, float-to-integer casts included
#   CLANG=1 ./test.sh      release build + tests with clang++ (same -Wall -Wextra -Werror)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

preset=release
if [ "${SANITIZE:-0}" = "1" ]; then preset=asan; fi
if [ "${TSAN:-0}" = "1" ]; then preset=tsan; fi
if [ "${CLANG:-0}" = "1" ]; then preset=clang; fi
if [ "${UBSAN:-0}" = "1" ]; then preset=ubsan-clang; fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp:second_deadlock_stack=1}
# Mesa's threaded GL dispatch hands blocks between the game's thread and its own
# through fences inside the uninstrumented driver, which TSan cannot see; the
# TSan run checks the game's threads, so it drives GL without that thread.
if [ "$preset" = tsan ]; then export mesa_glthread=${mesa_glthread:-false}; fi
ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 300
