/*
 * Steps a runtime in fixed 1/64 s frames and compares object positions and callback counts with
 * values worked out by hand. The fixture holds the Runtime by value, so a test starts with its own
 * clock, time scale and objects. A tween is started on an object, frames move it along, and the
 * position is read back from the object's transform.
 */
#include "platform/tween/tween.h"

#include <gtest/gtest.h>

#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"

using namespace engine;

namespace {
// 1/64 s frames keep every time exact in binary.
constexpr double kStep = 1.0 / 64.0;

class TweenTest : public ::testing::Test {
 protected:
  // Runs whole frames and stops at the first one that reaches t; a t already passed runs none, so
  // sample times must ascend.
  void RunUntil(double t) {
    while (rt.time() < t - 1e-9) rt.Frame(kStep);
  }
  Runtime rt;
};
}  // namespace

TEST_F(TweenTest, MovesLinearlyAfterItsDelayWithoutSnappingAndCompletesOnce) {
  auto& obj = rt.CreateObject("shine");
  obj.transform().localPosition = {0, 10, 0};
  int done = 0;
  tween::LocalMoveY(obj, 20.0f, 2.0f).SetEase(tween::Ease::Linear).SetDelay(1.0f).OnComplete([&] { ++done; });
  struct Sample {
    double t;
    float y;
  } samples[] = {{0.5, 10.0f},   {1.0, 10.0f}, {1.5, 12.5f}, {2.0 + 1.0 / 64, 15.078125f},
                 {2.75, 18.75f}, {3.0, 20.0f}};
  // The delay is not part of the 2 s duration: at 1.5 s the tween is 0.5 s in, so y = 10 + 10 *
  // 0.5 / 2 = 12.5.
  for (const auto& s : samples) {
    RunUntil(s.t);
    EXPECT_FLOAT_EQ(obj.transform().localPosition.y, s.y) << "at " << s.t << " s";
  }
  RunUntil(4.0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(tween::ActiveCount(), 0u);
  EXPECT_EQ(obj.transform().localPosition.x, 0.0f) << "only the tweened axis moves";
}

TEST_F(TweenTest, GameTimeStopsWithTheTimeScaleUnlessUnscaled) {
  auto& a = rt.CreateObject("a");
  auto& b = rt.CreateObject("b");
  tween::LocalMoveX(a, 1.0f, 1.0f);
  tween::LocalMoveX(b, 1.0f, 1.0f).SetUnscaled();
  rt.SetTimeScale(0.0f);
  headless::Advance(rt, 0.5, {kStep});
  EXPECT_EQ(a.transform().localPosition.x, 0.0f);
  EXPECT_NEAR(b.transform().localPosition.x, 0.5f, 1e-5f);
}

TEST_F(TweenTest, KilledOrOrphanedTweensNeverCallBack) {
  auto& a = rt.CreateObject("a");
  auto& b = rt.CreateObject("b");
  int calls = 0;
  auto h = tween::LocalMoveY(a, 5.0f, 0.5f).OnComplete([&] { ++calls; });
  tween::LocalMoveY(b, 5.0f, 0.5f).OnComplete([&] { ++calls; });
  rt.Frame(kStep);
  rt.Frame(kStep);
  h.Kill();
  EXPECT_FALSE(h.active());
  Destroy(&b);
  headless::Advance(rt, 1.0, {kStep});
  EXPECT_EQ(calls, 0);
  EXPECT_LT(a.transform().localPosition.y, 5.0f);

  // No frame runs before the kill, so the jump to 7 comes from Kill itself.
  auto c = tween::LocalMoveY(a, 7.0f, 10.0f).OnComplete([&] { ++calls; });
  c.Kill(true);
  EXPECT_EQ(a.transform().localPosition.y, 7.0f);
  EXPECT_EQ(calls, 1) << "killing with complete jumps to the end and calls back";
}

TEST_F(TweenTest, ACallbackMayStartTheNextTween) {
  auto& a = rt.CreateObject("a");
  int laps = 0;
  std::function<void()> lap = [&] {
    ++laps;
    a.transform().localPosition.y = 0.0f;
    tween::LocalMoveY(a, 1.0f, 0.25f).OnComplete(lap);
  };
  tween::LocalMoveY(a, 1.0f, 0.25f).OnComplete(lap);
  // A lap takes 16 frames, so the fourth ends at frame 64; the extra frame is slack, and a fifth
  // would need 80.
  headless::Advance(rt, 1.0 + kStep, {kStep});
  EXPECT_EQ(laps, 4);
}
