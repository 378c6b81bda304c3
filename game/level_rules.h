#pragma once
// The level design formulas as pure functions of the level number, shared by the
// level's components and by `tarvion-sim levels`. All values are 32-bit; the zone
// index's wrapping steps go through platform/engine/arith.h.
#include <cstdint>
#include <string>

namespace level_rules {

// Number of spawn zones and start markers the mission scene provides.
inline constexpr int32_t kZoneCount = 24;

// Start-marker index for level n (the table keyed by n rem 24; 0 for a negative
// remainder). Index 15 is never chosen.
int32_t MarkerIndex(int32_t level);

struct Product {
  int32_t total = 0;        // the level's enemy total
  int32_t pureProduct = 0;  // k + d before the minimum; stays 0 for levels 1 and 6
};
// The enemy total: levels 1 and 6 are fixed (4 and 10); otherwise k (decimal digits
// of n) plus d (product of the non-zero digits of v, mod 10, with v = 2n up to level
// 15 and n above), raised to the level's minimum.
Product EnemyTotal(int32_t level);
// The minimum enemy total: 4 up to level 200, then 5, 6, 7 up to 1000, 2000, 3000, then 8.
int32_t MinimumEnemies(int32_t level);

// The hunter factor's closed range for levels 6 and up.
struct Band {
  float from = 0.0f;
  float to = 0.0f;
};
Band HunterBand(int32_t level);
// The hunter quota for factor r: 1 up to level 1, 2 for levels 2-5, else r x total
// as a 32-bit float product, truncated toward zero.
int32_t HunterQuota(int32_t level, int32_t total, float r);
// Whether the quota is drawn at random (levels 6 and up).
inline bool QuotaIsDrawn(int32_t level) {
  return level >= 6;
}

// The spawn-zone index for the spawn made while `alive` enemies exist, with start
// marker p, enemy total T and level L. Always in 0-23 (see the definition).
int32_t ZoneIndex(int32_t p, int32_t total, int32_t alive, int32_t level);

// Levels whose win logs "CALL_Level_<n>_Complete".
bool IsLoggedLevel(int32_t level);
std::string LevelEventName(int32_t level);
// Levels whose win forces the rate-game popup.
bool IsForcedRateLevel(int32_t level);

}  // namespace level_rules
