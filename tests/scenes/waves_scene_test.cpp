// The wave generator's test scene, played headless as `tarvion-sim play --scene waves` does.
#include "scenes/waves_scene.h"

#include <gtest/gtest.h>

#include "platform/engine/assets.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/remote/analytics.h"
#include "scenes/bootstrap.h"
#include "scenes/scenes.h"
#include "support/fresh_process.h"

namespace {

class WavesScene : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetProcessState({.seed = 1});
    scenes::RegisterAll(rt);
    scenes::CreateLongLivedObjects();
  }
  engine::Runtime rt;
};

TEST_F(WavesScene, EveryAuthoredWaveComesInTurnUntilTheTotalIsSpent) {
  // clang-format off
  const struct { int32_t level; const char* outcome; std::vector<int32_t> spawned; } cases[] = {
      {10, "cleared", {4, 3, 6, 4}},  // total 17 ends inside the last wave
      {1,  "spent",   {4, 2}},        // total 6 ends inside the second wave
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = scenes::RunWaves(rt, c.level, scenes::WavesMode::KillAll, 120.0);
    EXPECT_EQ(r.outcome, c.outcome) << c.level;
    std::vector<int32_t> spawned;
    for (auto& w : r.waves) spawned.push_back(w.spawned);
    EXPECT_EQ(spawned, c.spawned) << c.level;
    EXPECT_EQ(r.killed, r.total) << c.level;
    auto* text = rt.FindByPath("WaveHUD/WaveText");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->GetComponent<engine::ui::Text>()->text.find("KILLED"), std::string::npos);
  }
}

}  // namespace
