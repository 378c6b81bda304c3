// Background scene loads with held activation.
#include <gtest/gtest.h>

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
  auto op = SceneManager::LoadSceneAsync("B");
  op->allowSceneActivation = false;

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

  op->allowSceneActivation = true;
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
