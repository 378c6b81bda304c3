#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset) and runs them side by side.
#   scripts/fuzz.sh                 every target for 10 minutes
#   scripts/fuzz.sh 30              every target for 30 seconds (CI)
#   scripts/fuzz.sh 600 arena       one target
# Seeds come from fuzz/corpus/<target>/ and are never written to; what a run finds new
# is kept in build/fuzz/corpus/<target>/ for the next run. A crash leaves its input in
# build/fuzz/crashes/<target>/ and makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
./scripts/deps.sh

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi

# Only the fuzz targets to be run and what they link (not tarvion-sim).
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for n in "${targets[@]}"; do
  work=build/fuzz/corpus/$n
  crashes=build/fuzz/crashes/$n
  mkdir -p "$work" "$crashes"
  nice -n 10 "build/fuzz/fuzz/${n}_fuzz" "$work" "fuzz/corpus/$n" -dict="fuzz/$n.dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$crashes/" >"build/fuzz/$n.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  n=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -a -m1 'stat::number_of_executed_units' "build/fuzz/$n.log" | awk '{print $2}')
    echo "fuzz $n: ok, ${runs:-?} runs in ${seconds} s"
  else
    echo "fuzz $n: FAILED (build/fuzz/$n.log, inputs in build/fuzz/crashes/$n/)"
    tail -n 30 "build/fuzz/$n.log"
    failed=1
  fi
done
exit $failed
