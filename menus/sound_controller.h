#pragma once
// Sound-effect player: one long-lived instance reached through SoundController::Sound.
#include "platform/engine/runtime.h"

class SoundController : public engine::Component {
 public:
  static engine::Ref<SoundController> Sound;
  int clicks = 0;  // clicks played this run (inspection)
  void Awake() override;
  // The shared button click.
  void Click();
};
