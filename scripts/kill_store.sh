#!/usr/bin/env bash
# Random SIGKILLs during wins and purchases: each run starts tarvion-sim on a copy of a
# seeded store, kills it with SIGKILL after a random delay within the flow's own
# duration, then checks that the keys the flow changes together hold all old or all
# new values. Prints one JSON line with the counts; exits 1 if any store is inconsistent.
#
#   scripts/kill_store.sh [RUNS (default 1000)] [JOBS (default 4)]
#   TARVION_SIM=path/to/tarvion-sim scripts/kill_store.sh 200
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-1000}
JOBS=${2:-4}
SIM=${TARVION_SIM:-build/release/app/tarvion-sim}
[[ -x $SIM ]] || { echo "kill_store.sh: no $SIM (build first, or set TARVION_SIM)" >&2; exit 2; }
SIM=$(realpath "$SIM")
WORK=$(mktemp -d /tmp/tarvion-kill-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The two flows: what they run, and the keys that must change together.
cat >"$WORK/buy.txt" <<'EOF'
wait-scene mainMenuScene 10
press MenuCanvas/WeaponsButton
press WeaponCanvas/WeaponList/Weapon1
press WeaponCanvas/Display/BuyButton
EOF
flow_args() {  # flow dir
  case $1 in
    win) echo play --level 5 --kill-all --data-dir "$2" ;;
    buy) echo script "$WORK/buy.txt" --data-dir "$2" ;;
  esac
}
flow_keys() {
  case $1 in
    win) echo "LastLevelComplete Cash" ;;
    buy) echo "HasWeaponNumber1 Cash" ;;
  esac
}
# The flow's keys in the store at $2, as one line.
state() {  # flow dir
  local out=""
  for k in $(flow_keys "$1"); do
    out+="$k=$("$SIM" store get "$k" --data-dir "$2" 2>/dev/null | sed 's/.*"value":\([^}]*\)}.*/\1/;s/.*"present":false.*/absent/' || true) "
  done
  echo "$out"
}

for flow in win buy; do
  mkdir -p "$WORK/$flow-seed"
  "$SIM" store set Cash int 5000 --data-dir "$WORK/$flow-seed" >/dev/null
  [[ $flow == win ]] && "$SIM" store set LastLevelComplete int 4 --data-dir "$WORK/$flow-seed" >/dev/null
  state "$flow" "$WORK/$flow-seed" >"$WORK/$flow-old"
  # One clean run: the new values, and how long the flow takes (the kill window).
  cp -r "$WORK/$flow-seed" "$WORK/$flow-clean"
  start=$(date +%s%N)
  # shellcheck disable=SC2046
  "$SIM" $(flow_args "$flow" "$WORK/$flow-clean") >/dev/null 2>&1
  echo $(( ($(date +%s%N) - start) / 1000 )) >"$WORK/$flow-us"
  state "$flow" "$WORK/$flow-clean" >"$WORK/$flow-new"
  if cmp -s "$WORK/$flow-old" "$WORK/$flow-new"; then
    echo "kill_store.sh: the $flow flow changed nothing" >&2
    exit 2
  fi
done

one() {  # run number
  local i=$1 flow dir us delay pid got verdict
  flow=$([[ $((i % 2)) == 0 ]] && echo win || echo buy)
  dir="$WORK/run-$i"
  cp -r "$WORK/$flow-seed" "$dir"
  us=$(cat "$WORK/$flow-us")
  delay=$(awk -v seed="$i$RANDOM" -v us="$us" 'BEGIN { srand(seed); printf "%.6f", rand() * us / 1e6 }')
  # shellcheck disable=SC2046
  "$SIM" $(flow_args "$flow" "$dir") >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  if kill -KILL "$pid" 2>/dev/null; then verdict=killed; else verdict=finished; fi
  wait "$pid" 2>/dev/null || true
  got=$(state "$flow" "$dir")
  if [[ $got == "$(cat "$WORK/$flow-old")" ]]; then
    echo "$flow $verdict old"
  elif [[ $got == "$(cat "$WORK/$flow-new")" ]]; then
    echo "$flow $verdict new"
  else
    echo "$flow $verdict INCONSISTENT $got" | tee -a "$WORK/bad" >&2
  fi
  rm -rf "$dir"
}
export -f one state flow_args flow_keys
export SIM WORK

seq 1 "$RUNS" | xargs -P "$JOBS" -I{} bash -c 'one {}' >"$WORK/results"

count() { grep -c "$1" "$WORK/results" || true; }
printf '{"runs":%d,"killed":%d,"finishedBeforeTheKill":%d,"old":%d,"new":%d,"inconsistent":%d,' \
  "$RUNS" "$(count ' killed ')" "$(count ' finished ')" "$(count ' old$')" "$(count ' new$')" \
  "$(count INCONSISTENT)"
printf '"killedWithNewValues":%d,"winMs":%d,"purchaseMs":%d}\n' "$(count ' killed new$')" \
  $(( $(cat "$WORK/win-us") / 1000 )) $(( $(cat "$WORK/buy-us") / 1000 ))
[[ ! -s $WORK/bad ]]
