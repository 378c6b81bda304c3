#include "platform/input/rig.h"

#include <algorithm>

#include "platform/input/input.h"
#include "platform/input/touch_controls.h"

namespace input {

InputRig::InputRig() {
  axes = {
      {kMouseX, 1.0f, false},
      {kMouseY, 1.0f, false},
      {kHorizontal, 1.0f, true},
      {kVertical, 1.0f, true},
  };
  for (const char* b : {kFire, kAim, kReload, kJump, kSprint, kSwitch, kPause}) buttons.push_back({b});
  keyAxes = {
      {kHorizontal, Key::D, Key::A},
      {kHorizontal, Key::Right, Key::Left},
      {kVertical, Key::W, Key::S},
      {kVertical, Key::Up, Key::Down},
  };
  keyBindings = {
      {kReload, Key::R},          {kJump, Key::Space},   {kSprint, Key::LeftShift},
      {kSprint, Key::RightShift}, {kPause, Key::Escape},
  };
  mouseBindings = {
      {kFire, MouseButton::Left},
      {kAim, MouseButton::Right},
  };
}

void InputRig::Awake() {
  // A scene with a rig gets its input dispatched even when no front-end hooked it.
  InstallInputHook(engine::Runtime::Current());
}

// [SECTION] Lookup

VirtualAxis* InputRig::FindAxis(std::string_view name) {
  for (auto& a : axes)
    if (a.name == name) return &a;
  return nullptr;
}
const VirtualAxis* InputRig::FindAxis(std::string_view name) const {
  return const_cast<InputRig*>(this)->FindAxis(name);
}
VirtualAxis& InputRig::Axis(std::string_view name) {
  if (VirtualAxis* a = FindAxis(name)) return *a;
  axes.push_back({std::string(name)});
  return axes.back();
}
float InputRig::GetAxis(std::string_view name) const {
  const VirtualAxis* a = FindAxis(name);
  return a ? a->value() : 0.0f;
}
float InputRig::GetAxisRaw(std::string_view name) const {
  const VirtualAxis* a = FindAxis(name);
  return a ? a->raw : 0.0f;
}

VirtualButton* InputRig::FindButton(std::string_view name) {
  for (auto& b : buttons)
    if (b.name == name) return &b;
  return nullptr;
}
const VirtualButton* InputRig::FindButton(std::string_view name) const {
  return const_cast<InputRig*>(this)->FindButton(name);
}
VirtualButton& InputRig::Button(std::string_view name) {
  if (VirtualButton* b = FindButton(name)) return *b;
  buttons.push_back({std::string(name)});
  return buttons.back();
}
bool InputRig::GetButton(std::string_view name) const {
  const VirtualButton* b = FindButton(name);
  return b && b->held;
}
bool InputRig::GetButtonDown(std::string_view name) const {
  const VirtualButton* b = FindButton(name);
  return b && b->pressed;
}
bool InputRig::GetButtonUp(std::string_view name) const {
  const VirtualButton* b = FindButton(name);
  return b && b->released;
}

void InputRig::AddAxisInput(std::string_view axis, float raw) {
  Axis(axis).raw += raw;
}

void InputRig::AddButtonInput(std::string_view button, bool held, bool pressedThisFrame) {
  VirtualButton& b = Button(button);
  b.held = b.held || held;
  b.pressed = b.pressed || pressedThisFrame;
}

InputRig* InputRig::Current() {
  if (!engine::Runtime::Exists()) return nullptr;
  for (InputRig* r : engine::Runtime::Current().FindObjectsOfType<InputRig>())
    if (r->enabled()) return r;
  return nullptr;
}

// [SECTION] The per-frame refresh

void InputRig::UpdateControlsVisibility() {
  if (!autoShowControls) return;
  if (engine::GameObject* c = controls.get()) c->SetActive(Input::ShowTouchControls());
}

void InputRig::Refresh() {
  UpdateControlsVisibility();

  for (auto& a : axes) a.raw = 0.0f;
  wasHeld_.resize(buttons.size(), false);
  for (size_t i = 0; i < buttons.size(); ++i) {
    wasHeld_[i] = buttons[i].held;
    buttons[i].held = buttons[i].pressed = buttons[i].released = false;
  }

  // Keyboard.
  for (const auto& k : keyAxes)
    AddAxisInput(k.axis,
                 (Input::GetKey(k.positive) ? 1.0f : 0.0f) - (Input::GetKey(k.negative) ? 1.0f : 0.0f));
  for (const auto& k : keyBindings) AddButtonInput(k.button, Input::GetKey(k.key), Input::GetKeyDown(k.key));

  // Mouse, when it plays the game (pointer locked).
  bool mouseGame = Input::MouseDrivesGame();
  if (mouseGame) {
    for (const auto& m : mouseBindings)
      AddButtonInput(m.button, Input::GameMouseButton(m.mouseButton),
                     Input::GameMouseButtonDown(m.mouseButton));
    Vec2 d = Input::mouseDelta();
    AddAxisInput(kMouseX, d.x * mouseLookPerPixel);
    AddAxisInput(kMouseY, -d.y * mouseLookPerPixel);  // mouse moved up looks up
  }

  // On-screen controls.
  if (engine::GameObject* root = controls.get(); root && root->activeInHierarchy()) {
    std::vector<TouchControl*> found;
    root->GetComponentsInChildren(found);
    for (TouchControl* c : found)
      if (c->enabled()) c->Contribute(*this);
  }

  for (auto& a : axes)
    if (a.clampUnit) a.raw = std::clamp(a.raw, -1.0f, 1.0f);

  // The button list may have grown (a control fed a new name).
  wasHeld_.resize(buttons.size(), false);
  for (size_t i = 0; i < buttons.size(); ++i) {
    VirtualButton& b = buttons[i];
    b.released = (wasHeld_[i] && !b.held) || (b.pressed && !b.held);
  }

  // Weapon choice.
  selectSlot = -1;
  for (int n = 1; n <= 9; ++n)
    if (Input::GetKeyDown(static_cast<Key>(static_cast<int>(Key::Alpha0) + n))) selectSlot = n;
  cycle = 0;
  if (mouseGame) {
    float w = Input::mouseWheel().y;
    if (w > 0) cycle = 1;
    if (w < 0) cycle = -1;
  }
  if (GetButtonDown(kSwitch)) cycle = 1;

  if (GetButtonDown(kPause)) onPause.Raise();
}

// [SECTION] Actions

bool Actions::Held(std::string_view button) {
  InputRig* r = InputRig::Current();
  return r && r->GetButton(button);
}
bool Actions::Pressed(std::string_view button) {
  InputRig* r = InputRig::Current();
  return r && r->GetButtonDown(button);
}

}  // namespace input
