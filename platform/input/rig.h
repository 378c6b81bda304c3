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
// so every reader sees the same values for the whole frame. Names are matched once:
// the rig keeps where each binding's axis or button is in its lists and finds them
// again only after a name or a list changed, so a refresh does no look-up by name.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/input_events.h"
#include "platform/engine/object.h"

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

// The name of an axis, a button or a binding's target: a string that counts its changes.
// Whoever keeps places found by name (the rig, the on-screen controls) compares one
// counter to see whether any name was set, copied, moved or dropped since.
class InputName {
 public:
  InputName() { Changed(); }
  InputName(const char* s) : s_(s) { Changed(); }             // NOLINT: implicit by design
  InputName(std::string s) : s_(std::move(s)) { Changed(); }  // NOLINT
  InputName(std::string_view s) : s_(s) { Changed(); }        // NOLINT
  InputName(const InputName& o) : s_(o.s_) { Changed(); }
  InputName(InputName&& o) noexcept : s_(std::move(o.s_)) { Changed(); }
  InputName& operator=(const InputName& o) {
    s_ = o.s_;
    Changed();
    return *this;
  }
  InputName& operator=(InputName&& o) noexcept {
    s_ = std::move(o.s_);
    Changed();
    return *this;
  }
  ~InputName() { Changed(); }

  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }  // NOLINT
  operator std::string_view() const { return s_; }    // NOLINT
  friend bool operator==(const InputName& a, std::string_view b) { return std::string_view(a.s_) == b; }
  friend std::ostream& operator<<(std::ostream& os, const InputName& n) { return os << n.s_; }

  // Changes to any name so far (main thread, like all input state).
  static uint64_t changes() { return changes_; }

 private:
  static void Changed() { ++changes_; }
  static inline uint64_t changes_ = 0;
  std::string s_;
};

// The axes and buttons every rig starts with, for readers that ask for them each frame.
enum class StandardAxis { MouseX, MouseY, Horizontal, Vertical };
enum class StandardButton { Fire, Aim, Reload, Jump, Sprint, Switch, Pause };
inline constexpr int kStandardAxes = 4;
inline constexpr int kStandardButtons = 7;

struct VirtualAxis {
  InputName name;
  // Multiplies the raw value. For the look axes this is the aim sensitivity. Usually 1.
  float scale = 1.0f;
  // Movement axes are clamped to -1..1 before scaling; look axes are not.
  bool clampUnit = false;
  float raw = 0.0f;  // this frame, before scale
  float value() const { return raw * scale; }
};

struct VirtualButton {
  InputName name;
  bool held = false;      // some source holds it now
  bool pressed = false;   // went down this frame (also when it went up again in the same frame)
  bool released = false;  // went up this frame
};

struct KeyAxisBinding {
  InputName axis;
  Key positive = Key::Unknown;
  Key negative = Key::Unknown;
};
struct KeyBinding {
  InputName button;
  Key key = Key::Unknown;
};
struct MouseBinding {
  InputName button;
  MouseButton mouseButton = MouseButton::Left;
};

class TouchControl;

class InputRig : public engine::Component {
 public:
  InputRig();
  ~InputRig() override;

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
  engine::ObjectRef controls;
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
  // The same for the standard names, without a look-up: the place of each is kept.
  float GetAxis(StandardAxis a) const;
  bool GetButton(StandardButton b) const;
  bool GetButtonDown(StandardButton b) const;

  // For the on-screen controls (TouchControl::Contribute).
  void AddAxisInput(std::string_view axis, float raw);
  void AddButtonInput(std::string_view button, bool held, bool pressedThisFrame);
  void AddAxisInput(StandardAxis axis, float raw);
  // Where a reader's name was found in this rig's lists, kept by the reader between frames
  // and found again only when the rig's layout changed (any name or list).
  struct Place {
    uint64_t layout = 0;
    size_t index = 0;
  };
  void AddAxisInput(const InputName& axis, float raw, Place& place);
  void AddButtonInput(const InputName& button, bool held, bool pressedThisFrame, Place& place);

  // The first active rig in scene order, or nullptr.
  static InputRig* Current();
  // Every rig on an object (active or not, enabled or not), in scene order. Rigs join as
  // they are made and leave as they are destroyed; the order is worked out again only
  // when there are several and the object tree changed shape.
  static const std::vector<InputRig*>& InSceneOrder();

  void OnCreate() override;

  // Run by the dispatcher (input.h); tests may call them directly.
  void UpdateControlsVisibility();
  void Refresh();

 private:
  // Where the bindings' targets and the standard names are in `axes` and `buttons`
  // (kNone: absent, so a binding makes it by name), as the lists were when resolved.
  static constexpr size_t kNone = ~size_t{0};
  struct Layout {
    uint64_t nameChanges = ~uint64_t{0};
    const void* lists[5] = {};
    size_t sizes[5] = {};
    uint64_t serial = 0;  // a number no other resolution of any rig had
    std::vector<size_t> keyAxis, keyButton, mouseButton;
    size_t axis[kStandardAxes] = {};
    size_t button[kStandardButtons] = {};
  };
  const Layout& Resolved() const;
  void Resolve() const;
  VirtualAxis& AxisAt(size_t at, std::string_view name) { return at != kNone ? axes[at] : Axis(name); }
  VirtualButton& ButtonAt(size_t at, std::string_view name) {
    return at != kNone ? buttons[at] : Button(name);
  }
  void GatherControls(engine::Object& root);

  mutable Layout layout_;
  std::vector<uint8_t> wasHeld_;
  // The on-screen controls under `controls` (each object's first), in tree order, as the
  // tree was when gathered; and the ones active this frame.
  std::vector<std::pair<engine::Object*, TouchControl*>> controlList_;
  std::vector<TouchControl*> activeControls_;
  engine::ObjectId controlsRoot_;
  uint64_t controlsStructure_ = ~uint64_t{0};
};

// The game's view of the actions, over InputRig::Current(). False with no rig.
struct Actions {
  static bool Held(std::string_view button);
  static bool Pressed(std::string_view button);
  static bool PausePressed();
};

}  // namespace input
