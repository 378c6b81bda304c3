#pragma once
// A runtime with the input hook installed, and helpers to post events and run frames.
#include <gtest/gtest.h>

#include "platform/engine/runtime.h"
#include "platform/engine/input_events.h"
#include "platform/kit/human_input.h"
#include "platform/input/input.h"
#include "platform/input/rig.h"

namespace test {

class InputFixture : public ::testing::Test {
 protected:
  InputFixture() { input::InstallInputHook(rt); }
  ~InputFixture() override {
    input::Settings::mouseAsTouch = false;
    input::Settings::touchScreen = false;
  }
  void Frame() { rt.Frame(1.0 / 60.0); }
  void Post(const input::InputEvent& e) { input::PostEvent(e); }
  // Normalised screen position of a canvas point (1280 x 720 canvas on a 1280 x 720 screen).
  static input::Vec2 At(float x, float y) { return input::Vec2(x / 1280.0f, 1.0f - y / 720.0f); }
  static kit::InputState Read(const input::InputRig& rig) {
    kit::InputState s;
    kit::HumanInput::Read(&rig, s);
    return s;
  }
  static void Lock() { input::Cursor::lockState = input::CursorLock::Locked; }

  engine::Runtime rt;
};

}  // namespace test
