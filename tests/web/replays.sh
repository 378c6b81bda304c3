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
for run in "1 1" "1 2" "1 3" "3 7" "5 11"; do
  set -- $run
  level=$1 seed=$2
  mkdir -p "$work/n$level-$seed" "$work/w$level-$seed"
  a=$("$native" play --level "$level" --bot --seed "$seed" --data-dir "$work/n$level-$seed" 2>/dev/null |
      sed -E 's/,"wallMs":[0-9.e+-]+//')
  b=$(node --no-experimental-fetch "$wasm" play --level "$level" --bot --seed "$seed" \
        --data-dir "$work/w$level-$seed" 2>/dev/null | sed -E 's/,"wallMs":[0-9.e+-]+//')
  if [ -n "$a" ] && [ "$a" = "$b" ]; then
    pass=$((pass + 1))
    echo "ok   level $level seed $seed replays the same in wasm"
  else
    fail=$((fail + 1))
    echo "FAIL level $level seed $seed"
    echo "  native: $a"
    echo "  wasm:   $b"
  fi
done
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
