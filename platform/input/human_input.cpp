#include "platform/input/human_input.h"

#include <cmath>

namespace input {

void HumanInput::Poll(engine::GameObject& /*player*/, kit::InputState& state) {
  const InputRig* r = rig ? rig.get() : InputRig::Current();
  Read(r, state);
}

void HumanInput::Read(const InputRig* r, kit::InputState& s) {
  s = kit::InputState{};
  if (!r) return;
  engine::Vec2 move(r->GetAxis(kHorizontal), r->GetAxis(kVertical));
  // Diagonal keys give (1, 1): walk no faster than straight ahead.
  float len = std::sqrt(move.x * move.x + move.y * move.y);
  if (len > 1.0f) move /= len;
  s.move = move;
  // The look axes already carry their scale (the aim sensitivity).
  s.lookX = r->GetAxis(kMouseX);
  s.lookY = r->GetAxis(kMouseY);
  s.fireHold = r->GetButton(kFire);
  s.firePress = r->GetButtonDown(kFire);
  s.aimHold = r->GetButton(kAim);
  s.reloadPress = r->GetButtonDown(kReload);
  s.jumpPress = r->GetButtonDown(kJump);
  s.sprintHold = r->GetButton(kSprint);
  s.selectSlot = r->selectSlot;
  s.cycle = r->cycle;
}

}  // namespace input
