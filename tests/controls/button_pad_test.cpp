#include "controls/button_pad.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"
#include "platform/engine/input_events.h"
#include "platform/input/input.h"
#include "platform/input/rig.h"
#include "platform/input/touch_controls.h"
#include "support/log_capture.h"

namespace {

using Seen = std::pair<bool, bool>;  // (pressed, held) of button 1 as a reader saw it

// Polls button 1 every frame, like a component that would read the pad.
class Reader : public engine::Component {
 public:
  engine::Ref<ButtonPad> pad;
  std::vector<Seen> seen;
  void Update() override { seen.push_back({pad->Button1Pressed(), pad->Button1Held()}); }
};

// Calls the pad's handlers from its own Update, as a script in the scene would.
class Presser : public engine::Component {
 public:
  engine::Ref<ButtonPad> pad;
  std::vector<std::pair<uint64_t, bool>> plan;  // (frame, down?) on button 1
  void Update() override {
    for (auto& [frame, down] : plan)
      if (frame == engine::Time::frameCount())
        down ? pad->Button1_OnPinterDown() : pad->Button1_OnPointerUp();
  }
};

// Canvas point of pad button k (1280 x 720).
input::Vec2 ButtonAt(int k) {
  return input::Vec2((100.0f + 150.0f * (k - 1)) / 1280.0f, 1.0f - 100.0f / 720.0f);
}

class ButtonPadTest : public ::testing::Test {
 protected:
  ButtonPadTest() {
    input::InstallInputHook(rt);
    // Scene order: early reader, presser, the pad's canvas, late reader.
    early = &engine::CreateObject("Early").AddComponent<Reader>();
    presser = &engine::CreateObject("Presser").AddComponent<Presser>();
    auto& canvas = engine::CreateObject("Canvas");
    canvas.AddComponent<engine::ui::Canvas>();
    auto& padObject = engine::CreateObject("Pad", &canvas);
    padObject.AddComponent<engine::ui::RectTransform>().Stretch();
    pad = &padObject.AddComponent<ButtonPad>();
    for (int k = 1; k <= ButtonPad::kButtons; ++k) {
      auto& b = engine::CreateObject("Button" + std::to_string(k), &padObject);
      b.AddComponent<engine::ui::RectTransform>().Place(
          input::Vec2(0), input::Vec2(100.0f + 150.0f * (k - 1), 100.0f), input::Vec2(100));
      b.AddComponent<engine::ui::Image>();
      b.AddComponent<engine::ui::Button>();
    }
    WireButtonPad(*pad);
    late = &engine::CreateObject("Late").AddComponent<Reader>();
    early->pad = late->pad = presser->pad = pad;
  }
  void Finger(bool down, int64_t finger, int k) {
    if (down)
      input::PostEvent(input::FingerDown{finger, ButtonAt(k)});
    else
      input::PostEvent(input::FingerUp{finger, ButtonAt(k)});
  }
  void Frame() { rt.Frame(1.0 / 60.0); }

  engine::Runtime rt;
  Reader* early = nullptr;
  Reader* late = nullptr;
  Presser* presser = nullptr;
  ButtonPad* pad = nullptr;
};

// One pointer action on button 1: from a finger (dispatched at the frame's input
// point, before every Update) or from the presser's Update (between the readers).
struct Action {
  uint64_t frame;
  bool fromUpdate;
  bool down;
  int64_t finger = 1;
};

struct TimelineCase {
  const char* name;
  std::vector<Action> actions;
  std::vector<Seen> early, late;  // frames 1..4
};

TEST_F(ButtonPadTest, PressedAndHeldTimeline) {
  const Seen idle{false, false}, both{true, true}, held{false, true}, pressedOnly{true, false};
  const std::vector<TimelineCase> cases = {
      {"finger down in frame 1, up in frame 3",
       {{1, false, true}, {3, false, false}},
       {both, held, idle, idle},
       {both, held, idle, idle}},
      {"down from an Update: a reader that ran earlier never sees the press",
       {{1, true, true}, {3, true, false}},
       {idle, held, held, idle},
       {both, held, idle, idle}},
      {"down and up within one frame: pressed for the rest of it, never held",
       {{1, false, true}, {1, false, false}},
       {pressedOnly, idle, idle, idle},
       {pressedOnly, idle, idle, idle}},
      {"two downs in one frame: both resets clear pressed, held until the next up",
       {{1, false, true, 1}, {1, false, true, 2}, {3, false, false, 1}},
       {both, held, idle, idle},
       {both, held, idle, idle}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input::ResetInput();
    input::InstallInputHook(rt);
    for (int k = 1; k <= 7; ++k) pad->OnPointerUp(k);
    Frame();  // clears anything left pressed by the previous case
    early->seen.clear();
    late->seen.clear();
    presser->plan.clear();
    uint64_t base = rt.frameCount();
    for (uint64_t f = 1; f <= 4; ++f) {
      for (const Action& a : c.actions) {
        if (a.frame != f) continue;
        if (a.fromUpdate)
          presser->plan.push_back({base + f, a.down});
        else
          Finger(a.down, a.finger, 1);
      }
      Frame();
    }
    EXPECT_EQ(early->seen, c.early);
    EXPECT_EQ(late->seen, c.late);
    EXPECT_EQ(rt.sequenceCount(), 0u);  // every reset sequence has finished
  }
}

TEST_F(ButtonPadTest, APointerUpLeavesTheOtherButtonsAlone) {
  Finger(true, 1, 1);
  Finger(true, 2, 2);
  Finger(true, 5, 5);
  Frame();
  Finger(false, 2, 2);
  Frame();
  EXPECT_TRUE(pad->Button1Held());
  EXPECT_FALSE(pad->Button2Held());
  EXPECT_TRUE(pad->Button5Held());
  for (int k : {3, 4, 6, 7}) {
    EXPECT_FALSE(pad->Held(k)) << k;
    EXPECT_FALSE(pad->Pressed(k)) << k;
  }
  // The named members reach the right button.
  pad->Button7_OnPinterDown();
  EXPECT_TRUE(pad->Button7Pressed());
  EXPECT_TRUE(pad->Button7Held());
  EXPECT_FALSE(pad->Button6Held());
  pad->Button7_OnPointerUp();
  EXPECT_FALSE(pad->Button7Held());
  EXPECT_TRUE(pad->Button7Pressed());  // the up leaves pressed alone
}

TEST_F(ButtonPadTest, EnableButtonShowsAndHidesByNumberWithoutTouchingState) {
  Finger(true, 1, 3);
  Frame();
  engine::Object* third = pad->object().children()[2];
  pad->EnableButton(3, false);
  EXPECT_FALSE(third->activeFlag());
  EXPECT_TRUE(pad->object().children()[1]->activeFlag());
  EXPECT_TRUE(pad->Button3Held());
  pad->EnableButton(3, true);
  EXPECT_TRUE(third->activeFlag());
  EXPECT_TRUE(pad->Button3Held());

  test::LogCapture log;
  pad->EnableButton(8, false);  // no eighth child: logged, nothing changes
  pad->EnableButton(0, false);
  EXPECT_TRUE(log.Has("ButtonPad: no button number 8"));
  for (auto* child : pad->object().children()) EXPECT_TRUE(child->activeFlag());
}

TEST(ButtonPadOnTouchLayout, CarriesTheSevenTouchButtons) {
  engine::Runtime rt;
  input::InstallInputHook(rt);
  auto& canvas = engine::CreateObject("HUD");
  canvas.AddComponent<engine::ui::Canvas>();
  input::BuildTouchControls(canvas);
  engine::Object* group = canvas.Find("TouchControls/Buttons");
  ASSERT_NE(group, nullptr);
  auto& pad = group->AddComponent<ButtonPad>();
  WireButtonPad(pad);
  auto& reader = engine::CreateObject("Reader").AddComponent<Reader>();
  reader.pad = pad;
  // Button 1 is Fire, at (1090, 190) on the 1280 x 720 canvas.
  input::PostEvent(input::FingerDown{9, input::Vec2(1090.0f / 1280.0f, 1.0f - 190.0f / 720.0f)});
  rt.Frame(1.0 / 60.0);
  rt.Frame(1.0 / 60.0);
  EXPECT_EQ(reader.seen, (std::vector<Seen>{{true, true}, {false, true}}));
  pad.EnableButton(7, false);  // the pause button, when the HUD has its own
  EXPECT_FALSE(group->children()[6]->activeFlag());
  EXPECT_EQ(group->children()[6]->name(), input::kPause);
}

}  // namespace
