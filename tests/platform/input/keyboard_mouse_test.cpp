/*
 * Posts raw keyboard, mouse and window events and checks what the game gets to see of them. An
 * event goes into a queue, the hook on the runtime dispatches it during the next Frame, and Read
 * then turns the rig's state into a kit::InputState. Nothing changes before that Frame, so each
 * test posts first, runs a frame and reads last. Mouse buttons and motion count for the game only
 * while the cursor is locked, whereas keys work either way. The cursor lock, the event queue and
 * the cover live outside the fixture's runtime, so a test can affect the next one through them.
 */
#include <functional>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "platform/engine/cover.h"
#include "platform/engine/ui/ui.h"

using input::InputEvent;
using input::Key;
using input::MouseButton;

namespace {

class KeyboardMouse : public test::InputFixture {
 protected:
  // The reference is good only until the rig's object is destroyed, as the table test does after
  // each case.
  input::InputRig& MakeRig() { return engine::CreateObject("InputRig").AddComponent<input::InputRig>(); }
};

// One row of the mapping table: the events are posted in order and all dispatched in a single
// frame before the check runs.
struct MappingCase {
  const char* name;
  bool locked;  // the pointer is locked (the game is running)
  std::vector<InputEvent> events;
  // The rows pass generic lambdas; their auto& deduces a const InputState.
  std::function<void(const kit::InputState&)> expect;
};

TEST_F(KeyboardMouse, EventsMapIntoTheInputState) {
  // clang-format off
  const std::vector<MappingCase> cases = {
      {"W walks forward", true, {input::KeyDown{Key::W}},
       [](auto& s) { EXPECT_EQ(s.move, input::Vec2(0, 1)); }},
      {"A strafes left", true, {input::KeyDown{Key::A}},
       [](auto& s) { EXPECT_EQ(s.move, input::Vec2(-1, 0)); }},
      {"W+D is no faster than W", true, {input::KeyDown{Key::W}, input::KeyDown{Key::D}},
       [](auto& s) {
         // Both keys give (1, 1), of length 1.41, which is scaled back to length 1, about (0.71,
         // 0.71).
         EXPECT_NEAR(glm::length(s.move), 1.0f, 1e-5f);
         EXPECT_GT(s.move.x, 0.0f);
       }},
      {"A+D cancel", true, {input::KeyDown{Key::A}, input::KeyDown{Key::D}},
       [](auto& s) { EXPECT_EQ(s.move, input::Vec2(0)); }},
      {"arrows move too", true, {input::KeyDown{Key::Down}},
       [](auto& s) { EXPECT_EQ(s.move, input::Vec2(0, -1)); }},
      {"R reloads", true, {input::KeyDown{Key::R}}, [](auto& s) { EXPECT_TRUE(s.reloadPress); }},
      {"Space jumps", true, {input::KeyDown{Key::Space}}, [](auto& s) { EXPECT_TRUE(s.jumpPress); }},
      {"Shift sprints", true, {input::KeyDown{Key::LeftShift}}, [](auto& s) { EXPECT_TRUE(s.sprintHold); }},
      {"3 picks slot 3", true, {input::KeyDown{Key::Alpha3}}, [](auto& s) { EXPECT_EQ(s.selectSlot, 3); }},
      {"left button fires", true, {input::MouseButtonDown{MouseButton::Left}},
       [](auto& s) {
         EXPECT_TRUE(s.fireHold);
         EXPECT_TRUE(s.firePress);
       }},
      {"right button aims", true, {input::MouseButtonDown{MouseButton::Right}},
       [](auto& s) { EXPECT_TRUE(s.aimHold); }},
      {"wheel up cycles forward", true, {input::MouseWheel{1.0f}}, [](auto& s) { EXPECT_EQ(s.cycle, 1); }},
      {"wheel down cycles back", true, {input::MouseWheel{-2.0f}}, [](auto& s) { EXPECT_EQ(s.cycle, -1); }},
      {"mouse motion looks (right, and up when moved up)", true,
       {input::MouseMove{{0.5f, 0.5f}, {12, -4}}, input::MouseMove{{0.5f, 0.5f}, {8, 0}}},
       [](auto& s) {
         // Motion within a frame adds up: 12 + 8 = 20 counts, times 0.05, gives 1.0.
         EXPECT_FLOAT_EQ(s.lookX, 20 * 0.05f);
         // Screen y grows downwards, so the sign flips: -4 + 0 becomes a look up of 0.2.
         EXPECT_FLOAT_EQ(s.lookY, 4 * 0.05f);
       }},
      {"free cursor: clicks do not fire", false, {input::MouseButtonDown{MouseButton::Left}},
       [](auto& s) {
         EXPECT_FALSE(s.fireHold);
         EXPECT_FALSE(s.firePress);
       }},
      {"free cursor: motion does not look", false, {input::MouseMove{{0.5f, 0.5f}, {30, 30}}},
       [](auto& s) { EXPECT_EQ(s.lookX, 0.0f); }},
      {"free cursor: keys still work", false, {input::KeyDown{Key::W}},
       [](auto& s) { EXPECT_EQ(s.move.y, 1.0f); }},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The checks sit in lambdas up in the table, so a failure would not otherwise tell which case
    // was running.
    SCOPED_TRACE(c.name);
    // The free-cursor rows never unlock anything themselves; they rely on this reset to undo the
    // Lock and the held keys of earlier rows.
    input::ResetInput();
    input::InstallInputHook(rt);
    auto& rig = MakeRig();
    // Must come before the frame that dispatches the events: a button pressed under a free cursor
    // does not fire, even once the cursor is locked.
    if (c.locked) Lock();
    for (const auto& e : c.events) Post(e);
    Frame();
    c.expect(Read(rig));
    // Otherwise the rigs of earlier cases would stay beside the new one.
    engine::Destroy(&rig.object());
  }
}

TEST_F(KeyboardMouse, EdgesLastOneFrameAndHoldsUntilRelease) {
  auto& rig = MakeRig();
  Lock();
  Post(input::KeyDown{Key::R});
  Post(input::KeyDown{Key::LeftShift});
  Post(input::MouseButtonDown{MouseButton::Left});
  Frame();
  EXPECT_TRUE(Read(rig).reloadPress);
  // A second Read in the same frame still sees the press, so reading does not use it up.
  EXPECT_TRUE(Read(rig).firePress);
  Post(input::KeyDown{Key::R, true});  // auto-repeat is no new press
  Frame();
  auto s = Read(rig);
  EXPECT_FALSE(s.reloadPress);
  EXPECT_FALSE(s.firePress);
  EXPECT_TRUE(s.fireHold);
  EXPECT_TRUE(s.sprintHold);
  Post(input::KeyUp{Key::LeftShift});
  Post(input::MouseButtonUp{MouseButton::Left});
  Frame();
  s = Read(rig);
  EXPECT_FALSE(s.sprintHold);
  EXPECT_FALSE(s.fireHold);
  // The release is an edge as well, reported in the frame that dispatches the button's up event.
  EXPECT_TRUE(rig.GetButtonUp(input::kFire));
  EXPECT_TRUE(input::Input::GetKeyUp(Key::LeftShift));
}

// A tap shorter than a frame must not get lost: the press edge is kept although the key is already
// up when the frame is read, so GetButtonDown is true while GetButton is false.
TEST_F(KeyboardMouse, DownAndUpInOneFrameStillPresses) {
  auto& rig = MakeRig();
  Post(input::KeyDown{Key::Space});
  Post(input::KeyUp{Key::Space});
  Frame();
  EXPECT_TRUE(rig.GetButtonDown(input::kJump));
  EXPECT_FALSE(rig.GetButton(input::kJump));
  Frame();
  EXPECT_FALSE(rig.GetButtonDown(input::kJump));
}

// The rig ties firing to a press made under the lock, not to the button's raw state. Input
// therefore reports the button as held while fireHold stays false, until a release and a new press
// arrive.
TEST_F(KeyboardMouse, ClickOnAPanelHeldIntoPlayDoesNotFire) {
  auto& rig = MakeRig();
  Post(input::MouseButtonDown{MouseButton::Left, {0.5f, 0.5f}});  // cursor free: a UI click
  Frame();
  Lock();  // the game resumes and locks the pointer while the button is still down
  Frame();
  Frame();
  EXPECT_TRUE(input::Input::GetMouseButton(MouseButton::Left));
  EXPECT_FALSE(Read(rig).fireHold);
  Post(input::MouseButtonUp{MouseButton::Left});
  Post(input::MouseButtonDown{MouseButton::Left});
  Frame();
  EXPECT_TRUE(Read(rig).firePress);
}

TEST_F(KeyboardMouse, LookAxesCarryTheirScale) {
  auto& rig = MakeRig();
  rig.Axis(input::kMouseX).scale = 2.5f;
  rig.Axis(input::kMouseY).scale = 2.5f;
  Lock();
  Post(input::MouseMove{{0.5f, 0.5f}, {10, 10}});
  Frame();
  auto s = Read(rig);
  EXPECT_FLOAT_EQ(s.lookX, 10 * 0.05f * 2.5f);
  EXPECT_FLOAT_EQ(s.lookY, -10 * 0.05f * 2.5f);
  // Look is a per-frame amount, so it must fall back to zero rather than keep its last value.
  Frame();  // no motion this frame
  EXPECT_EQ(Read(rig).lookX, 0.0f);
}

TEST_F(KeyboardMouse, EscapeRaisesPauseOncePerPress) {
  auto& rig = MakeRig();
  int pauses = 0;
  rig.onPause.Subscribe([&] { ++pauses; });
  Post(input::KeyDown{Key::Escape});
  Frame();
  EXPECT_EQ(pauses, 1);
  EXPECT_TRUE(input::Actions::PausePressed());
  Frame();  // still held
  EXPECT_EQ(pauses, 1);
  EXPECT_FALSE(input::Actions::PausePressed());
  // The release and the new press share one frame and still count as a second press.
  Post(input::KeyUp{Key::Escape});
  Post(input::KeyDown{Key::Escape});
  Frame();
  EXPECT_EQ(pauses, 2);
}

// A window without focus does not receive the key releases, so without this event W would stay
// held and the player would walk on.
TEST_F(KeyboardMouse, FocusLossReleasesEverythingHeld) {
  auto& rig = MakeRig();
  Lock();
  Post(input::KeyDown{Key::W});
  Post(input::MouseButtonDown{MouseButton::Left});
  Frame();
  Post(input::FocusLost{});
  Frame();
  auto s = Read(rig);
  EXPECT_EQ(s.move, input::Vec2(0));
  EXPECT_FALSE(s.fireHold);
  EXPECT_FALSE(input::Input::GetKey(Key::W));
}

TEST_F(KeyboardMouse, EventsWaitForTheInputPointAndQuitAsksTheRuntime) {
  auto& rig = MakeRig();
  Post(input::KeyDown{Key::W});
  EXPECT_EQ(input::PendingEventCount(), 1u);
  EXPECT_FALSE(input::Input::GetKey(Key::W));  // not before the frame's input point
  // Quitting only sets a flag on the runtime: the same frame still completes and applies the W
  // posted before it.
  Post(input::QuitRequest{});
  Frame();
  EXPECT_EQ(input::PendingEventCount(), 0u);
  EXPECT_EQ(Read(rig).move.y, 1.0f);
  EXPECT_TRUE(rt.quitRequested());
}

TEST_F(KeyboardMouse, ChainsAHookAlreadyThereAndInstallsOnce) {
  int frontEnd = 0;
  // Assigning onInput replaces the hook set by the fixture's constructor, so the first install
  // below has to wrap this lambda and the second must change nothing.
  rt.onInput = [&] {
    ++frontEnd;
    input::PostEvent(input::KeyDown{Key::W});  // a front-end polling its window at the input point
  };
  input::InstallInputHook(rt);
  input::InstallInputHook(rt);
  auto& rig = MakeRig();
  Frame();
  EXPECT_EQ(frontEnd, 1);
  // Holds only if the earlier hook runs before the queue is dispatched; the other way round, W
  // would wait for the next frame.
  EXPECT_EQ(Read(rig).move.y, 1.0f);  // dispatched in the same frame
}

// Bad input has a fallback both ways: a name that is not known gives Key::Unknown, and Key::Count
// gives the text "Unknown".
TEST(KeyNames, RoundTrip) {
  for (auto k : {Key::A, Key::Alpha7, Key::Escape, Key::LeftShift, Key::F12, Key::KeypadEnter}) {
    EXPECT_EQ(input::KeyFromName(input::KeyName(k)), k) << input::KeyName(k);
  }
  EXPECT_EQ(input::KeyFromName("NoSuchKey"), Key::Unknown);
  EXPECT_EQ(input::KeyName(Key::Count), "Unknown");
}

}  // namespace

// Whatever covers the game (an ad, a form, a lost focus), the game gets no input: held
// keys and buttons are let go, and new ones, the wheel and the look wait for its end. A
// button of the cover still answers the pointer.
TEST_F(KeyboardMouse, NothingReachesTheGameUnderACover) {
  auto& rig = MakeRig();
  auto& adObj = engine::CreateObject("Ad");
  adObj.AddComponent<engine::ui::Canvas>().sortOrder = 100;
  // Centred and as large as the canvas, so the click at (0.5, 0.5) further down lands on this
  // button.
  adObj.AddComponent<engine::ui::RectTransform>().Place({0.5f, 0.5f}, {0, 0}, {1280, 720});
  auto& close = adObj.AddComponent<engine::ui::Button>();
  int closed = 0;
  close.onClick.Subscribe([&] { ++closed; });
  Lock();
  Post(input::KeyDown{Key::W});
  Post(input::MouseButtonDown{MouseButton::Right});
  Frame();
  // Proves that the key and the button were held before the cover, or the zeros below would mean
  // nothing. Both ASSERTs come before Raise, and only EXPECTs follow it, so a failed check cannot
  // skip Lower and leave the cover up for later tests.
  ASSERT_EQ(Read(rig).move, input::Vec2(0, 1));
  ASSERT_TRUE(Read(rig).aimHold);

  engine::Cover::Raise(engine::CoverReason::Ad);
  // No event is posted for this frame, so the release can only come from the cover.
  Frame();
  EXPECT_EQ(Read(rig).move, input::Vec2(0)) << "the held key is let go";
  EXPECT_FALSE(Read(rig).aimHold);
  Post(input::KeyDown{Key::D});
  Post(input::KeyDown{Key::Space});
  Post(input::MouseWheel{1.0f});
  Post(input::MouseMove{{0.5f, 0.5f}, {40, 10}});
  Post(input::MouseButtonDown{MouseButton::Left, {0.5f, 0.5f}});
  Post(input::MouseButtonUp{MouseButton::Left, {0.5f, 0.5f}});
  Frame();
  kit::InputState s = Read(rig);
  EXPECT_EQ(s.move, input::Vec2(0));
  EXPECT_FALSE(s.jumpPress);
  EXPECT_EQ(s.cycle, 0);
  EXPECT_EQ(s.lookX, 0.0f);
  EXPECT_FALSE(s.fireHold || s.firePress);
  EXPECT_EQ(closed, 1) << "the cover's own button is clicked";

  engine::Cover::Lower(engine::CoverReason::Ad);
  // W was never released by an event, yet this press counts because the cover had let the key go.
  // The result is (0, 1) and not a diagonal, so the D pressed under the cover is not carried over.
  Post(input::KeyDown{Key::W});
  Frame();
  EXPECT_EQ(Read(rig).move, input::Vec2(0, 1));
}
