#!/usr/bin/env python3
"""Every catalogue weapon against every enemy count: how often the autopilot wins a
level at the first try with it.

  weapon_sweep.py [--sim PATH] [--skill touch] [--seeds 20] [--levels-per-count 3]
                  [--jobs N] [--json]

For each enemy count the levels come from `tarvion-sim levels` over 1..100000: the
first level with that count and others spread over the range (the hunters' share
grows with the level's digits, so a count's later levels are its harder ones). Each
level is played with each seed once per weapon (`play --bot --weapon W`), J runs at
a time. Prints a table of first-try win rates (weapons across, enemy counts down)
and, per enemy count, the cheapest weapon that wins most often; --json prints the
raw rates as one JSON object instead.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys


def levels_by_count(sim, per_count):
    out = subprocess.run([sim, "levels", "--from", "1", "--to", "100000"], check=True,
                         capture_output=True, text=True).stdout
    by = {}
    for line in out.splitlines():
        j = json.loads(line)
        by.setdefault(j["enemies"], []).append(j["level"])
    chosen = {}
    for count, levels in sorted(by.items()):
        picks = [levels[0]]
        for i in range(1, per_count):
            picks.append(levels[(len(levels) - 1) * i // max(1, per_count - 1)])
        chosen[count] = sorted(set(picks))
    return chosen


def play(sim, skill, weapon, level, seeds):
    cmd = [sim, "play", "--bot", "--bot-skill", skill, "--weapon", weapon, "--level", str(level),
           "--seed", ",".join(str(s) for s in range(1, seeds + 1))]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    wins = runs = 0
    for line in out.splitlines():
        j = json.loads(line)
        if "outcome" in j:
            runs += 1
            wins += j["outcome"] == "won"
    return wins, runs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sim", default=os.path.join(here, "..", "build", "release", "app", "tarvion-sim"))
    ap.add_argument("--skill", default="touch", choices=["sharp", "casual", "touch"])
    ap.add_argument("--seeds", type=int, default=20)
    ap.add_argument("--levels-per-count", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--json", action="store_true")
    a = ap.parse_args()

    catalogue = json.load(open(os.path.join(here, "..", "assets", "Data", "Weapons", "WeaponsInfo.json")))
    weapons = [(w["assetName"], w["price"]) for w in catalogue["weapons"]]
    chosen = levels_by_count(a.sim, a.levels_per_count)
    jobs = [(w, c, l) for w, _ in weapons for c, ls in chosen.items() for l in ls]
    totals = {}
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = {pool.submit(play, a.sim, a.skill, w, l, a.seeds): (w, c) for w, c, l in jobs}
        for f in concurrent.futures.as_completed(futures):
            w, c = futures[f]
            wins, runs = f.result()
            t = totals.setdefault((w, c), [0, 0])
            t[0] += wins
            t[1] += runs
    rate = {(w, c): t[0] / t[1] for (w, c), t in totals.items() if t[1]}
    if a.json:
        print(json.dumps({"skill": a.skill, "seeds": a.seeds, "levels": chosen,
                          "firstTryWinRate": {w: {str(c): round(rate[(w, c)], 3) for c in chosen}
                                              for w, _ in weapons}}))
        return 0
    print("first-try wins, %s, %d seeds, levels per count: %s" % (
        a.skill, a.seeds, " ".join("%d:%s" % (c, ",".join(map(str, ls))) for c, ls in chosen.items())))
    print("enemies " + " ".join("%13s" % ("%s %d" % (w[:8], p)) for w, p in weapons) + "  best buy")
    for c in chosen:
        row = [rate[(w, c)] for w, _ in weapons]
        top = max(row)
        best = next(w for (w, _), r in zip(weapons, row) if r >= top - 1e-9)
        print("%7d " % c + " ".join("%13.2f" % r for r in row) + "  " + best)
    return 0


if __name__ == "__main__":
    sys.exit(main())
