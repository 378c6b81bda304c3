// The cover: the game clock stands while anything covers the game, real time goes on,
// sound pauses, and the last cover's lowering says whether to come back paused.
#include "platform/engine/cover.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/audio/audio.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"

using namespace engine;

namespace {

class Host : public Component {};

Co Waits(std::vector<const char*>& log) {
  co_await WaitGameTime(1.0f);
  log.push_back("game");
}
Co RealWaits(std::vector<const char*>& log) {
  co_await WaitRealTime(1.0f);
  log.push_back("real");
}

TEST(Cover, TheGameClockStandsAndRealTimeGoesOn) {
  Runtime rt;
  auto& host = CreateObject("Host").AddComponent<Host>();
  std::vector<const char*> log;
  rt.StartSequence(host, Waits(log));
  rt.StartSequence(host, RealWaits(log));
  rt.SetTimeScale(0.5f);
  headless::Advance(rt, 0.5);
  const double game0 = rt.time(), real0 = rt.realtime();

  Cover::Raise(CoverReason::Ad);
  EXPECT_TRUE(Audio::paused());
  rt.SetTimeScale(1.0f);  // the game's own scale changes under the cover, but does not apply yet
  headless::Advance(rt, 2.0);
  EXPECT_EQ(rt.time(), game0);
  EXPECT_EQ(rt.deltaTime(), 0.0f);
  EXPECT_EQ(rt.timeScale(), 0.0f);
  EXPECT_NEAR(rt.realtime() - real0, 2.0, 1e-6);
  EXPECT_EQ(log, (std::vector<const char*>{"real"})) << "only the real-time wait fell due";

  Cover::Lower(CoverReason::Ad);
  EXPECT_FALSE(Audio::paused());
  EXPECT_EQ(rt.timeScale(), 1.0f);
  headless::Advance(rt, 0.8);
  EXPECT_EQ(log, (std::vector<const char*>{"real", "game"}));
  EXPECT_NEAR(rt.time() - game0, 0.8, 1e-4);
}

struct ReturnCase {
  std::vector<CoverReason> covers;  // raised in order, then lowered in order
  bool pause;
};

TEST(Cover, TheLastLoweringSaysWhetherToComeBackPaused) {
  const std::vector<ReturnCase> cases = {
      {{CoverReason::Ad}, false},
      {{CoverReason::ConsentForm}, false},
      {{CoverReason::Unfocused}, true},
      {{CoverReason::Hidden}, true},
      {{CoverReason::Rotate}, true},
      {{CoverReason::LostContext}, true},
      {{CoverReason::Hidden, CoverReason::Ad}, true},  // hidden while an ad showed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Cover::Name(c.covers.front()) + std::to_string(c.covers.size()));
    Runtime rt;
    std::vector<bool> cleared;
    auto token = Cover::onCleared().Subscribe([&](bool pause) { cleared.push_back(pause); });
    for (CoverReason r : c.covers) {
      Cover::Raise(r);
      Cover::Raise(r);  // twice is once
    }
    for (CoverReason r : c.covers) {
      EXPECT_TRUE(Cover::Up());
      Cover::Lower(r);
    }
    Cover::Lower(c.covers.front());  // lowering what is down does nothing
    EXPECT_FALSE(Cover::Up());
    EXPECT_EQ(cleared, std::vector<bool>{c.pause});
    Cover::onCleared().Unsubscribe(token);
  }
}

TEST(Cover, ANewRuntimeStartsUncovered) {
  {
    Runtime rt;
    Cover::Raise(CoverReason::Hidden);
  }
  Runtime rt;
  EXPECT_FALSE(Cover::Up());
  EXPECT_FALSE(Audio::paused());
  headless::Advance(rt, 0.5);
  EXPECT_NEAR(rt.time(), 0.5, 1e-4);
}

}  // namespace
