#include "game/level_rules.h"

#include <algorithm>
#include <array>

#include "platform/engine/arith.h"

namespace level_rules {

int32_t MarkerIndex(int32_t level) {
  static constexpr std::array<int32_t, 24> kTable = {0,  0, 14, 3, 20, 10, 13, 2, 21, 5, 18, 11,
                                                     12, 1, 22, 4, 19, 6,  17, 7, 16, 9, 23, 8};
  int32_t r = engine::TruncRem(level, 24);
  return r < 0 ? 0 : kTable[static_cast<size_t>(r)];
}

int32_t MinimumEnemies(int32_t level) {
  if (level <= 200) return 4;
  if (level <= 1000) return 5;
  if (level <= 2000) return 6;
  if (level <= 3000) return 7;
  return 8;
}

Product EnemyTotal(int32_t level) {
  if (level == 1) return {4, 0};
  if (level == 6) return {10, 0};
  int32_t k = static_cast<int32_t>(std::to_string(level).size());
  // v = 2n up to level 15. A stored "currentLevel" can be any 32-bit value, and below
  // -2^30 doubling leaves the range: it wraps as 32-bit arithmetic does (INT_MIN gives 0).
  int32_t v = level <= 15 ? engine::WrapMul(level, 2) : level;
  // The digit product of a 32-bit number stays below 2 x 9^9, far inside the range.
  int32_t product = 1;
  for (int32_t x = v; x > 0; x /= 10)
    if (x % 10 != 0) product *= x % 10;
  int32_t pure = k + product % 10;
  return {std::max(pure, MinimumEnemies(level)), pure};
}

Band HunterBand(int32_t level) {
  struct Row {
    int32_t upTo;
    Band band;
  };
  static constexpr std::array<Row, 11> kRows = {{{10, {0.2f, 0.4f}},
                                                 {15, {0.3f, 0.5f}},
                                                 {25, {0.4f, 0.5f}},
                                                 {50, {0.4f, 0.65f}},
                                                 {100, {0.4f, 0.8f}},
                                                 {150, {0.5f, 0.9f}},
                                                 {200, {0.65f, 0.95f}},
                                                 {500, {0.7f, 0.99f}},
                                                 {1000, {0.75f, 0.99f}},
                                                 {1500, {0.8f, 0.99f}},
                                                 {2000, {0.85f, 0.99f}}}};
  for (const auto& row : kRows)
    if (level <= row.upTo) return row.band;
  return {0.9f, 0.99f};
}

int32_t HunterQuota(int32_t level, int32_t total, float r) {
  if (level <= 1) return 1;
  if (level <= 5) return 2;
  // A float product on purpose: at level 319, 0.7f x 10 rounds to 7 in float32 (6 in double).
  float q = r * static_cast<float>(total);
  return engine::TruncToInt(q);
}

int32_t ZoneIndex(int32_t p, int32_t total, int32_t alive, int32_t level) {
  using engine::TruncRem;
  using engine::WrapAdd;
  using engine::WrapMul;
  using engine::WrapSub;
  int32_t g =
      WrapAdd(WrapAdd(WrapAdd(p, TruncRem(WrapAdd(total, -3), 9)), TruncRem(WrapMul(9, alive), 4)), 1);
  if (g >= 2 && TruncRem(total, 3) == 0) g = WrapSub(24, g);
  int32_t h = engine::WrapAbs(g);
  // From level 25 on the index is scrambled by the level: (h + L) x L, wrapping in 32 bits.
  if (level >= 25) h = WrapMul(WrapAdd(h, level), level);
  int32_t i = TruncRem(h, kZoneCount);
  // Keeping the index on a real zone: from level 46328 on, (h + L) x L leaves the 32-bit
  // range and the remainder can come out negative, so the index is first brought into
  // 0-23 (non-negative remainder). Then an index equal to the start marker p, or to
  // p + 4, moves on to the next zone, and the result is brought into 0-23 again, so
  // stepping past zone 23 wraps to zone 0. Below level 46328 the first step never
  // changes anything, and the second only where the plain rule would name a 25th zone.
  auto wrapZone = [](int32_t x) { return ((x % kZoneCount) + kZoneCount) % kZoneCount; };
  i = wrapZone(i);
  if (i == p || i == WrapAdd(p, 4)) i = WrapAdd(i, 1);
  return wrapZone(i);
}

bool IsLoggedLevel(int32_t n) {
  static constexpr std::array<int32_t, 44> kListed = {
      30,   35,   40,   50,   60,   70,   80,   90,   100,  115,  130,  150,  175,  200,  225,
      250,  275,  300,  350,  400,  450,  500,  550,  600,  650,  700,  750,  800,  900,  1000,
      1300, 1500, 1700, 2000, 2500, 3000, 3500, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
  if (n <= 25) return true;
  if (n > 10000) return n % 200 == 0;
  return std::find(kListed.begin(), kListed.end(), n) != kListed.end();
}

std::string LevelEventName(int32_t level) {
  return "CALL_Level_" + std::to_string(level) + "_Complete";
}

bool IsForcedRateLevel(int32_t n) {
  static constexpr std::array<int32_t, 9> kLevels = {3, 6, 12, 19, 26, 41, 56, 89, 121};
  return std::find(kLevels.begin(), kLevels.end(), n) != kLevels.end();
}

}  // namespace level_rules
