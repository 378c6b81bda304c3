// Background scene loads with held activation.
#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"

using namespace engine;

TEST(AsyncLoad, HeldLoadStaysAtExactlyNinetyPercentUntilAllowedThenSwitchesAndIsDoneLater) {
  Runtime rt;
  int builtB = 0;
  rt.RegisterScene({"A", 0, [] { CreateObject("a-thing"); }});
  rt.RegisterScene({"B", 1, [&] {
                      ++builtB;
                      CreateObject("b-thing");
                    }});
  rt.LoadScene("A");
  auto op = Scenes::LoadSceneAsync("B");
  op->activationAllowed = false;

  float last = 0.0f;
  for (int i = 0; i < 120; ++i) {
    rt.Frame(1.0 / 60);
    EXPECT_GE(op->progress(), last) << "progress never goes back";
    EXPECT_LE(op->progress(), 0.9f);
    last = op->progress();
  }
  EXPECT_EQ(op->progress(), 0.9f);  // exactly the float 0.9f that loaders compare with
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(rt.GetActiveScene().name, "A");
  EXPECT_EQ(builtB, 0);

  op->activationAllowed = true;
  rt.Frame(1.0 / 60);
  EXPECT_EQ(rt.GetActiveScene().name, "B");
  EXPECT_EQ(builtB, 1);
  EXPECT_EQ(rt.FindByPath("a-thing"), nullptr);
  EXPECT_FALSE(op->isDone()) << "isDone turns true in a later frame than the switch";
  rt.Frame(1.0 / 60);
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(op->progress(), 1.0f);
  headless::Advance(rt, 0.5);
  EXPECT_EQ(builtB, 1) << "a finished load switches only once";
}

TEST(AsyncLoad, UnheldLoadSwitchesOnItsOwn) {
  Runtime rt;
  rt.RegisterScene({"A", 0, {}});
  rt.RegisterScene({"B", 1, {}});
  rt.LoadScene("A");
  auto op = rt.LoadSceneAsync("B");
  headless::RunUntil(
      rt, [&] { return op->isDone(); }, 5.0);
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(rt.GetActiveScene().name, "B");
}

namespace {
struct Loader : Component {};

// Waits for a held load with predicates that hold its handle, then lets it switch. The
// predicates are made in statements of their own, never inside the co_await (WaitUntil).
Co AwaitLoad(std::shared_ptr<LoadOperation> op, bool* switched) {
  auto loaded = [op] { return op->progress() >= 0.9f; };
  co_await WaitUntil(loaded);
  op->activationAllowed = true;
  auto done = [op] { return op->isDone(); };
  co_await WaitUntil(done);
  *switched = true;
}
}  // namespace

// A wait may hold the scene load it waits for: the handle stays valid while the sequence
// waits, and it is let go once, whether the sequence ends or dies with the scene its host
// was in.
TEST(AsyncLoad, AWaitHoldingTheLoadKeepsItWhileWaitingAndLetsGoOnce) {
  for (bool hostKept : {true, false}) {
    SCOPED_TRACE(hostKept ? "host kept across the switch" : "host destroyed with the old scene");
    Runtime rt;
    rt.RegisterScene({"A", 0, {}});
    rt.RegisterScene({"B", 1, {}});
    rt.LoadScene("A");
    auto& host = rt.CreateObject("loader").AddComponent<Loader>();
    if (hostKept) rt.KeepAcrossScenes(host.object());
    auto op = rt.LoadSceneAsync("B");
    op->activationAllowed = false;
    bool switched = false;
    StartSequence(host, AwaitLoad(op, &switched));
    EXPECT_GE(op.use_count(), 3) << "held by the test, the runtime and the waiting sequence";
    headless::Advance(rt, 2.0);
    EXPECT_EQ(rt.GetActiveScene().name, "B");
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(switched, hostKept);
    EXPECT_EQ(rt.sequenceCount(), 0u);
    EXPECT_EQ(op.use_count(), 1) << "only the test holds the finished load";
  }
}

// Activating a held load that has finished switches at the end of the same frame;
// anything else is refused and changes nothing.
TEST(AsyncLoad, ActivatingALoadedSceneSwitchesAtTheEndOfThatFrame) {
  Runtime rt;
  struct Activator : Component {
    std::shared_ptr<LoadOperation> op;
    bool* accepted = nullptr;  // outlives the activator, which goes with scene A
    void Update() override {
      if (op) *accepted = Scenes::ActivateLoadedScene(op);
      op = nullptr;
    }
  };
  rt.RegisterScene({"A", 0, [] { CreateObject("a-thing").AddComponent<Activator>(); }});
  rt.RegisterScene({"B", 1, [] { CreateObject("b-thing"); }});
  rt.LoadScene("A");
  auto op = Scenes::LoadSceneAsync("B");
  op->activationAllowed = false;
  auto* activator = rt.FindByPath("a-thing")->GetComponent<Activator>();
  bool accepted = false;
  activator->accepted = &accepted;
  rt.Frame(1.0 / 60);
  activator->op = op;  // still loading
  rt.Frame(1.0 / 60);
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(rt.ActivateLoadedScene(nullptr));
  headless::Advance(rt, 0.5);
  ASSERT_EQ(op->progress(), 0.9f);
  EXPECT_EQ(rt.GetActiveScene().name, "A");
  activator->op = op;
  rt.Frame(1.0 / 60);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(rt.GetActiveScene().name, "B");
  EXPECT_NE(rt.FindByPath("b-thing"), nullptr);
  EXPECT_FALSE(op->isDone());
  rt.Frame(1.0 / 60);
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(rt.ActivateLoadedScene(op)) << "a finished load switches only once";
}
