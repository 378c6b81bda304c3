/*
 * Schedules callbacks through a host component and checks that the wait counts real time rather
 * than game time, fires once, and is dropped when the host's object is destroyed or deactivated.
 */
#include "common/wait_script.h"

#include <gtest/gtest.h>

#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"

namespace {
struct Host : engine::Component {};

TEST(WaitScript, RunsOnceAfterRealTimeEvenWhileTimeIsFrozen) {
  engine::Runtime rt;
  auto& host = engine::CreateObject("host").AddComponent<Host>();
  rt.SetTimeScale(0.0f);
  int runs = 0;
  double ranAt = -1;
  WaitScript::WaitSecs(host, 2.0f, [&] {
    ++runs;
    ranAt = rt.realtime();
  });
  // 1.9 s stays short of the 2 s wait and the next 0.2 s crosses it, so the callback must fall
  // inside the second call.
  engine::headless::Advance(rt, 1.9);
  EXPECT_EQ(runs, 0);
  engine::headless::Advance(rt, 0.2);
  EXPECT_EQ(runs, 1);
  EXPECT_GE(ranAt, 2.0 - 1e-9);
  EXPECT_LT(ranAt, 2.0 + 2.0 / 60);
  EXPECT_EQ(rt.time(), 0.0);  // game time never moved
  engine::headless::Advance(rt, 5.0);
  EXPECT_EQ(runs, 1);
}

TEST(WaitScript, DiesWithItsHost) {
  engine::Runtime rt;
  auto& destroyed = engine::CreateObject("destroyed").AddComponent<Host>();
  auto& deactivated = engine::CreateObject("deactivated").AddComponent<Host>();
  int runs = 0;
  WaitScript::WaitSecs(destroyed, 1.0f, [&] { ++runs; });
  WaitScript::WaitSecs(deactivated, 1.0f, [&] { ++runs; });
  engine::headless::Advance(rt, 0.5);
  engine::Destroy(&destroyed.object());
  deactivated.object().SetActive(false);
  engine::headless::Advance(rt, 2.0);
  // Reactivating the object must not revive the wait: two more seconds pass and the count stays 0.
  deactivated.object().SetActive(true);
  engine::headless::Advance(rt, 2.0);
  EXPECT_EQ(runs, 0);
}
}  // namespace
