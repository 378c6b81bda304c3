#!/usr/bin/env bash
# Random SIGKILLs during wins, purchases and the two rewarded offers (the shop's free
# cash and the win panel's double reward, both from AdMob): each run starts tarvion-sim
# on a copy of a seeded store, kills it with SIGKILL after a random delay within the
# flow's own duration, then checks that the keys the flow changes together hold all old
# or all new values (the double reward may also stop after its win, the flow's first
# commit). Prints one JSON line with the counts; exits 1 if any store is inconsistent.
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
# The consent form holds the game still until it is answered: every script answers it.
cat >"$WORK/buy.txt" <<'EOF'
consent ok
wait-scene mainMenuScene 10
press MenuCanvas/WeaponsButton
press WeaponCanvas/WeaponList/Weapon1
press WeaponCanvas/Display/BuyButton
EOF
# The rewarded offers: Unity has no video and no network an interstitial, so AdMob pays
# and the reward writes the first ad stamp.
cat >"$WORK/menu.txt" <<'EOF'
consent ok
ads unity rewarded nofill
ads unity interstitial nofill
ads applovin interstitial nofill
ads admob interstitial nofill
wait-scene mainMenuScene 10
wait 2
EOF
cat >"$WORK/reward.txt" <<'EOF'
expect-ad admob rewarded
watch-ad
wait 0.5
EOF
{ cat "$WORK/menu.txt"; printf 'press MenuCanvas/WeaponsButton\nframes 1\npress WeaponCanvas/FreeCashButton\n'
  cat "$WORK/reward.txt"; } >"$WORK/shop.txt"
{ cat "$WORK/menu.txt"
  printf 'press MenuCanvas/PlayButton\npress LevelCanvas/Levels/Level01\npress LevelCanvas/StartButton\n'
  printf 'wait-scene Level_SPAWN 10\nframes 2\nkill-enemies\nwait 3\n'; } >"$WORK/won.txt"
{ cat "$WORK/won.txt"; echo "press GameWin/DoubleRewardButton"; cat "$WORK/reward.txt"; } >"$WORK/double.txt"
FLOWS="win buy shop double"
flow_args() {  # flow dir
  case $1 in
    win) echo play --level 5 --kill-all --data-dir "$2" ;;
    buy) echo script "$WORK/buy.txt" --data-dir "$2" ;;
    shop) echo script "$WORK/shop.txt" --data-dir "$2" ;;
    double) echo script "$WORK/double.txt" --data-dir "$2" ;;
    double-first) echo script "$WORK/won.txt" --data-dir "$2" ;;
  esac
}
# LastAdViewedTime holds a time: only whether it is there counts.
flow_keys() {
  case $1 in
    win) echo "LastLevelComplete Cash" ;;
    buy) echo "HasWeaponNumber1 Cash" ;;
    shop) echo "Cash TimesRewarded LastAdViewedTime" ;;
    double) echo "LastLevelComplete Cash TimesRewarded LastAdViewedTime" ;;
  esac
}
# The flow's keys in the store at $2, as one line.
state() {  # flow dir
  local out="" v
  for k in $(flow_keys "$1"); do
    v=$("$SIM" store get "$k" --data-dir "$2" 2>/dev/null | sed 's/.*"value":\([^}]*\)}.*/\1/;s/.*"present":false.*/absent/' || true)
    [[ $k == LastAdViewedTime && $v != absent ]] && v=present
    out+="$k=$v "
  done
  echo "$out"
}

for flow in $FLOWS; do
  mkdir -p "$WORK/$flow-seed"
  "$SIM" store set Cash int 5000 --data-dir "$WORK/$flow-seed" >/dev/null
  [[ $flow == win ]] && "$SIM" store set LastLevelComplete int 4 --data-dir "$WORK/$flow-seed" >/dev/null
  [[ $flow == shop || $flow == double ]] &&
    "$SIM" store set TimesRewarded int 0 --data-dir "$WORK/$flow-seed" >/dev/null
  state "$flow" "$WORK/$flow-seed" >"$WORK/$flow-old"
  cp "$WORK/$flow-old" "$WORK/$flow-first"
  if [[ $flow == double ]]; then
    cp -r "$WORK/$flow-seed" "$WORK/$flow-won"
    # shellcheck disable=SC2046
    "$SIM" $(flow_args double-first "$WORK/$flow-won") >/dev/null 2>&1
    state "$flow" "$WORK/$flow-won" >"$WORK/$flow-first"
  fi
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
  local flows=($FLOWS)
  flow=${flows[$((i % ${#flows[@]}))]}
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
  if [[ $got == "$(cat "$WORK/$flow-old")" || $got == "$(cat "$WORK/$flow-first")" ]]; then
    echo "$flow $verdict old"
  elif [[ $got == "$(cat "$WORK/$flow-new")" ]]; then
    echo "$flow $verdict new"
  else
    echo "$flow $verdict INCONSISTENT $got" | tee -a "$WORK/bad" >&2
  fi
  rm -rf "$dir"
}
export -f one state flow_args flow_keys
export SIM WORK FLOWS

seq 1 "$RUNS" | xargs -P "$JOBS" -I{} bash -c 'one {}' >"$WORK/results"

count() { grep -c "$1" "$WORK/results" || true; }
printf '{"runs":%d,"killed":%d,"finishedBeforeTheKill":%d,"old":%d,"new":%d,"inconsistent":%d,' \
  "$RUNS" "$(count ' killed ')" "$(count ' finished ')" "$(count ' old$')" "$(count ' new$')" \
  "$(count INCONSISTENT)"
printf '"killedWithNewValues":%d,"winMs":%d,"purchaseMs":%d,"shopRewardMs":%d,"doubleRewardMs":%d}\n' \
  "$(count ' killed new$')" $(( $(cat "$WORK/win-us") / 1000 )) $(( $(cat "$WORK/buy-us") / 1000 )) \
  $(( $(cat "$WORK/shop-us") / 1000 )) $(( $(cat "$WORK/double-us") / 1000 ))
[[ ! -s $WORK/bad ]]
