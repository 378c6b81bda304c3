#pragma once
// The rate-us popup canvas: two buttons (rate now, later) and an animator that plays
// "RatePopupIn" when shown and "RatePopupOut" when hidden; the end of the out-animation
// destroys the whole canvas.
#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

class RateUsHandler : public engine::Component {
 public:
  static RateUsHandler* Instance() { return instance.get(); }

  engine::Ref<engine::ui::Button> yesBtn, laterBtn;
  engine::Ref<engine::ui::Animator> animator;  // on the canvas; scene data

  void OnCreate() override;
  // Logs "Initializing..." and wires the buttons to RateManager.
  void Initialize();
  void Show();
  void Hide();
  // The end of the out-animation: the canvas goes.
  void RateUsOut_Ended();

 private:
  static engine::Ref<RateUsHandler> instance;
  bool wired_ = false;
};
