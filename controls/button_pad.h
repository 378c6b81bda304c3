#pragma once
// ButtonPad: seven on-screen buttons turned into two pollable states each.
//
//   pressed  true only in the frame the finger went down (cleared at the end of
//            that frame by the ResetButton<k> sequence)
//   held     true from finger down to finger up
//
// The buttons are the pad's child objects; each forwards its pointer-down and
// pointer-up to Button<k>_OnPinterDown / Button<k>_OnPointerUp (scene wiring, see
// WireButtonPad). EnableButton shows or hides a button by its 1-based number.
//
// The seven buttons behave alike: every named member forwards to one
// implementation indexed by the button number k = 1..7.
#include <array>

#include "platform/engine/object.h"
#include "platform/engine/sequence.h"

class ButtonPad : public engine::Component {
 public:
  static constexpr int kButtons = 7;

  void Button1_OnPinterDown() { OnPinterDown(1); }
  void Button2_OnPinterDown() { OnPinterDown(2); }
  void Button3_OnPinterDown() { OnPinterDown(3); }
  void Button4_OnPinterDown() { OnPinterDown(4); }
  void Button5_OnPinterDown() { OnPinterDown(5); }
  void Button6_OnPinterDown() { OnPinterDown(6); }
  void Button7_OnPinterDown() { OnPinterDown(7); }

  void Button1_OnPointerUp() { OnPointerUp(1); }
  void Button2_OnPointerUp() { OnPointerUp(2); }
  void Button3_OnPointerUp() { OnPointerUp(3); }
  void Button4_OnPointerUp() { OnPointerUp(4); }
  void Button5_OnPointerUp() { OnPointerUp(5); }
  void Button6_OnPointerUp() { OnPointerUp(6); }
  void Button7_OnPointerUp() { OnPointerUp(7); }

  // Timed sequences: wait for the end of the current frame, then clear "pressed".
  engine::Co ResetButton1() { return ResetButton(1); }
  engine::Co ResetButton2() { return ResetButton(2); }
  engine::Co ResetButton3() { return ResetButton(3); }
  engine::Co ResetButton4() { return ResetButton(4); }
  engine::Co ResetButton5() { return ResetButton(5); }
  engine::Co ResetButton6() { return ResetButton(6); }
  engine::Co ResetButton7() { return ResetButton(7); }

  bool Button1Pressed() const { return Pressed(1); }
  bool Button2Pressed() const { return Pressed(2); }
  bool Button3Pressed() const { return Pressed(3); }
  bool Button4Pressed() const { return Pressed(4); }
  bool Button5Pressed() const { return Pressed(5); }
  bool Button6Pressed() const { return Pressed(6); }
  bool Button7Pressed() const { return Pressed(7); }

  bool Button1Held() const { return Held(1); }
  bool Button2Held() const { return Held(2); }
  bool Button3Held() const { return Held(3); }
  bool Button4Held() const { return Held(4); }
  bool Button5Held() const { return Held(5); }
  bool Button6Held() const { return Held(6); }
  bool Button7Held() const { return Held(7); }

  // Activates or deactivates the child at position btnNumber - 1 (scene order).
  // The button's pressed and held states are left alone. A number with no such
  // child is logged and ignored.
  void EnableButton(int btnNumber, bool enable);

  // The indexed implementation (k = 1..7).
  void OnPinterDown(int k);
  void OnPointerUp(int k);
  engine::Co ResetButton(int k);
  bool Pressed(int k) const;
  bool Held(int k) const;

 private:
  bool button1Pressed = false, button1Held = false;
  bool button2Pressed = false, button2Held = false;
  bool button3Pressed = false, button3Held = false;
  bool button4Pressed = false, button4Held = false;
  bool button5Pressed = false, button5Held = false;
  bool button6Pressed = false, button6Held = false;
  bool button7Pressed = false, button7Held = false;

  using Field = bool ButtonPad::*;
  static constexpr std::array<Field, kButtons> kPressed = {
      &ButtonPad::button1Pressed, &ButtonPad::button2Pressed, &ButtonPad::button3Pressed,
      &ButtonPad::button4Pressed, &ButtonPad::button5Pressed, &ButtonPad::button6Pressed,
      &ButtonPad::button7Pressed};
  static constexpr std::array<Field, kButtons> kHeld = {
      &ButtonPad::button1Held, &ButtonPad::button2Held, &ButtonPad::button3Held, &ButtonPad::button4Held,
      &ButtonPad::button5Held, &ButtonPad::button6Held, &ButtonPad::button7Held};
  static bool Valid(int k) { return k >= 1 && k <= kButtons; }
};

// Scene wiring: forwards the pointer-down and pointer-up of the pad's first seven
// children to Button<k>_OnPinterDown / Button<k>_OnPointerUp. A child forwards from
// its engine::ui::Button or its input::TouchButton.
void WireButtonPad(ButtonPad& pad);
