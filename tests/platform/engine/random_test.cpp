// The one seedable generator.
#include "platform/engine/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <vector>

using engine::Random;

// Value() maps 24 random bits onto [0, 1] with both ends reachable. These seeds were
// found by a scan: draw `draw` (0-based) of seed `seed` has all 24 bits set (max) or
// none (min). std::mt19937_64 is fully specified, so they hold on every platform.
TEST(RandomRange, FloatRangeProducesBothEndsExactly) {
  struct Pinned {
    uint64_t seed;
    int draw;
    float expected;
  };
  const float lo = -3.5f, hi = 7.25f;
  for (Pinned p : {Pinned{239146, 28, hi}, Pinned{598948, 15, lo}}) {
    Random::InitState(p.seed);
    float v = 0.0f;
    for (int i = 0; i <= p.draw; ++i) v = Random::Range(lo, hi);
    EXPECT_EQ(v, p.expected) << "seed " << p.seed;
  }
}

TEST(RandomRange, FloatRangeStaysInsideAndHitsBothEndsOfATinyRange) {
  // Between 1 and the next float up there is nothing: a scan soon sees both ends.
  const float lo = 1.0f, hi = std::nextafter(1.0f, 2.0f);
  Random::InitState(7);
  bool sawLo = false, sawHi = false;
  for (int i = 0; i < 1000 && !(sawLo && sawHi); ++i) {
    float v = Random::Range(lo, hi);
    ASSERT_TRUE(v == lo || v == hi) << v;
    sawLo |= v == lo;
    sawHi |= v == hi;
  }
  EXPECT_TRUE(sawLo && sawHi);
  for (int i = 0; i < 10000; ++i) {
    float v = Random::Range(-2.0f, 3.0f);
    ASSERT_GE(v, -2.0f);
    ASSERT_LE(v, 3.0f);
  }
}

TEST(RandomRange, IntRangeExcludesTheUpperEndAndGivesMinForAnEmptyRange) {
  struct Case {
    int32_t min, max;
    std::set<int32_t> all;  // every value that must come out (empty: just check bounds)
  };
  const std::vector<Case> cases = {
      {0, 3, {0, 1, 2}},
      {-2, 1, {-2, -1, 0}},
      {5, 6, {5}},
      {5, 5, {5}},
      {5, 4, {5}},
      {INT_MIN, INT_MAX, {}},
      {INT_MAX - 1, INT_MAX, {INT_MAX - 1}},
  };
  Random::InitState(99);
  for (const auto& c : cases) {
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
      int32_t v = Random::Range(c.min, c.max);
      if (c.max > c.min) {
        ASSERT_GE(v, c.min);
        ASSERT_LT(v, c.max) << "upper end is exclusive";
      }
      if (!c.all.empty()) seen.insert(v);
    }
    if (!c.all.empty()) {
      EXPECT_EQ(seen, c.all) << c.min << ".." << c.max;
    }
  }
}

// The draws are pinned to numbers: the mapping from the generator's bits to values is our own,
// so native builds (libstdc++) and the web build (libc++) must give exactly these.
TEST(RandomRange, DrawsArePinnedAcrossStandardLibraries) {
  Random::InitState(2024);
  std::vector<int32_t> ints;
  for (int i = 0; i < 6; ++i) ints.push_back(Random::Range(0, 1000));
  for (int i = 0; i < 4; ++i) ints.push_back(Random::Range(INT_MIN, INT_MAX));
  for (int i = 0; i < 4; ++i) ints.push_back(Random::Range(-7, 3));
  EXPECT_EQ(ints, (std::vector<int32_t>{612, 794, 265, 334, 6, 140, 1874541655, 286989069, -1144758099,
                                        147018652, -2, -1, 2, 0}));
  std::vector<float> floats;
  for (int i = 0; i < 3; ++i) floats.push_back(Random::Range(-2.0f, 5.0f));
  EXPECT_EQ(floats, (std::vector<float>{-1.65478516f, -0.944937348f, 0.370151281f}));
}

TEST(RandomRange, ASeedReplaysTheSameSequence) {
  auto draw = [](uint64_t seed) {
    Random::InitState(seed);
    std::vector<double> out;
    for (int i = 0; i < 200; ++i) {
      out.push_back(Random::Range(0.0f, 10.0f));
      out.push_back(Random::Range(0, 1000));
      out.push_back(Random::Value());
    }
    return out;
  };
  EXPECT_EQ(draw(1234), draw(1234));
  EXPECT_NE(draw(1234), draw(1235));
}
