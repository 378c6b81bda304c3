// The human controls of the real mission scene, fed through the input events a
// front-end posts: keys move, the locked mouse turns the view, Esc pauses and resumes,
// and the touch layout leaves the pausing to the HUD's own button.
#include <cmath>

#include "controls/button_pad.h"
#include "controls/smooth_mouse_look.h"
#include "game/level_fixture.h"
#include "platform/engine/runtime.h"
#include "platform/input/input.h"
#include "platform/kit/human_input.h"
#include "progress/prefs.h"

namespace {

using namespace scenes::level_paths;

class LevelControlsTest : public LevelFixture {
 protected:
  // Level 1 loaded with the scene's own input, a second run so the player stands.
  void Play() {
    Load(1);
    Frames(1);
    Harmless();
    Seconds(1.0);
  }
  void Press(input::Key k, int frames = 1) {
    input::PostEvent(input::KeyDown{k});
    Frames(frames);
    input::PostEvent(input::KeyUp{k});
    Frames(1);
  }
  SmoothMouseLook& look() { return *dynamic_cast<SmoothMouseLook*>(player().look.get()); }
};

TEST_F(LevelControlsTest, HoldingWMovesThePlayerTheWayItFaces) {
  Play();
  ASSERT_NE(dynamic_cast<kit::HumanInput*>(player().input->source.get()), nullptr);
  ASSERT_NE(dynamic_cast<SmoothMouseLook*>(player().look.get()), nullptr);
  engine::Vec3 from = player().Feet();
  float yaw = glm::radians(look().rotationX);
  engine::Vec3 forward(std::sin(yaw), 0.0f, -std::cos(yaw));
  Press(input::Key::W, 30);
  engine::Vec3 moved = player().Feet() - from;
  EXPECT_GT(glm::dot(moved, forward), 1.0f);  // walk speed 4.5 m/s for half a second
  EXPECT_LT(std::abs(glm::dot(moved, engine::Vec3(forward.z, 0.0f, -forward.x))), 0.2f);
}

TEST_F(LevelControlsTest, LockedMouseMovingRightTurnsTheViewRight) {
  Play();
  ASSERT_EQ(input::Cursor::lockState, input::CursorLock::Locked);  // the look locks it while playing
  float yaw = look().rotationX;
  input::PostEvent(input::MouseMove{{0.5f, 0.5f}, {100.0f, 0.0f}});
  Frames(1);
  // 100 px x 0.05 per px x sensitivity 1 (nothing stored) x 2 degrees per unit.
  EXPECT_NEAR(look().rotationX - yaw, 10.0f, 1e-3f);
  Frames(30);  // the smoothed view catches up
  EXPECT_NEAR(engine::YawPitchOf(player().camera->transform().rotation()).x, yaw + 10.0f, 0.1f);
}

TEST_F(LevelControlsTest, EscPausesAndEscAgainResumes) {
  Play();
  Press(input::Key::Escape);
  EXPECT_EQ(engine::Time::timeScale(), 0.0f);
  EXPECT_TRUE(shown("PausePanel"));
  EXPECT_FALSE(shown("HUD"));
  EXPECT_EQ(input::Cursor::lockState, input::CursorLock::None);  // free for the panel
  Press(input::Key::Escape);
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_FALSE(shown("PausePanel"));
  EXPECT_TRUE(shown("HUD"));
}

TEST_F(LevelControlsTest, EscDoesNothingOnceTheEndPanelShows) {
  Play();
  KillAll();
  Seconds(2.5);
  ASSERT_TRUE(shown("GameWin"));
  Press(input::Key::Escape);
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_FALSE(shown("PausePanel"));
}

TEST_F(LevelControlsTest, TheTouchLayoutHasNoPauseButtonOfItsOwn) {
  input::Settings::touchScreen = true;  // the layout shows, as on a phone
  Play();
  input::Settings::touchScreen = false;
  EXPECT_TRUE(shown(kTouchControls));
  EXPECT_TRUE(shown(kPauseButton));
  ASSERT_NE(rt.FindByPath(kTouchPauseButton), nullptr);
  EXPECT_FALSE(shown(kTouchPauseButton));
  EXPECT_NE(rt.FindByPath(kTouchButtons)->GetComponent<ButtonPad>(), nullptr);
}

}  // namespace

namespace {

TEST_F(LevelControlsTest, LookSettingsApplyAtOnceMidLevel) {
  Play();
  float yaw = look().rotationX, pitch = look().rotationY;
  // Twice the look speed and an inverted vertical look, changed while playing.
  Prefs::Instance()->AimSensitivity(2.0f);
  Prefs::Instance()->InvertLook(true);
  Frames(1);
  input::PostEvent(input::MouseMove{{0.5f, 0.5f}, {100.0f, -50.0f}});
  Frames(1);
  EXPECT_NEAR(look().rotationX - yaw, 20.0f, 1e-3f);     // 100 px x 0.05 x 2 x 2 degrees
  EXPECT_NEAR(look().rotationY - pitch, -10.0f, 1e-3f);  // moved up, looks down
  // The aim assist is off with a mouse until the player turns it on.
  EXPECT_FALSE(player().aimAssist.enabled);
  Prefs::Instance()->AimAssist(true);
  Frames(1);
  EXPECT_TRUE(player().aimAssist.enabled);
}

}  // namespace
