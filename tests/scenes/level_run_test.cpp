// Whole levels through the real mission scene, headless, as tarvion-sim plays them.
#include "scenes/level_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/assets.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "scenes/bootstrap.h"
#include "scenes/level_scene.h"
#include "scenes/scenes.h"
#include "support/fresh_process.h"

namespace {

// Plays single levels to their end in a chosen play mode and checks the result record, then tests
// the path look-up separately on a small hand-built tree. The fixture resets process state,
// registers the scenes and creates the long-lived objects before a level can start. Run makes a
// new LevelRun on the shared runtime, so stored cash and progress pass from one call to the next
// within a test.
class LevelRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetProcessState({.seed = 1});
    scenes::RegisterAll(rt);
    scenes::CreateLongLivedObjects();
  }
  scenes::LevelRunResult Run(scenes::PlayMode mode, int32_t level, double maxSeconds = 120.0) {
    scenes::LevelRun run(rt, mode);
    run.Start(level);
    // The limit keeps a level that reaches no outcome from running on; the bot test raises it to
    // 300 because it has to fight its way through.
    run.RunToEnd(maxSeconds);
    return run.Result();
  }
  engine::Runtime rt;
};

TEST_F(LevelRunTest, WinsPayTheRewardAndRaiseTheHighestLevelOnlyUpward) {
  auto first = Run(scenes::PlayMode::KillAll, 3);
  EXPECT_EQ(first.outcome, "won");
  EXPECT_TRUE(first.briefingShown);  // the first level ever started
  EXPECT_EQ(first.killed, first.enemies);
  EXPECT_EQ(first.enemies, 7);
  EXPECT_EQ(first.startMarker, 3);
  EXPECT_EQ(first.cashBefore, 0);
  EXPECT_EQ(first.cashAfter, scenes::kWinReward);
  EXPECT_EQ(first.lastLevelComplete, 3);
  EXPECT_EQ(first.events, std::vector<std::string>{"CALL_Level_3_Complete"});
  EXPECT_EQ(rate::RateGamePopup::Instance().timesForced, 1);  // level 3 forces the rate popup

  // Replaying a lower level pays again, so cash reaches two rewards, but the highest level stays
  // at 3 instead of dropping to 1. The briefing is gone because the first run already showed it.
  auto replay = Run(scenes::PlayMode::KillAll, 1);
  EXPECT_EQ(replay.outcome, "won");
  EXPECT_FALSE(replay.briefingShown);
  EXPECT_EQ(replay.cashAfter, 2 * scenes::kWinReward);
  EXPECT_EQ(replay.lastLevelComplete, 3);
}

TEST_F(LevelRunTest, LossesShowTheirReason) {
  struct Case {
    scenes::PlayMode mode;
    const char* text;
  } cases[] = {{scenes::PlayMode::Die, "YOU ARE DEAD"}, {scenes::PlayMode::EmptyAmmo, "OUT OF AMMO"}};
  // The second loss runs on the state left by the first. Both can expect level 0 and unchanged
  // cash because a loss stores neither progress nor pay.
  for (const auto& c : cases) {
    auto r = Run(c.mode, 2);
    EXPECT_EQ(r.outcome, "lost") << c.text;
    EXPECT_EQ(r.gameOverText, c.text);
    EXPECT_EQ(r.cashAfter, r.cashBefore);
    EXPECT_EQ(r.lastLevelComplete, 0);
    EXPECT_TRUE(r.events.empty());
  }
}

}  // namespace

namespace {

TEST_F(LevelRunTest, TheBotWinsLevelOne) {
  // Seeding again after SetUp starts the fight from a fixed random state, whatever the set-up
  // drew.
  engine::Random::InitState(1);
  auto r = Run(scenes::PlayMode::Bot, 1, 300.0);
  EXPECT_EQ(r.outcome, "won") << r.gameOverText << " after " << r.simSeconds << " s, " << r.killed
                              << " killed";
  EXPECT_EQ(r.killed, 4);
  EXPECT_EQ(r.hunters, 1);
  EXPECT_EQ(r.cashAfter, r.cashBefore + scenes::kWinReward);
}

}  // namespace

namespace {

// The run's kept look-ups answer as a fresh Runtime::FindByPath after every change
// (but a rename of some other object onto the path: the game renames nothing).
TEST(PathLookup, AnswersAsAFreshLookUpAfterEachChangeToTheTree) {
  engine::Runtime rt;
  const std::string path = "MessageCanvas/MsgPopup";
  // The look-up is made before the objects exist, so it has to find them later.
  scenes::PathLookup lookup(path);
  engine::Object* canvas = &rt.CreateObject("MessageCanvas");
  engine::Object* popup = &rt.CreateObject("MsgPopup", canvas);
  engine::Object* spare = nullptr;
  // Each step works on the tree left by the one before, so their order matters. Moving popup to
  // the root, for example, lets it outlive the destroyed canvas and be placed under the new one.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"as built", [] {}},
      {"renamed", [&] { popup->SetName("Closed"); }},
      {"another made", [&] { spare = &rt.CreateObject("MsgPopup", canvas); }},
      {"moved to the root", [&] { popup->SetParent(nullptr); }},
      {"named back", [&] { popup->SetName("MsgPopup"); }},
      {"destroyed", [&] { engine::Destroy(spare); }},
      {"the parent destroyed", [&] { engine::Destroy(canvas); }},
      {"a new parent", [&] { canvas = &rt.CreateObject("MessageCanvas"); }},
      {"moved under it", [&] { popup->SetParent(canvas); }},
  };
  for (const auto& [what, change] : steps) {
    SCOPED_TRACE(what);
    change();
    EXPECT_EQ(lookup.Find(rt), rt.FindByPath(path));
    // The second call has no change before it, so it covers the kept answer.
    EXPECT_EQ(lookup.Find(rt), rt.FindByPath(path));  // kept from the call before
  }
  // This pins the final answer to a real object, as two null results would also be equal.
  EXPECT_EQ(lookup.Find(rt), popup);
}

}  // namespace
