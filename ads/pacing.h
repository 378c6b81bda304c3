#pragma once
// Interstitial pacing as pure functions: whether an interstitial may show, from the
// stored stamp of the last full-screen ad's end, the gap and the local time now; and
// whose turn the level entry point gives. No store, clock, log or network is touched
// here: the manager reads them, asks, and carries out the answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ads {

struct PacingDecision {
  bool allowed = true;
  // The clock stands before the stamp: the stamp is to be written again now.
  bool rewriteStamp = false;
  // The lines the decision writes to the log, in order.
  std::vector<std::string> log;
};

// `stamp`: the stored "LastAdViewedTime" text, none when absent. `nowLocal`: local wall
// time in seconds since the epoch, as the stamps are written.
PacingDecision DecidePacing(const std::optional<std::string>& stamp, double gapSeconds, double nowLocal);

// The level entry point's turn: true when AppLovin MAX / AdMob go first (the factor is
// at most the Unity Ads interstitials started in a row), false for Unity Ads.
bool MaxOrAdMobTurn(double factor, int32_t unityInARow);

// The shortest text that reads back as `v` ("45", "0.5", "-12.25").
std::string NumberText(double v);

}  // namespace ads
