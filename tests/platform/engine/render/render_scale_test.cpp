// The render scale's governor: the 3D view steps down when frames run long, back
// up only when there is room at the larger size, holds through a few slow frames,
// stays within its bounds, and the graphics setting fixes it.
#include "platform/engine/render/render_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::render::RenderScaleGovernor;

constexpr double kBudget = 1.0 / 30.0;

// Feeds `windows` windows of frames whose busy share of the budget is `load`,
// with `spikes` frames of each window at three budgets.
float Feed(RenderScaleGovernor& g, double load, int windows, int spikes = 0) {
  float s = g.scale();
  for (int w = 0; w < windows; ++w)
    for (int f = 0; f < RenderScaleGovernor::kWindow; ++f)
      s = g.Update((f < spikes ? 3.0 : load) * kBudget, kBudget);
  return s;
}

TEST(RenderScaleGovernor, FollowsTheFrameTimeWithinItsBounds) {
  struct Case {
    const char* name;
    float start;  // reached first by overload
    double load;
    int windows, spikes;
    float expected;
  };
  const Case cases[] = {
      {"light frames stay at full size", 1.0f, 0.3, 4, 0, 1.0f},
      {"slow frames step down once a window", 1.0f, 0.95, 1, 0, 0.875f},
      {"slow frames stop at the floor", 1.0f, 2.0, 20, 0, RenderScaleGovernor::kMin},
      {"a few spikes are not a slow window", 1.0f, 0.3, 3, 2, 1.0f},
      {"room at the larger size steps back up", 0.5f, 0.3, 1, 0, 0.625f},
      {"no room at the larger size holds", 0.5f, 0.6, 3, 0, 0.5f},
      {"light frames climb back to full size", 0.5f, 0.2, 10, 0, 1.0f},
  };
  for (const Case& c : cases) {
    RenderScaleGovernor g;
    while (g.scale() > c.start) Feed(g, 2.0, 1);
    EXPECT_FLOAT_EQ(Feed(g, c.load, c.windows, c.spikes), c.expected) << c.name;
  }
}

TEST(RenderScaleGovernor, TheSettingFixesTheScale) {
  RenderScaleGovernor g;
  const std::pair<int, float> choices[] = {{75, 0.75f}, {100, 1.0f}, {10, 0.5f}, {400, 1.0f}};
  for (auto [percent, scale] : choices) {
    g.SetChoice(percent);
    EXPECT_FLOAT_EQ(Feed(g, 3.0, 2), scale) << percent;
  }
  // Back to automatic: slow frames step down from where the setting left it.
  g.SetChoice(0);
  EXPECT_FLOAT_EQ(Feed(g, 3.0, 1), 0.875f);
}

}  // namespace
