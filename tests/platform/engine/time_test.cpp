// Game time against real time under the global time scale.
#include <gtest/gtest.h>

#include "platform/engine/app.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"

using namespace engine;

namespace {
struct ScaleCase {
  float scale;
  double gameSecondsPerRealSecond;
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << "scale " << c.scale;
}
class TimeScale : public testing::TestWithParam<ScaleCase> {};
}  // namespace

TEST_P(TimeScale, GameTimeFollowsTheScaleAndRealTimeIgnoresIt) {
  const ScaleCase c = GetParam();
  Runtime rt;
  headless::Advance(rt, 0.5);
  const double game0 = rt.time(), real0 = rt.realtime();
  rt.SetTimeScale(c.scale);
  const uint64_t frames = headless::Advance(rt, 1.0);
  EXPECT_EQ(frames, 60u);
  EXPECT_NEAR(rt.realtime() - real0, 1.0, 1e-6);
  EXPECT_NEAR(rt.time() - game0, c.gameSecondsPerRealSecond, 1e-5);
  EXPECT_FLOAT_EQ(rt.unscaledDeltaTime(), 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(rt.deltaTime(), c.scale / 60.0f);
  EXPECT_FLOAT_EQ(Time::timeScale(), c.scale);
  if (c.scale == 0.0f) {
    EXPECT_EQ(rt.time(), game0);  // not a single tick slips through
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, TimeScale,
                         testing::Values(ScaleCase{0.0f, 0.0}, ScaleCase{0.5f, 0.5}, ScaleCase{1.0f, 1.0}),
                         [](const auto& info) {
                           return "x" + std::to_string(static_cast<int>(info.param.scale * 10));
                         });

TEST(TimeScaleClamp, NegativeScaleMeansStopped) {
  Runtime rt;
  rt.SetTimeScale(-2.0f);
  headless::Advance(rt, 0.5);
  EXPECT_EQ(rt.timeScale(), 0.0f);
  EXPECT_EQ(rt.time(), 0.0);
}

// The front ends' game-clock step: stalls are cut to 0.1 s, deliberate preparation
// between frames counts in full, and a clock that went back gives no step.
TEST(FrameStep, StallsAreCutButPreparationCounts) {
  struct Case {
    double gap, prepared, step;
  } cases[] = {
      {0.016, 0.0, 0.016}, {2.0, 0.0, 0.1}, {0.5, 0.45, 0.5},
      {2.0, 0.45, 0.55},   {0.3, 0.5, 0.3}, {-1.0, 0.0, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(Application::FrameStep(c.gap, c.prepared), c.step) << c.gap << " " << c.prepared;
}
