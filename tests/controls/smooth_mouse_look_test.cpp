/*
 * Drives a SmoothMouseLook on an eye object through simulated frames and checks the yaw and pitch
 * it accumulates, how fast the view follows them, and how it treats the cursor and the stored
 * sensitivity. Most tests write look values straight into the InputControl on the parent player
 * and step the runtime; the last sends a mouse event through the rig instead. The target angles
 * (rotationX, rotationY) are separate from the eye's actual orientation, so comparing the two
 * tells smoothing from a snap.
 */
#include "controls/smooth_mouse_look.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/kit/human_input.h"
#include "platform/input/input.h"
#include "progress/prefs.h"

using engine::Vec2;

namespace {

// Copies the human input into the input component, as the kit's player does first
// thing in its Update.
class Feeder : public engine::Component {
 public:
  // Both references must be set before the next frame, because Update uses them unchecked. Only
  // the mouse-motion test adds a Feeder: in the others it would overwrite the look values they set
  // by hand.
  engine::Ref<kit::InputControl> ic;
  engine::Ref<input::InputRig> rig;
  void Update() override {
    kit::InputState s;
    kit::HumanInput::Read(rig.get(), s);
    ic->lookX = s.lookX;
    ic->lookY = s.lookY;
  }
};

class LookTest : public ::testing::Test {
 protected:
  LookTest() {
    // Settings live in memory, so the sensitivity a test stores does not touch a store on disk.
    engine::SetCurrentStore(engine::MakeMemoryStore());
    input::InstallInputHook(rt);
    auto& store = engine::CreateObject("Prefs");
    prefs = &store.AddComponent<Prefs>();
    prefs->defaultSensi = 1.0f;
    rig = &engine::CreateObject("InputRig").AddComponent<input::InputRig>();
    player = &engine::CreateObject("Player");
    ic = &player->AddComponent<kit::InputControl>();
    eye = &engine::CreateObject("Eye", player);
    look = &eye->AddComponent<SmoothMouseLook>();
    look->inputRig = rig;
  }
  void Frame(double dt = 1.0 / 60.0) { rt.Frame(dt); }
  // Frames with no look input, so the game clock is well past playerMovedTime.
  void Settle() {
    // 12 frames at 60 fps are 0.2 s, twice the tenth of a second during which the view snaps.
    for (int i = 0; i < 12; ++i) Frame();
  }
  void Look(float x, float y, int frames, double dt = 1.0 / 60.0) {
    ic->lookX = x;
    ic->lookY = y;
    for (int i = 0; i < frames; ++i) Frame(dt);
    // Zeroed so that frames a test runs afterwards do not keep turning the target.
    ic->lookX = ic->lookY = 0;
  }
  // Uses the world rotation, so the player's heading is included; x is yaw and y is pitch, in
  // degrees.
  Vec2 ViewYawPitch() const { return engine::YawPitchOf(eye->transform().rotation()); }

  engine::Runtime rt;
  Prefs* prefs = nullptr;
  input::InputRig* rig = nullptr;
  engine::Object* player = nullptr;
  engine::Object* eye = nullptr;
  kit::InputControl* ic = nullptr;
  SmoothMouseLook* look = nullptr;
};

// The remainder has to come first: 725 leaves 5, which is in range, while clamping first would cut
// it to 360. The sign follows the input, so -350 stays -350 instead of becoming 10.
TEST(ClampAngle, RemainderKeepsTheSignThenClamps) {
  struct Case {
    float angle, min, max, want;
  } cases[] = {
      {725, -360, 360, 5},  {-725, -360, 360, -5},   {100, -85, 85, 85},
      {-100, -85, 85, -85}, {370, -360, 360, 10},    {350, -360, 360, 350},
      {360, -360, 360, 0},  {-350, -360, 360, -350}, {40, -80, 80, 40},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(SmoothMouseLook::ClampAngle(c.angle, c.min, c.max), c.want)
        << c.angle << " in [" << c.min << ", " << c.max << "]";
}

// The wanted angles are the targets after `frames` frames, starting from 0 with an aiming factor
// of 4; a null setup keeps those defaults.
struct StepCase {
  const char* name;
  std::function<void(SmoothMouseLook&)> setup;
  float lookX, lookY;
  int frames;
  float wantYaw, wantPitch;
};

TEST_F(LookTest, LookStepsAccumulateWithinTheLimits) {
  const std::vector<StepCase> cases = {
      {"4 degrees per frame", nullptr, 1, 0, 5, 20, 0},
      {"pitch stops at +85", nullptr, 0, 10, 12, 0, 85},
      {"pitch stops at -85", nullptr, 0, -10, 12, 0, -85},
      {"inverted vertical look", [](auto& l) { l.invertVerticalLook = true; }, 0, 1, 3, 0, -12},
      {"dead-zone aiming does not turn", [](auto& l) { l.dzAiming = true; }, 1, 1, 3, 0, 0},
      {"the aiming factor scales the step", [](auto& l) { l.sensitivityAmt = 2; }, 1, -1, 3, 6, -6},
      {"pending recoil lowers the pitch limit", [](auto& l) { l.recoilY = 5; }, 0, 10, 12, 0, 80},
      {"negative recoil raises the floor", [](auto& l) { l.recoilY = -10; }, 0, -10, 12, 0, -75},
      {"recoil past the limit is absorbed", [](auto& l) { l.recoilY = 100; }, 0, 0, 1, 0, 85},
      {"yaw recoil past the limit is absorbed", [](auto& l) { l.recoilX = 400; }, 0, 0, 1, 40, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one component, so whatever a setup may change is put back before the next
    // setup runs.
    look->rotationX = look->rotationY = look->recoilX = look->recoilY = 0;
    look->sensitivityAmt = 4;
    look->dzAiming = look->invertVerticalLook = false;
    if (c.setup) c.setup(*look);
    Look(c.lookX, c.lookY, c.frames);
    EXPECT_FLOAT_EQ(look->rotationX, c.wantYaw);
    EXPECT_FLOAT_EQ(look->rotationY, c.wantPitch);
    // Pending recoil counts towards the limits: with recoilY 5 the pitch stops at 80 and the sum
    // at 85. Recoil of 100 is instead folded into the pitch, which clamps to 85, and these checks
    // then hold only if no positive recoil is left over.
    EXPECT_FLOAT_EQ(look->inputY, look->rotationY + look->recoilY);
    EXPECT_GE(look->rotationY, look->minimumY - look->recoilY);
    EXPECT_LE(look->rotationY, look->maximumY - look->recoilY);
  }
}

TEST_F(LookTest, TimeScaleScalesTheStep) {
  rt.SetTimeScale(0.5f);
  // 1 x factor 4 x time scale 0.5 is 2 degrees a frame, so two frames give 4.
  Look(1, 0, 2);
  EXPECT_FLOAT_EQ(look->rotationX, 4);
}

TEST_F(LookTest, YawWrapsThroughTheRemainderAndReportsTheShortTurn) {
  struct Case {
    float start, lookX, wantYaw, wantDelta;
  } cases[] = {{350, 5, 10, 20}, {-350, -5, -10, -20}, {100, 1, 104, 4}, {10, -5, -10, -20}};
  for (const auto& c : cases) {
    look->rotationX = c.start;
    Look(c.lookX, 0, 1);
    // From 350, a step of 5 x 4 = 20 makes 370, which wraps to 10. The reported delta must stay
    // 20, not the -340 that subtracting the wrapped angles would give.
    EXPECT_FLOAT_EQ(look->rotationX, c.wantYaw) << c.start;
    EXPECT_FLOAT_EQ(look->horizontalDelta, c.wantDelta) << c.start;
  }
}

TEST_F(LookTest, PositiveLookTurnsRightAndLooksUp) {
  struct Case {
    float lookX, lookY;
    bool invert;
    float wantRight, wantUp;  // sign of the view's forward x and y
  } cases[] = {{1, 0, false, 1, 0}, {-1, 0, false, -1, 0}, {0, 1, false, 0, 1}, {0, 1, true, 0, -1}};
  for (const auto& c : cases) {
    look->rotationX = look->rotationY = 0;
    look->invertVerticalLook = c.invert;
    // Five frames of 4 degrees make 20, and sin 20 is about 0.34, just over the 0.3 the checks ask
    // for.
    Look(c.lookX, c.lookY, 5, 0.05);  // 20 fps: the view follows at once
    engine::Vec3 f = eye->transform().forward();
    if (c.wantRight != 0) {
      EXPECT_GT(f.x * c.wantRight, 0.3f) << c.lookX;
    }
    if (c.wantUp != 0) {
      EXPECT_GT(f.y * c.wantUp, 0.3f) << c.lookY;
    }
    EXPECT_NEAR(eye->transform().right().y, 0.0f, 1e-5f);  // never any roll
  }
}

TEST_F(LookTest, TurnsFromTheParentsHeadingAtStart) {
  // Set before the first frame, since the look takes its starting heading then: 90 + 3 x 4 = 102.
  player->transform().localRotation = engine::YawPitch(90, 0);
  Look(1, 0, 3, 0.05);
  EXPECT_NEAR(ViewYawPitch().x, 102, 1e-3f);
}

TEST_F(LookTest, SnapsDuringTheFirstTenthOfASecondAfterTheKitMovedThePlayer) {
  Settle();
  look->playerMovedTime = engine::Time::time();
  ic->lookX = 5;  // 20 degrees per frame
  // Five frames at 60 fps last about 0.083 s, so they all fall inside the snapping window.
  for (int i = 0; i < 5; ++i) {
    Frame();
    EXPECT_NEAR(ViewYawPitch().x, look->rotationX, 1e-3f) << "frame " << i;
  }
  ic->lookX = 0;
  Settle();
  Look(5, 0, 1);  // smoothing again: the view lags behind the target
  // One smoothed frame covers about 0.35 of the 20-degree turn, leaving a lag near 13 degrees,
  // more than the 10 required.
  EXPECT_LT(ViewYawPitch().x, look->rotationX - 10.0f);
}

TEST_F(LookTest, SmoothingIsAFractionPerFrameAndSnapsAtTwentyFps) {
  Settle();
  Look(5, 0, 1);  // 60 fps: 0.35 of a 20-degree turn
  EXPECT_NEAR(ViewYawPitch().x, 0.35f * 20, 0.05f);

  for (int i = 0; i < 40; ++i) Frame(0.05);  // the smoothed frame time settles at 0.05 s
  Look(5, 0, 1, 0.05);                       // 0.35 x 0.05 x 60 = 1.05: capped at 1, a snap
  EXPECT_NEAR(ViewYawPitch().x, look->rotationX, 1e-3f);
}

TEST_F(LookTest, ThirdPersonKeepsPublishingButLeavesTheOrientation) {
  Settle();
  look->thirdPerson = true;
  engine::Quat before = eye->transform().rotation();
  Look(1, 1, 3);
  EXPECT_FLOAT_EQ(look->inputY, 12);
  // The delta covers the last frame alone (4 degrees), while the angles hold the sum of all three
  // (12).
  EXPECT_FLOAT_EQ(look->horizontalDelta, 4);
  EXPECT_FLOAT_EQ(look->rotationX, 12);
  EXPECT_EQ(eye->transform().rotation(), before);
}

TEST_F(LookTest, PauseFreesTheCursorAndFreezesTheView) {
  Frame();
  EXPECT_EQ(input::Cursor::lockState, input::CursorLock::Locked);
  EXPECT_FALSE(input::Cursor::visible);
  rt.SetTimeScale(0);
  Look(1, 1, 3);
  EXPECT_EQ(input::Cursor::lockState, input::CursorLock::None);
  EXPECT_TRUE(input::Cursor::visible);
  EXPECT_EQ(look->rotationX, 0);
  rt.SetTimeScale(1);
  Frame();
  EXPECT_EQ(input::Cursor::lockState, input::CursorLock::Locked);
  // The cursor must be released by the destruction itself, as no frame runs before the checks.
  // Neither eye nor look may be used after this.
  engine::Destroy(eye);
  EXPECT_EQ(input::Cursor::lockState, input::CursorLock::None);
  EXPECT_TRUE(input::Cursor::visible);
}

TEST_F(LookTest, StoredSensitivitySetsBothLookScales) {
  struct Case {
    bool stored;
    float value, want;
  } cases[] = {{true, 2.5f, 2.5f}, {false, 0, 1.0f}};
  for (const auto& c : cases) {
    // Clears the value left by the previous case; without a stored key, InitSensi falls back to
    // the defaultSensi of 1 set in the fixture.
    engine::Settings::DeleteKey("AimSensitivity");
    if (c.stored) engine::Settings::SetFloat("AimSensitivity", c.value);
    look->InitSensi();
    EXPECT_FLOAT_EQ(rig->FindAxis(input::kMouseX)->scale, c.want);
    EXPECT_FLOAT_EQ(rig->FindAxis(input::kMouseY)->scale, c.want);
  }
}

TEST_F(LookTest, MouseMotionTurnsTheViewThroughTheRig) {
  engine::Settings::SetFloat("AimSensitivity", 2.0f);
  auto& feeder = player->AddComponent<Feeder>();
  feeder.ic = ic;
  feeder.rig = rig;
  look->sensitivityAmt = 2;
  Frame();  // start: scales read from the store, the cursor locked
  EXPECT_FLOAT_EQ(rig->FindAxis(input::kMouseX)->scale, 2.0f);
  input::PostEvent(input::MouseMove{{0.5f, 0.5f}, {10, -5}});  // right and up
  Frame();
  // 10 px x 0.05 per px x scale 2 x factor 2 = 2 degrees.
  EXPECT_FLOAT_EQ(look->rotationX, 2.0f);
  // The upward motion is -5 in y but raises the pitch: 5 x 0.05 x 2 x 2 = +1 degree.
  EXPECT_FLOAT_EQ(look->rotationY, 1.0f);
}

}  // namespace
