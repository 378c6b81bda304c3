/*
 * Checks the arithmetic that turns a level number into a mission: how many enemies, how many
 * hunters, which marker and which zones. Tables of levels cover the ordinary cases and both sides
 * of the places where a rule changes, including zero, negative and extreme 32-bit values. The zone
 * test joins the rules as a level does, passing the marker and the enemy total on to the zone
 * choice for each enemy. Below a set level the result is compared with a plain 64-bit version of
 * the rule; above it only the limits are checked. The functions are called without a scene or any
 * set-up.
 */
#include "game/level_rules.h"

#include <gtest/gtest.h>

#include <set>

using namespace level_rules;

TEST(LevelRules, EnemyTotal) {
  struct Case {
    int32_t level, total;
  } cases[] = {{1, 4},
               {2, 5},
               {4, 9},
               {5, 4},
               {6, 10},
               {12, 10},
               {19, 11},
               {20, 4},
               {25, 4},
               {250, 5},
               {319, 10},
               {999, 12},
               {1250, 6},
               {5000, 9},
               {10000, 8},
               {0, 4},
               {2147483647, 18},
               // Where v stops doubling and where each minimum starts.
               {15, 5},
               {16, 8},
               {200, 5},
               {201, 5},
               {1000, 5},
               {1001, 6},
               {2000, 6},
               {2001, 7},
               {3000, 7},
               {3001, 8},
               // Stored levels far below zero: 2n wraps in 32 bits ("-2147483648" has 11 characters).
               {-5, 4},
               {-1073741824, 12},
               {-1073741825, 15},
               {INT32_MIN, 12}};
  for (auto c : cases) EXPECT_EQ(EnemyTotal(c.level).total, c.total) << c.level;
  EXPECT_EQ(EnemyTotal(250).pureProduct, 3);  // k 3, digits 2 x 5 = 10 -> d 0
  EXPECT_EQ(EnemyTotal(5).pureProduct, 2);
  EXPECT_EQ(EnemyTotal(1).pureProduct, 0);  // the fixed levels leave it untouched
  EXPECT_EQ(EnemyTotal(6).pureProduct, 0);
}

TEST(LevelRules, HunterQuota) {
  // Levels up to 5 do not draw their quota, as the QuotaIsDrawn checks show, so the 0 passed here
  // is only a filler.
  EXPECT_EQ(HunterQuota(1, 4, 0.0f), 1);
  EXPECT_EQ(HunterQuota(0, 4, 0.0f), 1);
  EXPECT_EQ(HunterQuota(4, 9, 0.0f), 2);
  EXPECT_FALSE(QuotaIsDrawn(5));
  EXPECT_TRUE(QuotaIsDrawn(6));
  // Level 20: 4 enemies, r in [0.4, 0.5]: 1, and 2 only at exactly 0.5.
  EXPECT_EQ(HunterBand(20).from, 0.4f);
  EXPECT_EQ(HunterBand(20).to, 0.5f);
  // The product is cut down to a whole number: 4 x 0.4 = 1.6 gives 1, 4 x 0.4999999 is still just
  // under 2 and gives 1, and 4 x 0.5 gives 2.
  EXPECT_EQ(HunterQuota(20, 4, 0.4f), 1);
  EXPECT_EQ(HunterQuota(20, 4, 0.4999999f), 1);
  EXPECT_EQ(HunterQuota(20, 4, 0.5f), 2);
  // Level 319 (10 enemies) at r = 0.7f: the float32 product rounds up to 7 (6 in double).
  ASSERT_EQ(EnemyTotal(319).total, 10);
  EXPECT_EQ(HunterBand(319).from, 0.7f);
  EXPECT_EQ(HunterQuota(319, 10, 0.7f), 7);

  // Several rows sit on either side of a change, such as 10 and 11, 200 and 201, or 2000 and 2001,
  // so a limit that is off by one level shows up.
  struct Band_ {
    int32_t level;
    float from, to;
  } bands[] = {{6, 0.2f, 0.4f},      {10, 0.2f, 0.4f},    {11, 0.3f, 0.5f},         {16, 0.4f, 0.5f},
               {26, 0.4f, 0.65f},    {51, 0.4f, 0.8f},    {101, 0.5f, 0.9f},        {151, 0.65f, 0.95f},
               {200, 0.65f, 0.95f},  {201, 0.7f, 0.99f},  {501, 0.75f, 0.99f},      {1001, 0.8f, 0.99f},
               {2000, 0.85f, 0.99f}, {2001, 0.9f, 0.99f}, {2147483647, 0.9f, 0.99f}};
  for (auto b : bands) {
    EXPECT_EQ(HunterBand(b.level).from, b.from) << b.level;
    EXPECT_EQ(HunterBand(b.level).to, b.to) << b.level;
  }
}

TEST(LevelRules, MarkerTable) {
  struct Case {
    // The rows also show the table repeating: 2 and 26 both give 14, and 0, 24 and 48 all give 0.
    int32_t level, marker;
  } cases[] = {{1, 0}, {24, 0}, {2, 14}, {22, 23}, {26, 14}, {48, 0}, {47, 8}, {0, 0}, {-5, 0}, {15, 4}};
  for (auto c : cases) EXPECT_EQ(MarkerIndex(c.level), c.marker) << c.level;
  std::set<int32_t> used;
  // The 24 levels give 23 different markers, because levels 0 and 1 share marker 0. Marker 15 is
  // the one never used.
  for (int32_t n = 0; n < 24; ++n) used.insert(MarkerIndex(n));
  EXPECT_EQ(used.count(15), 0u);
  EXPECT_EQ(used.size(), 23u);
}

// The documented rule, straight: for levels below 46328 the game must give exactly this.
static int32_t PlainZone(int32_t p, int32_t T, int32_t a, int32_t L) {
  // For p = 0, T = 4, a = 0 and L = 1 this is 0 + 1 + 0 + 1 = 2. T is not a multiple of 3 and L is
  // below 25, so the zone is 2.
  int64_t g = p + (T - 3) % 9 + (9 * a) % 4 + 1;
  // Mirrors the value when the total divides by 3. The result can fall below zero: p = 23, T = 9
  // and a = 3 give g = 33, then -9, which is why the next line takes the absolute value.
  if (g >= 2 && T % 3 == 0) g = 24 - g;
  int64_t h = g < 0 ? -g : g;
  // Kept in 64 bits because near level 46327 the product is already about 2.1 billion, close to
  // the 32-bit limit.
  if (L >= 25) h = (h + L) * L;
  int64_t i = h % 24;
  // Keeps enemies off the player's marker p and off p + 4. One step is enough, since neither p + 1
  // nor p + 5 is itself excluded.
  if (i == p || i == p + 4) i += 1;
  return static_cast<int32_t>(i);
}

TEST(LevelRules, ZoneIndexMatchesTheRuleBelowTheOverflowAndStaysOnAZoneAbove) {
  EXPECT_EQ(ZoneIndex(0, 4, 0, 1), 2);  // level 1: g = 0 + 1 + 0 + 1
  // A failed ASSERT returns from the lambda only, so it ends the checks for that level and the
  // sweep goes on with the next.
  auto check = [](int32_t level) {
    int32_t p = MarkerIndex(level), T = EnemyTotal(level).total;
    for (int32_t a = 0; a < T; ++a) {
      int32_t i = ZoneIndex(p, T, a, level);
      ASSERT_GE(i, 0) << level;
      ASSERT_LE(i, 23) << level;
      ASSERT_NE(i, p) << level;
      ASSERT_NE(i, p + 4) << level;
      if (level < 46328) {
        ASSERT_EQ(i, PlainZone(p, T, a, level)) << level << " a " << a;
      }
    }
  };
  // The sweep runs past 46328, so it covers levels on both sides of the point where the comparison
  // with PlainZone stops.
  for (int32_t level = 1; level <= 60000; ++level) check(level);
  for (int32_t level : {46328, 100000, 1000000, 123456789, 2147483000, 2147483647}) check(level);
}

TEST(LevelRules, LevelEventsAndForcedRatePopup) {
  // From 10000 the logged examples are 200 apart: 10200 and 10400 are logged, while 10100 and
  // 10300 in the list below are not.
  for (int32_t n : {1, 12, 25, 30, 115, 1300, 10000, 10200, 10400, 2147483600})
    EXPECT_TRUE(IsLoggedLevel(n)) << n;
  for (int32_t n : {26, 29, 31, 116, 1200, 9999, 10100, 10201, 10300}) EXPECT_FALSE(IsLoggedLevel(n)) << n;
  EXPECT_EQ(LevelEventName(12), "CALL_Level_12_Complete");
  for (int32_t n : {3, 6, 12, 19, 26, 41, 56, 89, 121}) EXPECT_TRUE(IsForcedRateLevel(n)) << n;
  for (int32_t n : {1, 25, 27, 122}) EXPECT_FALSE(IsForcedRateLevel(n)) << n;
}
