#pragma once
// [SECTION] On-screen touch controls: UI objects (engine::ui RectTransform, Image,
// Text) that take pointers and feed an InputRig.
//
// Each pointer (finger, or the mouse standing in for one) goes to the topmost
// control or UI widget under it when it goes down and stays with it until it goes
// up, so one finger can hold the move stick while another drags the look area and
// a third holds Fire.
//
// Positions handed to the controls are canvas units of the control's canvas,
// origin at its bottom-left corner, y up (the RectTransform frame).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/input_events.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"
#include "platform/input/rig.h"

namespace input {

struct CanvasRect {
  Vec2 min{0}, max{0};
  Vec2 size() const { return max - min; }
  Vec2 center() const { return (min + max) * 0.5f; }
  bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

struct PointerData {
  int64_t pointerId = 0;
  Vec2 position{0};  // canvas units
  Vec2 delta{0};     // canvas units since this pointer's previous event
  CanvasRect rect;   // the control's rect, laid out at the pointer-down
};

class TouchControl : public engine::Component {
 public:
  bool interactable = true;
  // Return false to refuse the pointer (it then reaches nothing until it is lifted).
  virtual bool OnPointerDown(const PointerData& p) = 0;
  virtual void OnPointerMove(const PointerData& p) = 0;
  // Also called when the pointer is cancelled (focus lost, control hidden).
  virtual void OnPointerUp(const PointerData& p) = 0;
  // Adds this frame's input to the rig (called once per frame, after the events).
  virtual void Contribute(InputRig& rig) = 0;

 protected:
  // Per-frame data is cleared lazily: call BeginEvent() at the top of every handler
  // and of Contribute; it runs ResetFrame() the first time in a frame.
  void BeginEvent();
  virtual void ResetFrame() {}

 private:
  uint64_t frame_ = 0;
};

// A floating move stick: the base centres where the finger lands inside the zone
// (the object's rect), the knob follows the finger up to `radius`.
class TouchStick : public TouchControl {
 public:
  InputName horizontalAxis = "Horizontal";
  InputName verticalAxis = "Vertical";
  float radius = 90.0f;    // canvas units of finger travel for full deflection
  float deadZone = 0.12f;  // fraction of radius that reads as 0
  bool floating = true;
  Vec2 restCenter{190.0f, 190.0f};  // base centre when idle, canvas units from the zone's bottom-left
  engine::ObjectRef base, knob;     // the drawn parts (RectTransforms under this object)

  Vec2 value{0};  // -1..1 per axis, length at most 1
  bool engaged() const { return pointer_ != kNone; }
  int64_t pointer() const { return pointer_; }

  bool OnPointerDown(const PointerData& p) override;
  void OnPointerMove(const PointerData& p) override;
  void OnPointerUp(const PointerData& p) override;
  void Contribute(InputRig& rig) override;
  void OnDisable() override;

 private:
  static constexpr int64_t kNone = INT64_MIN;
  void Follow(Vec2 canvasPos);
  void PlaceParts();
  int64_t pointer_ = kNone;
  Vec2 origin_{0};   // stick centre, canvas units
  Vec2 zoneMin_{0};  // the zone's bottom-left at the pointer-down
  InputRig::Place horizontal_, vertical_;
};

// A drag area: finger motion becomes look deltas. One finger at a time.
class TouchLookArea : public TouchControl {
 public:
  InputName horizontalAxis = "Mouse X";
  InputName verticalAxis = "Mouse Y";
  Vec2 frameDelta{0};  // canvas units dragged this frame

  bool engaged() const { return pointer_ != kNone; }
  bool OnPointerDown(const PointerData& p) override;
  void OnPointerMove(const PointerData& p) override;
  void OnPointerUp(const PointerData& p) override;
  void Contribute(InputRig& rig) override;
  void OnDisable() override;

 protected:
  void ResetFrame() override { frameDelta = Vec2(0); }

 private:
  static constexpr int64_t kNone = INT64_MIN;
  int64_t pointer_ = kNone;
  InputRig::Place horizontal_, vertical_;
};

// A virtual button by name. Held while a finger is on it (or, with `toggle`, from
// one tap to the next). With `lookWhileHeld`, dragging the finger also turns the view
// (fire and look with one thumb).
class TouchButton : public TouchControl {
 public:
  InputName buttonName;
  bool toggle = false;
  bool lookWhileHeld = false;
  float idleOpacity = 0.45f;
  float heldOpacity = 0.85f;
  // Raised at each pointer down and up, for a pad or scene wiring.
  engine::Event<> onPointerDown;
  engine::Event<> onPointerUp;

  bool held() const { return toggle ? on_ : !pointers_.empty(); }
  bool pressedThisFrame() const;

  bool OnPointerDown(const PointerData& p) override;
  void OnPointerMove(const PointerData& p) override;
  void OnPointerUp(const PointerData& p) override;
  void Contribute(InputRig& rig) override;
  void OnDisable() override;
  // Sets the Image opacity from the held state.
  void ShowState();

 protected:
  void ResetFrame() override;

 private:
  std::vector<int64_t> pointers_;
  bool on_ = false;
  int downs_ = 0;           // this frame
  uint64_t downFrame_ = 0;  // frame of the last down (or toggle on)
  Vec2 lookDelta_{0};       // this frame
  InputRig::Place place_;
};

// Builds the on-screen layout under `canvas` (a 1280 x 720 reference canvas):
//   TouchControls (stretch)
//     LookArea   right half, drag to look
//     MoveStick  bottom-left zone, floating stick (Base, Knob)
//     Buttons    the seven buttons, in this order:
//                Fire, Aim (toggle), Reload, Jump, Sprint (toggle), Switch, Pause
// and an InputRig object ("InputRig") as a scene root that owns the axes and shows
// the layout only while touch is in use. Returns the rig.
InputRig& BuildTouchControls(engine::Object& canvas);

}  // namespace input
