#!/usr/bin/env bash
# Seeded autopilot runs replay the same natively and in wasm under node: the same
# outcome, kills, frames and events, everything but the wall-clock time.
#   tests/web/replays.sh NATIVE_SIM WASM_SIM_JS
set -euo pipefail
native=$1
wasm=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0
fail=0
# The JSON lines without their wall-clock time.
strip() { sed -E 's/,"wallMs":[0-9.e+-]+//'; }
# verdict WHAT NATIVE WASM: counts and prints whether the two outputs agree.
verdict() {
  if [ -n "$2" ] && [ "$2" = "$3" ]; then
    pass=$((pass + 1))
    echo "ok   $1 the same in wasm"
  else
    fail=$((fail + 1))
    echo "FAIL $1"
    diff <(echo "$2") <(echo "$3") | sed 's/^/  /' || true
  fi
}
for run in "1 1" "1 2" "1 3" "3 7" "5 11"; do
  set -- $run
  level=$1 seed=$2
  mkdir -p "$work/n$level-$seed" "$work/w$level-$seed"
  a=$("$native" play --level "$level" --bot --seed "$seed" --data-dir "$work/n$level-$seed" 2>/dev/null | strip)
  b=$(node --no-experimental-fetch "$wasm" play --level "$level" --bot --seed "$seed" \
        --data-dir "$work/w$level-$seed" 2>/dev/null | strip)
  verdict "level $level seed $seed replays" "$a" "$b"
done
# Several runs in one node process (the code tiers up as it goes) replay the same as
# single native plays, run by run: levels 1 and 3, seeds 2 and 7, two rounds.
round=$(for level in 1 3; do
  for seed in 2 7; do
    mkdir -p "$work/r$level-$seed"
    "$native" play --level "$level" --bot --seed "$seed" --data-dir "$work/r$level-$seed" 2>/dev/null | strip
  done
done)
expected=$(printf '%s\n%s\n' "$round" "$round")
got=$(node --no-experimental-fetch "$wasm" play --level 1,3 --bot --seed 2,7 --repeat 2 \
        --data-dir "$work/many" 2>/dev/null | grep -v '^{"summary":true' | strip || true)
verdict "levels 1,3 seeds 2,7 twice in one process replay" "$expected" "$got"
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
