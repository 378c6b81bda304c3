#pragma once
// [SECTION] The human player as a kit::InputSource: keyboard, mouse and touch,
// read through an InputRig.
//
//   player.input->source = std::make_shared<kit::HumanInput>(rig);
//
// Per frame: move = ("Horizontal", "Vertical") limited to length 1; lookX/lookY =
// "Mouse X"/"Mouse Y" values (raw x scale, the scale being the aim sensitivity);
// fire/aim/reload/jump/sprint from the virtual buttons; selectSlot from keys 1-9;
// cycle from the wheel and "Switch".
#include "platform/engine/object.h"
#include "platform/input/rig.h"
#include "platform/kit/kit.h"

namespace kit {

class HumanInput : public InputSource {
 public:
  // With no rig given, the current rig (InputRig::Current()) is read at each poll.
  explicit HumanInput(engine::Ref<input::InputRig> rig = {}) : rig(rig) {}
  engine::Ref<input::InputRig> rig;

  void Poll(engine::Object& player, InputState& state) override;
  // The same, without a player (tests, tools).
  static void Read(const input::InputRig* rig, InputState& state);
};

}  // namespace kit
