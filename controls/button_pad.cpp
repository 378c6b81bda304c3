/*
 * Turns pointer events on a pad's children into flags that other code polls. WireButtonPad
 * subscribes the handlers, which reach the flags through member-pointer tables indexed by k - 1. A
 * press also starts a sequence that clears its pressed flag.
 */
#include "controls/button_pad.h"

#include <string>

#include "platform/engine/log.h"
#include "platform/engine/ui/ui.h"
#include "platform/input/touch_controls.h"

void ButtonPad::OnPinterDown(int k) {
  if (!Valid(k)) return;
  this->*kPressed[k - 1] = true;
  this->*kHeld[k - 1] = true;
  engine::StartSequence(*this, ResetButton(k));
}

void ButtonPad::OnPointerUp(int k) {
  if (!Valid(k)) return;
  // Pressed is left alone, so a tap that goes down and up within one frame can still be polled.
  this->*kHeld[k - 1] = false;
}

engine::Co ButtonPad::ResetButton(int k) {
  co_await engine::EndOfFrame();
  if (Valid(k)) this->*kPressed[k - 1] = false;
}

bool ButtonPad::Pressed(int k) const {
  return Valid(k) && this->*kPressed[k - 1];
}
bool ButtonPad::Held(int k) const {
  return Valid(k) && this->*kHeld[k - 1];
}

void ButtonPad::EnableButton(int btnNumber, bool enable) {
  const auto& children = object().children();
  if (btnNumber < 1 || static_cast<size_t>(btnNumber) > children.size()) {
    engine::Log::Write("ButtonPad: no button number " + std::to_string(btnNumber));
    return;
  }
  children[static_cast<size_t>(btnNumber) - 1]->SetActive(enable);
}

void WireButtonPad(ButtonPad& pad) {
  // The handlers capture a Ref, so an event arriving after the pad is destroyed does nothing.
  engine::Ref<ButtonPad> ref(pad);
  const auto& children = pad.object().children();
  for (size_t i = 0; i < children.size() && i < static_cast<size_t>(ButtonPad::kButtons); ++i) {
    int k = static_cast<int>(i) + 1;
    auto down = [ref, k] {
      if (ButtonPad* p = ref.get()) p->OnPinterDown(k);
    };
    auto up = [ref, k] {
      if (ButtonPad* p = ref.get()) p->OnPointerUp(k);
    };
    // A child with both components is wired through its Button only.
    if (auto* b = children[i]->GetComponent<engine::ui::Button>()) {
      b->onPointerDown.Subscribe(down);
      b->onPointerUp.Subscribe(up);
    } else if (auto* t = children[i]->GetComponent<input::TouchButton>()) {
      t->onPointerDown.Subscribe(down);
      t->onPointerUp.Subscribe(up);
    }
  }
}
