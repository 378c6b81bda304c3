#include "platform/kit/human_input.h"

#include <cmath>

namespace kit {

void HumanInput::Poll(engine::Object& /*player*/, InputState& state) {
  const input::InputRig* r = rig ? rig.get() : input::InputRig::Current();
  Read(r, state);
}

void HumanInput::Read(const input::InputRig* r, InputState& s) {
  s = InputState{};
  if (!r) return;
  engine::Vec2 move(r->GetAxis(input::StandardAxis::Horizontal), r->GetAxis(input::StandardAxis::Vertical));
  // Diagonal keys give (1, 1): walk no faster than straight ahead.
  float len = std::sqrt(move.x * move.x + move.y * move.y);
  if (len > 1.0f) move /= len;
  s.move = move;
  // The look axes already carry their scale (the aim sensitivity).
  s.lookX = r->GetAxis(input::StandardAxis::MouseX);
  s.lookY = r->GetAxis(input::StandardAxis::MouseY);
  s.fireHold = r->GetButton(input::StandardButton::Fire);
  s.firePress = r->GetButtonDown(input::StandardButton::Fire);
  s.aimHold = r->GetButton(input::StandardButton::Aim);
  s.reloadPress = r->GetButtonDown(input::StandardButton::Reload);
  s.jumpPress = r->GetButtonDown(input::StandardButton::Jump);
  s.sprintHold = r->GetButton(input::StandardButton::Sprint);
  s.selectSlot = r->selectSlot;
  s.cycle = r->cycle;
}

}  // namespace kit
