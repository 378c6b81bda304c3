// The one frame loop: the order of a frame's steps, its clock, and when the next frame
// is due, against a backend with a clock the test moves.
#include "platform/engine/frame_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/runtime.h"
#include "platform/engine/sequence.h"

using namespace engine;

namespace {

// Stands in for the platform side of the loop. It writes its calls into the same list as the
// fixture's runtime callbacks, so a single comparison shows how backend and runtime steps
// interleave.
class ScriptedBackend final : public Backend {
 public:
  // Points at the fixture's list. It must be set before the loop steps, because Poll, Present and
  // SetPointer use it without a null check.
  std::vector<std::string>* log = nullptr;
  std::vector<input::InputEvent> pending;
  double now = 100.0;
  const BackendFeatures& features() const override { return features_; }
  void Poll(std::vector<input::InputEvent>& out) override {
    log->push_back("poll");
    // Events are appended to what the caller already holds, then cleared here, so a scripted event
    // reaches the loop in one frame only.
    out.insert(out.end(), pending.begin(), pending.end());
    pending.clear();
  }
  void Present() override { log->push_back("present"); }
  double Now() const override { return now; }
  void SetPointer(bool captured, bool visible) override {
    log->push_back(std::string("pointer ") + (captured ? "captured" : "free") +
                   (visible ? " shown" : " hidden"));
  }

 private:
  BackendFeatures features_;
};

struct FrameLoopTest : testing::Test {
  Runtime rt;
  std::vector<std::string> log;
  ScriptedBackend backend;
  // The two rate settings are static and outlive a test, so both are set before each one. The
  // expected times below depend on starting at 30 with the high rate off.
  void SetUp() override {
    backend.log = &log;
    Application::SetTargetFrameRate(30);
    Application::SetHighFrameRate(false);
    rt.onInput = [this] { log.push_back("input"); };
    rt.onDraw = [this] { log.push_back("draw"); };
  }
  void TearDown() override { Application::SetTargetFrameRate(30); }
};

TEST_F(FrameLoopTest, AFramePollsRunsTheRuntimeAppliesThePointerAndPresentsInThatOrder) {
  FrameLoop loop(rt, backend);
  backend.pending.push_back(input::KeyDown{input::Key::W});
  loop.deliverEvent = [&](const input::InputEvent& e) {
    log.push_back(std::holds_alternative<input::KeyDown>(e) ? "event W" : "event");
  };
  loop.beforeFrame = [&] { log.push_back("before"); };
  loop.afterFrame = [&] { log.push_back("after"); };
  // The pair is captured first, then visible, so (true, false) is logged as "pointer captured
  // hidden".
  loop.pointerWanted = [] { return std::make_pair(true, false); };
  loop.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"poll", "event W", "before", "input", "draw", "after",
                                           "pointer captured hidden", "present"}));
}

TEST_F(FrameLoopTest, TheStepIsTheWallGapCappedOrTheFixedStep) {
  FrameLoop loop(rt, backend);
  backend.now += 0.05;
  EXPECT_NEAR(loop.Step(), 0.05, 1e-9);
  backend.now += 3.0;  // a stall counts as at most 0.1 s
  EXPECT_NEAR(loop.Step(), 0.1, 1e-9);
  backend.now += 3.0;
  // The 3.0 s gap is first cut to 0.1 s and the 0.5 s is then added on top, giving 0.6. Were the
  // sum capped instead, the step would be 0.1.
  loop.AddPreparedSeconds(0.5);  // preparation on purpose counts in full
  EXPECT_NEAR(loop.Step(), 0.6, 1e-9);
  // With a fixed step the clock no longer matters: the backend moves a whole second and the step
  // is still 1/60.
  loop.SetFixedStep(1.0 / 60.0);
  backend.now += 1.0;
  EXPECT_DOUBLE_EQ(loop.Step(), 1.0 / 60.0);
}

TEST_F(FrameLoopTest, FramesComeAtTheTargetRateAndAnEarlyFrameKeepsTheRhythm) {
  FrameLoop loop(rt, backend);
  loop.Step();  // the first frame: due at once
  const double period = 1.0 / 30.0;
  EXPECT_NEAR(loop.NextFrameDue(), 100.0 + period, 1e-9);
  EXPECT_FALSE(loop.FrameDue());
  // The clock stands at about 100.0167. The extra frame leaves the due moment at 100.0333, where
  // pacing from the early frame would have moved it to 100.05.
  backend.now = 100.0 + period / 2;  // an early frame (a worker's result) ...
  loop.Step();
  EXPECT_NEAR(loop.NextFrameDue(), 100.0 + period, 1e-9) << "... does not shift the paced moment";
  backend.now = 100.0 + period;
  EXPECT_TRUE(loop.FrameDue());
  loop.Step();
  EXPECT_NEAR(loop.NextFrameDue(), 100.0 + 2 * period, 1e-9);

  Application::SetHighFrameRate(true);  // the player's 60 raises the game's 30
  backend.now = 100.0 + 2 * period;
  loop.Step();
  EXPECT_NEAR(loop.NextFrameDue(), 100.0 + 2 * period + 1.0 / 60.0, 1e-9);
}

TEST_F(FrameLoopTest, AJitteringCallerWithinTheToleranceKeepsEveryOtherDisplayFrame) {
  // A 60 Hz display calling a 30 fps game, each call up to 1 ms early or late.
  FrameLoop loop(rt, backend);
  loop.SetPaceTolerance(0.004);
  int ran = 0;
  for (int call = 0; call < 60; ++call) {
    // The offset cycles through -1, 0 and +1 ms. Calls two apart are nominally one 33.3 ms period
    // apart, so the 4 ms tolerance absorbs the jitter, while the call between them is about 16.7
    // ms early and is turned down. That leaves 30 of the 60 calls.
    backend.now = 100.0 + call / 60.0 + ((call % 3) - 1) * 0.001;
    // Call 0 happens at 99.999, before the clock value the loop was built with, so it runs without
    // asking FrameDue.
    if (call == 0 || loop.FrameDue()) {
      loop.Step();
      ++ran;
    }
  }
  EXPECT_EQ(ran, 30);
}

TEST_F(FrameLoopTest, AKeptWaitOrASceneSwitchBringsTheNextFrameForward) {
  rt.RegisterScene({"Other", 1, [] {}});
  FrameLoop loop(rt, backend);
  loop.Step();
  struct Host : Component {};
  auto& host = CreateObject("host").AddComponent<Host>();
  auto wait = [](double until) -> Co { co_await WaitUntilRealTime(until); };
  StartSequence(host, wait(rt.realtime() + 0.01));
  EXPECT_NEAR(loop.NextFrameDue(), 100.0 + 0.01, 1e-3) << "the kept wait's moment, not the paced one";

  rt.onDraw = [this] { rt.LoadScene("Other"); };  // switches at the end of this frame
  // Only 1 ms has passed, which is before both the paced moment and the end of the wait, so a due
  // frame after this step can only come from the scene switch.
  backend.now += 0.001;
  loop.Step();
  EXPECT_TRUE(loop.FrameDue()) << "a new scene is shown at once";
}

TEST(BackendFeatures, AFrontEndsFeaturesAreReadUntilItUninstallsThem) {
  EXPECT_EQ(CurrentBackend().name, "headless");
  BackendFeatures web;
  web.name = "web";
  web.canQuit = false;
  InstallBackendFeatures(web);
  EXPECT_FALSE(CurrentBackend().canQuit);
  // The installed features are global to the process, so the reset also gives later tests the
  // headless defaults back.
  ResetBackendFeatures();
  EXPECT_TRUE(CurrentBackend().canQuit);
}

}  // namespace
