#include "platform/input/human_input.h"

#include <cmath>

namespace input {

void HumanInput::Poll(engine::Object& /*player*/, kit::InputState& state) {
  const InputRig* r = rig ? rig.get() : InputRig::Current();
  Read(r, state);
}

void HumanInput::Read(const InputRig* r, kit::InputState& s) {
  s = kit::InputState{};
  if (!r) return;
  engine::Vec2 move(r->GetAxis(StandardAxis::Horizontal), r->GetAxis(StandardAxis::Vertical));
  // Diagonal keys give (1, 1): walk no faster than straight ahead.
  float len = std::sqrt(move.x * move.x + move.y * move.y);
  if (len > 1.0f) move /= len;
  s.move = move;
  // The look axes already carry their scale (the aim sensitivity).
  s.lookX = r->GetAxis(StandardAxis::MouseX);
  s.lookY = r->GetAxis(StandardAxis::MouseY);
  s.fireHold = r->GetButton(StandardButton::Fire);
  s.firePress = r->GetButtonDown(StandardButton::Fire);
  s.aimHold = r->GetButton(StandardButton::Aim);
  s.reloadPress = r->GetButtonDown(StandardButton::Reload);
  s.jumpPress = r->GetButtonDown(StandardButton::Jump);
  s.sprintHold = r->GetButton(StandardButton::Sprint);
  s.selectSlot = r->selectSlot;
  s.cycle = r->cycle;
}

}  // namespace input
