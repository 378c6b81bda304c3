// The generated sounds: the menu music loops without a seam, every effect is heard and
// ends quietly, and making them never disturbs the game's seeded generator.
#include "game/game_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/engine/random.h"

namespace {
// Largest absolute sample in [from, to), with the end cut to the data. An empty window gives 0.
// Samples are widened to int first, so -32768 counts as 32768.
int Peak(const std::vector<int16_t>& d, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to && i < d.size(); ++i) p = std::max(p, std::abs(static_cast<int>(d[i])));
  return p;
}
}  // namespace

TEST(GameSounds, MenuMusicIsStereoExactlyEightBarsAndLoopsWithoutASeam) {
  auto m = GameSounds::MenuMusic();
  ASSERT_EQ(m->channels(), 2);
  ASSERT_EQ(m->frequency(), GameSounds::kRate);
  ASSERT_EQ(m->frames(), static_cast<size_t>(GameSounds::kMusicFrames));
  const auto& d = m->data();
  size_t n = m->frames();
  for (int ch = 0; ch < 2; ++ch) {
    // The step from the last frame to the first is no bigger than the steps around it.
    auto at = [&](size_t frame) { return static_cast<int>(d[frame * 2 + ch]); };
    // The jump heard when playback wraps from the last frame back to frame 0. It is measured per
    // channel, because the samples are interleaved left and right.
    int seam = std::abs(at(0) - at(n - 1));
    int around = 0;
    // Takes the largest of 440 neighbouring steps at each end as the yardstick. With i = 1 the
    // tail step is between frames n - 1 and n - 2, so the wrap itself is never part of the
    // yardstick.
    for (size_t i = 1; i < 441; ++i) {
      around = std::max(around, std::abs(at(i) - at(i - 1)));
      around = std::max(around, std::abs(at(n - i) - at(n - i - 1)));
    }
    EXPECT_LE(seam, around) << "channel " << ch;
  }
  EXPECT_GT(Peak(d, 0, d.size()), 16000) << "the track is well above silence";
}

TEST(GameSounds, EveryEffectIsHeardAndEndsQuietly) {
  int count = 0;
  const char* const* names = GameSounds::EffectNames(count);
  ASSERT_GE(count, 20);
  for (int i = 0; i < count; ++i) {
    auto clip = GameSounds::GenerateEffect(names[i]);
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_GT(clip->length(), 0.04f);
    EXPECT_LT(clip->length(), 3.5f);
    const auto& d = clip->data();
    EXPECT_GT(Peak(d, 0, d.size()), 8000);
    EXPECT_LT(Peak(d, d.size() - 10, d.size()), 300) << "no click at the end";
  }
  EXPECT_THROW(GameSounds::GenerateEffect("no such sound"), std::invalid_argument);
}

TEST(GameSounds, MakingSoundsLeavesTheSeededGeneratorAlone) {
  // The first draw after seed 42 is the reference. Seeding again and making two effects must leave
  // that same draw next, so a single number taken by the generator would fail the test.
  engine::Random::InitState(42);
  float expected = engine::Random::Value();
  engine::Random::InitState(42);
  GameSounds::GenerateEffect("footstep_1");
  GameSounds::GenerateEffect("impact_world_1");
  EXPECT_EQ(engine::Random::Value(), expected);
  // Two separate makings of one effect must agree sample for sample.
  EXPECT_EQ(GameSounds::GenerateEffect("shot_rifle")->data(),
            GameSounds::GenerateEffect("shot_rifle")->data());
}
