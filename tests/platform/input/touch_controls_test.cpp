#include "platform/input/touch_controls.h"

#include "input_fixture.h"
#include "platform/engine/ui/ui.h"

using input::FingerDown;
using input::FingerMove;
using input::FingerUp;
using input::Vec2;

namespace {

// Canvas points of the default layout on a 1280 x 720 canvas.
constexpr Vec2 kStick{200, 150};
constexpr Vec2 kLook{800, 600};
constexpr Vec2 kFire{1280 - 190, 190};
constexpr Vec2 kAim{1280 - 385, 120};

class TouchControls : public test::InputFixture {
 protected:
  TouchControls() {
    canvas.AddComponent<engine::ui::Canvas>();
    rig = &input::BuildTouchControls(canvas);
  }
  void Down(int64_t id, Vec2 p) { Post(FingerDown{id, At(p.x, p.y)}); }
  void Move(int64_t id, Vec2 p) { Post(FingerMove{id, At(p.x, p.y)}); }
  void Up(int64_t id, Vec2 p) { Post(FingerUp{id, At(p.x, p.y)}); }
  kit::InputState State() const { return Read(*rig); }

  engine::Object& canvas = engine::CreateObject("HUD");
  input::InputRig* rig = nullptr;
};

TEST_F(TouchControls, EachFingerStaysWithTheControlItWentDownOn) {
  // Three fingers at once: the left thumb moves, the right thumb looks, a third fires.
  Down(1, kStick);
  Down(2, kLook);
  Down(3, kFire);
  Frame();
  auto s = State();
  EXPECT_TRUE(s.firePress);
  EXPECT_TRUE(s.fireHold);
  EXPECT_EQ(s.move, Vec2(0));
  EXPECT_EQ(s.lookX, 0.0f);

  Move(1, kStick + Vec2(0, 100));  // up the screen, past the stick's radius: full forward
  Move(2, kLook + Vec2(50, 10));   // drag right and a little up
  Frame();
  s = State();
  EXPECT_NEAR(s.move.y, 1.0f, 1e-5f);
  EXPECT_NEAR(s.move.x, 0.0f, 1e-5f);
  EXPECT_NEAR(rig->GetAxisRaw(input::kMouseX), 50 * rig->touchLookPerUnit, 1e-4f);
  EXPECT_NEAR(rig->GetAxisRaw(input::kMouseY), 10 * rig->touchLookPerUnit, 1e-4f);
  EXPECT_TRUE(s.fireHold);
  EXPECT_FALSE(s.firePress);

  // The stick finger wanders over the look area: it still moves, it does not look.
  Move(1, Vec2(900, 400));
  Up(2, kLook + Vec2(50, 10));
  Frame();
  s = State();
  EXPECT_GT(s.move.x, 0.9f);
  EXPECT_EQ(s.lookX, 0.0f);
  EXPECT_TRUE(s.fireHold);

  // Dragging the finger on Fire also turns the view.
  Move(3, kFire + Vec2(-20, 0));
  Frame();
  EXPECT_NEAR(rig->GetAxisRaw(input::kMouseX), -20 * rig->touchLookPerUnit, 1e-4f);
  EXPECT_TRUE(State().fireHold);

  Up(1, Vec2(900, 400));
  Up(3, kFire);
  Frame();
  s = State();
  EXPECT_EQ(s.move, Vec2(0));
  EXPECT_FALSE(s.fireHold);
}

TEST_F(TouchControls, StickHasADeadZoneAndASecondFingerIsIgnored) {
  Down(1, kStick);
  Move(1, kStick + Vec2(5, 0));   // 5 of 90 units: inside the dead zone
  Down(2, kStick + Vec2(60, 0));  // another finger on the stick zone
  Frame();
  EXPECT_EQ(State().move, Vec2(0));
  Move(2, kStick + Vec2(200, 0));
  Move(1, kStick + Vec2(-45, 0));
  Frame();
  auto s = State();
  EXPECT_LT(s.move.x, -0.3f);
  EXPECT_GT(s.move.x, -0.6f);  // half deflection, less the dead zone
}

TEST_F(TouchControls, ShownAtTheFirstTouchOrWhenTheMouseStandsIn) {
  engine::Object* controls = rig->controls.get();
  Frame();
  EXPECT_FALSE(controls->activeFlag());
  Down(7, kFire);  // the very first touch already lands on a button
  Frame();
  EXPECT_TRUE(controls->activeFlag());
  EXPECT_TRUE(rig->GetButtonDown(input::kFire));

  input::ResetInput();
  input::InstallInputHook(rt);
  Frame();
  EXPECT_FALSE(controls->activeFlag());
  input::Settings::mouseAsTouch = true;
  Frame();
  EXPECT_TRUE(controls->activeFlag());
}

TEST_F(TouchControls, AimAndSprintToggleOnTap) {
  Down(1, kAim);
  Up(1, kAim);
  Frame();
  EXPECT_TRUE(State().aimHold);
  Frame();
  EXPECT_TRUE(State().aimHold);
  Down(1, kAim);
  Up(1, kAim);
  Frame();
  EXPECT_FALSE(State().aimHold);
}

TEST_F(TouchControls, FireTappedWithinOneFrameIsAPressWithoutHold) {
  Down(4, kFire);
  Up(4, kFire);
  Frame();
  EXPECT_TRUE(State().firePress);
  EXPECT_FALSE(State().fireHold);
  Frame();
  EXPECT_FALSE(State().firePress);
}

TEST_F(TouchControls, MouseStandsInForAFingerWhenAsked) {
  input::Settings::mouseAsTouch = true;
  Lock();  // the look component locks the cursor while playing; the stand-in ignores it
  Post(input::MouseMove{At(kLook.x, kLook.y), {0, 0}});
  Post(input::MouseButtonDown{input::MouseButton::Left, At(kLook.x, kLook.y)});
  Frame();
  EXPECT_FALSE(State().fireHold);  // the left button is a finger on the look area, not the trigger
  Post(input::MouseMove{At(kLook.x + 40, kLook.y), {40, 0}});
  Frame();
  EXPECT_NEAR(rig->GetAxisRaw(input::kMouseX), 40 * rig->touchLookPerUnit, 1e-4f);
  Post(input::MouseButtonUp{input::MouseButton::Left, At(kLook.x + 40, kLook.y)});
  Post(input::MouseMove{At(kLook.x + 90, kLook.y), {50, 0}});  // hovering does not look
  Frame();
  EXPECT_EQ(rig->GetAxisRaw(input::kMouseX), 0.0f);
  EXPECT_FALSE(input::Cursor::ShouldCapturePointer());
}

TEST_F(TouchControls, APanelAboveTheControlsTakesTheTouches) {
  auto& pauseCanvas = engine::CreateObject("PauseCanvas");
  pauseCanvas.AddComponent<engine::ui::Canvas>().sortOrder = 5;
  auto& panel = engine::CreateObject("Panel", &pauseCanvas);
  panel.AddComponent<engine::ui::RectTransform>().Stretch();
  panel.AddComponent<engine::ui::Image>().color = engine::Color(0, 0, 0, 0.7f);
  auto& resume = engine::CreateObject("Resume", &panel);
  resume.AddComponent<engine::ui::RectTransform>().Place(Vec2(0.5f), Vec2(0), Vec2(200, 80));
  resume.AddComponent<engine::ui::Image>();
  auto& button = resume.AddComponent<engine::ui::Button>();
  int clicks = 0;
  button.onClick.Subscribe([&] { ++clicks; });

  Down(1, kLook);  // on the panel, over the look area
  Down(2, Vec2(640, 360));
  Frame();
  Move(1, kLook + Vec2(80, 0));
  Up(2, Vec2(640, 360));
  Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(rig->GetAxisRaw(input::kMouseX), 0.0f);

  pauseCanvas.SetActive(false);
  Up(1, kLook);
  Down(3, kLook);
  Move(3, kLook + Vec2(10, 0));
  Frame();
  EXPECT_NEAR(rig->GetAxisRaw(input::kMouseX), 10 * rig->touchLookPerUnit, 1e-4f);
}

TEST_F(TouchControls, ButtonsFollowTheScreenEdgeOnAWidePhone) {
  Post(input::WindowResize{2400, 1080});  // 20:9: the canvas is 1600 units wide
  Post(FingerDown{1, Vec2((1600.0f - 190.0f) / 1600.0f, 1.0f - 190.0f / 720.0f)});
  Frame();
  EXPECT_TRUE(State().fireHold);
}

TEST_F(TouchControls, FocusLossLiftsEveryFinger) {
  Down(1, kStick);
  Down(3, kFire);
  Move(1, kStick + Vec2(100, 0));
  Frame();
  ASSERT_TRUE(State().fireHold);
  Post(input::FocusLost{});
  Frame();
  auto s = State();
  EXPECT_FALSE(s.fireHold);
  EXPECT_EQ(s.move, Vec2(0));
}

}  // namespace
