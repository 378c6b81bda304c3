/*
 * Turns pointer events on the on-screen controls into axis and button input for the rig, and
 * builds the default layout. Pointer handlers only record state in their control; Contribute hands
 * it to the rig later in the frame. Both start with BeginEvent, so whichever runs first in a frame
 * clears that frame's sums. The stick and the look area follow one pointer at a time, while a
 * button keeps a list of those on it.
 */
#include "platform/input/touch_controls.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/runtime.h"
#include "platform/input/rig.h"

namespace input {

namespace ui = engine::ui;
using engine::Object;
using engine::Time;

void TouchControl::BeginEvent() {
  uint64_t f = Time::frameCount();
  // Later calls in the same frame change nothing, so several moves add up. Contribute gets here
  // even without events, which stops an old drag from turning the view again.
  if (f != frame_) {
    frame_ = f;
    ResetFrame();
  }
}

// [SECTION] Move stick

bool TouchStick::OnPointerDown(const PointerData& p) {
  BeginEvent();
  if (engaged()) return false;  // a second finger on the stick zone does nothing
  pointer_ = p.pointerId;
  // Kept because the parts are placed relative to the zone's corner while origin_ is in canvas
  // units.
  zoneMin_ = p.rect.min;
  // A floating stick starts at zero deflection; a fixed one can deflect at the first touch, by the
  // finger's distance from restCenter.
  origin_ = floating ? p.position : zoneMin_ + restCenter;
  Follow(p.position);
  return true;
}

void TouchStick::OnPointerMove(const PointerData& p) {
  BeginEvent();
  if (p.pointerId == pointer_) Follow(p.position);
}

void TouchStick::OnPointerUp(const PointerData& p) {
  BeginEvent();
  if (p.pointerId != pointer_) return;
  // Cleared before PlaceParts, which reads engaged() to choose the rest position.
  pointer_ = kNone;
  value = Vec2(0);
  PlaceParts();
}

void TouchStick::OnDisable() {
  pointer_ = kNone;
  value = Vec2(0);
  PlaceParts();
}

void TouchStick::Follow(Vec2 pos) {
  Vec2 off = pos - origin_;
  float r = radius > 1.0f ? radius : 1.0f;
  float len = glm::length(off) / r;  // 0 .. any
  // The zero test matters when deadZone is 0: a finger exactly on the origin would otherwise
  // divide by zero below.
  if (len <= deadZone || len <= 0.0f) {
    value = Vec2(0);
  } else {
    // Rescaled so the output grows from 0 at the dead zone's edge instead of jumping. With radius
    // 90 and deadZone 0.12, a finger 45 units out has len 0.5 and gives 0.38 / 0.88, about 0.43;
    // from 90 units on it gives 1.
    float m = std::min(1.0f, (std::min(len, 1.0f) - deadZone) / (1.0f - deadZone));
    value = off / glm::length(off) * m;
  }
  PlaceParts();
}

void TouchStick::PlaceParts() {
  auto place = [&](const engine::ObjectRef& part, Vec2 localCentre) {
    Object* o = part.get();
    if (!o) return;
    auto* rt = o->GetComponent<ui::RectTransform>();
    if (!rt) return;
    Vec2 size = rt->offsetMax - rt->offsetMin;
    rt->Place(Vec2(0, 0), localCentre, size);
  };
  if (!engaged()) {
    place(base, restCenter);
    place(knob, restCenter);
    return;
  }
  Vec2 centre = origin_ - zoneMin_;
  place(base, centre);
  // Follows the corrected value, not the finger, so the knob rests inside the dead zone and stops
  // at the radius.
  place(knob, centre + value * radius);
}

void TouchStick::Contribute(InputRig& rig) {
  BeginEvent();
  // value is not reset per frame, so a finger held still keeps the movement going.
  rig.AddAxisInput(horizontalAxis, value.x, horizontal_);
  rig.AddAxisInput(verticalAxis, value.y, vertical_);
}

// [SECTION] Look area

bool TouchLookArea::OnPointerDown(const PointerData& p) {
  BeginEvent();
  if (engaged()) return false;
  pointer_ = p.pointerId;
  return true;
}

void TouchLookArea::OnPointerMove(const PointerData& p) {
  BeginEvent();
  // Summed, since several moves can arrive in one frame.
  if (p.pointerId == pointer_) frameDelta += p.delta;
}

void TouchLookArea::OnPointerUp(const PointerData& p) {
  BeginEvent();
  if (p.pointerId != pointer_) return;
  frameDelta += p.delta;  // the last bit of motion before the lift
  pointer_ = kNone;
}

void TouchLookArea::OnDisable() {
  pointer_ = kNone;
}

void TouchLookArea::Contribute(InputRig& rig) {
  BeginEvent();
  rig.AddAxisInput(horizontalAxis, frameDelta.x * rig.touchLookPerUnit, horizontal_);
  rig.AddAxisInput(verticalAxis, frameDelta.y * rig.touchLookPerUnit, vertical_);
}

// [SECTION] Buttons

bool TouchButton::pressedThisFrame() const {
  // 0 means never pressed, so an untouched button does not read as pressed in frame 0.
  return downFrame_ != 0 && downFrame_ == Time::frameCount();
}

void TouchButton::ResetFrame() {
  downs_ = 0;
  lookDelta_ = Vec2(0);
}

bool TouchButton::OnPointerDown(const PointerData& p) {
  BeginEvent();
  pointers_.push_back(p.pointerId);
  ++downs_;
  if (toggle) {
    on_ = !on_;
    // Only the tap that switches on counts as a press; the one that switches off leaves downFrame_
    // alone.
    if (on_) downFrame_ = Time::frameCount();
  } else {
    downFrame_ = Time::frameCount();
  }
  ShowState();
  onPointerDown.Raise();
  return true;
}

void TouchButton::OnPointerMove(const PointerData& p) {
  BeginEvent();
  if (lookWhileHeld && std::find(pointers_.begin(), pointers_.end(), p.pointerId) != pointers_.end())
    lookDelta_ += p.delta;
}

void TouchButton::OnPointerUp(const PointerData& p) {
  BeginEvent();
  auto it = std::find(pointers_.begin(), pointers_.end(), p.pointerId);
  // Pointers not in the list are ignored, so an up that follows OnDisable does not raise
  // onPointerUp a second time.
  if (it == pointers_.end()) return;
  pointers_.erase(it);
  ShowState();
  onPointerUp.Raise();
}

void TouchButton::OnDisable() {
  // Hidden under a finger: the fingers count as lifted, and a toggle turns off.
  size_t lifted = pointers_.size();
  // Emptied before the events go out, so a listener that asks held() already gets false.
  pointers_.clear();
  on_ = false;
  ShowState();
  for (size_t i = 0; i < lifted; ++i) onPointerUp.Raise();
}

void TouchButton::Contribute(InputRig& rig) {
  BeginEvent();
  // A tap that goes down and up within one frame has held() false but still reports its press.
  rig.AddButtonInput(buttonName, held(), pressedThisFrame(), place_);
  if (lookWhileHeld) {
    rig.AddAxisInput(StandardAxis::MouseX, lookDelta_.x * rig.touchLookPerUnit);
    rig.AddAxisInput(StandardAxis::MouseY, lookDelta_.y * rig.touchLookPerUnit);
  }
}

void TouchButton::ShowState() {
  if (auto* img = object().GetComponent<ui::Image>()) img->opacity = held() ? heldOpacity : idleOpacity;
}

// [SECTION] The layout

namespace {

ui::RectTransform& Stretch(Object& o) {
  auto& rt = o.AddComponent<ui::RectTransform>();
  rt.Stretch();
  return rt;
}

Object& Disc(const char* name, Object& parent, Vec2 anchor, Vec2 pos, float size, engine::Color color) {
  auto& o = engine::CreateObject(name, &parent);
  o.AddComponent<ui::RectTransform>().Place(anchor, pos, Vec2(size));
  auto& img = o.AddComponent<ui::Image>();
  img.color = color;
  img.cornerRadius = size * 0.5f;
  return o;
}

TouchButton& AddButton(Object& group, const char* name, const char* label, Vec2 anchor, Vec2 pos, float size,
                       engine::Color color) {
  Object& o = Disc(name, group, anchor, pos, size, color);
  auto& b = o.AddComponent<TouchButton>();
  b.buttonName = name;
  auto& text = engine::CreateObject("Label", &o);
  Stretch(text);
  auto& t = text.AddComponent<ui::Text>();
  t.text = label;
  // Of the sizes used below, only Fire at 170 gets the larger text.
  t.fontSize = size >= 150.0f ? 30.0f : 20.0f;
  t.bold = true;
  t.color = engine::Color(1, 1, 1, 0.9f);
  b.ShowState();
  return b;
}

}  // namespace

InputRig& BuildTouchControls(Object& canvas) {
  // Made without a parent, so hiding the touch layout does not hide the rig with it.
  auto& rigObject = engine::CreateObject("InputRig");
  auto& rig = rigObject.AddComponent<InputRig>();

  auto& root = engine::CreateObject("TouchControls", &canvas);
  Stretch(root);
  rig.controls = root;

  // Drawn first, so the buttons above it take their fingers.
  auto& look = engine::CreateObject("LookArea", &root);
  auto& lookRect = look.AddComponent<ui::RectTransform>();
  lookRect.anchorMin = Vec2(0.5f, 0.0f);
  lookRect.anchorMax = Vec2(1.0f, 1.0f);
  lookRect.offsetMin = lookRect.offsetMax = Vec2(0);
  look.AddComponent<TouchLookArea>();

  auto& stickZone = engine::CreateObject("MoveStick", &root);
  auto& zoneRect = stickZone.AddComponent<ui::RectTransform>();
  zoneRect.anchorMin = Vec2(0.0f, 0.0f);
  zoneRect.anchorMax = Vec2(0.45f, 0.7f);
  zoneRect.offsetMin = zoneRect.offsetMax = Vec2(0);
  auto& stick = stickZone.AddComponent<TouchStick>();
  stick.base =
      Disc("Base", stickZone, Vec2(0), stick.restCenter, stick.radius * 2.0f, engine::Color(1, 1, 1, 0.16f));
  stick.knob = Disc("Knob", stickZone, Vec2(0), stick.restCenter, 84.0f, engine::Color(1, 1, 1, 0.5f));

  // Created after the stick zone because Sprint lies inside it: the zone covers 576 x 504 units of
  // a 1280 x 720 canvas, and Sprint is centred at (115, 430).
  auto& group = engine::CreateObject("Buttons", &root);
  Stretch(group);
  const Vec2 br(1, 0), bl(0, 0), tr(1, 1);
  const engine::Color white(1, 1, 1, 1), red(0.92f, 0.26f, 0.2f, 1);
  AddButton(group, kFire, "FIRE", br, Vec2(-190, 190), 170, red).lookWhileHeld = true;
  AddButton(group, kAim, "AIM", br, Vec2(-385, 120), 110, white).toggle = true;
  AddButton(group, kReload, "RELOAD", br, Vec2(-370, 280), 100, white);
  AddButton(group, kJump, "JUMP", br, Vec2(-95, 370), 110, white);
  AddButton(group, kSprint, "SPRINT", bl, Vec2(115, 430), 100, white).toggle = true;
  AddButton(group, kSwitch, "SWITCH", br, Vec2(-230, 420), 100, white);
  AddButton(group, kPause, "II", tr, Vec2(-70, -70), 84, white);

  rig.UpdateControlsVisibility();
  return rig;
}

}  // namespace input
