#pragma once
// [SECTION] The input rig: named virtual axes and buttons fed by the keyboard, the
// mouse and the on-screen touch controls.
//
// Axes (value = raw x scale):
//   "Horizontal", "Vertical"  movement, -1..1 (A/D, W/S, arrows, the move stick)
//   "Mouse X", "Mouse Y"      look deltas of this frame; x > 0 turns right, y > 0
//                             looks up (mouse motion under pointer lock, look drags).
//                             Their `scale` is the player's aim sensitivity.
// Buttons: "Fire", "Aim", "Reload", "Jump", "Sprint", "Switch", "Pause".
// Weapon choice: keys 1-9 set selectSlot, the wheel and "Switch" set cycle.
//
// The rig recomputes everything once per frame at the input point (see input.h),
// so every reader sees the same values for the whole frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/runtime.h"
#include "platform/input/events.h"

namespace input {

inline constexpr const char* kMouseX = "Mouse X";
inline constexpr const char* kMouseY = "Mouse Y";
inline constexpr const char* kHorizontal = "Horizontal";
inline constexpr const char* kVertical = "Vertical";

inline constexpr const char* kFire = "Fire";
inline constexpr const char* kAim = "Aim";
inline constexpr const char* kReload = "Reload";
inline constexpr const char* kJump = "Jump";
inline constexpr const char* kSprint = "Sprint";
inline constexpr const char* kSwitch = "Switch";
inline constexpr const char* kPause = "Pause";

struct VirtualAxis {
  std::string name;
  // Multiplies the raw value. For the look axes this is the aim sensitivity. Usually 1.
  float scale = 1.0f;
  // Movement axes are clamped to -1..1 before scaling; look axes are not.
  bool clampUnit = false;
  float raw = 0.0f;  // this frame, before scale
  float value() const { return raw * scale; }
};

struct VirtualButton {
  std::string name;
  bool held = false;      // some source holds it now
  bool pressed = false;   // went down this frame (also when it went up again in the same frame)
  bool released = false;  // went up this frame
};

struct KeyAxisBinding {
  std::string axis;
  Key positive = Key::Unknown;
  Key negative = Key::Unknown;
};
struct KeyBinding {
  std::string button;
  Key key = Key::Unknown;
};
struct MouseBinding {
  std::string button;
  MouseButton mouseButton = MouseButton::Left;
};

class TouchControl;

class InputRig : public engine::Component {
 public:
  InputRig();

  std::vector<VirtualAxis> axes;
  std::vector<VirtualButton> buttons;
  // Default bindings: WASD and arrows move, left mouse fires, right mouse aims,
  // R reloads, Space jumps, Shift sprints, Esc pauses.
  std::vector<KeyAxisBinding> keyAxes;
  std::vector<KeyBinding> keyBindings;
  std::vector<MouseBinding> mouseBindings;  // only while Input::MouseDrivesGame()

  // Raw look units per pixel of mouse motion. With scale 1 and a look factor of 2
  // (SmoothMouseLook::sensitivityAmt) 0.05 gives 0.1 degree per pixel.
  float mouseLookPerPixel = 0.05f;
  // Raw look units per canvas unit of look drag: 0.15 gives 0.3 degree per unit at
  // a look factor of 2, so a drag across the right half of the screen (640 units)
  // turns about 190 degrees.
  float touchLookPerUnit = 0.15f;

  // Root of the on-screen controls; shown only while touch is in use
  // (Input::ShowTouchControls) when autoShowControls is set.
  engine::GameObjectRef controls;
  bool autoShowControls = true;

  // Weapon choice of this frame: the number key pressed (1-9, else -1) and the
  // cycle direction (+1 wheel up or "Switch", -1 wheel down, else 0).
  int selectSlot = -1;
  int cycle = 0;

  // Raised at the input point of the frame in which "Pause" went down (Esc or the
  // on-screen pause button). The game decides whether that pauses or resumes.
  engine::Event<> onPause;

  VirtualAxis* FindAxis(std::string_view name);
  const VirtualAxis* FindAxis(std::string_view name) const;
  // The axis by name, created (scale 1) when absent.
  VirtualAxis& Axis(std::string_view name);
  float GetAxis(std::string_view name) const;     // raw x scale; 0 for an unknown axis
  float GetAxisRaw(std::string_view name) const;  // before scale
  VirtualButton* FindButton(std::string_view name);
  const VirtualButton* FindButton(std::string_view name) const;
  VirtualButton& Button(std::string_view name);
  bool GetButton(std::string_view name) const;
  bool GetButtonDown(std::string_view name) const;
  bool GetButtonUp(std::string_view name) const;

  // For the on-screen controls (TouchControl::Contribute).
  void AddAxisInput(std::string_view axis, float raw);
  void AddButtonInput(std::string_view button, bool held, bool pressedThisFrame);

  // The first active rig in scene order, or nullptr.
  static InputRig* Current();

  void Awake() override;

  // Run by the dispatcher (input.h); tests may call them directly.
  void UpdateControlsVisibility();
  void Refresh();

 private:
  std::vector<bool> wasHeld_;
};

// The game's view of the actions, over InputRig::Current(). False with no rig.
struct Actions {
  static bool Held(std::string_view button);
  static bool Pressed(std::string_view button);
  static bool PausePressed() { return Pressed(kPause); }
};

}  // namespace input
