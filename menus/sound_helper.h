#pragma once
// A click-sound forwarder that buttons can be bound to on the scene objects.
#include "platform/engine/object.h"

class SoundHelper : public engine::Component {
 public:
  // SoundController::Sound->Click().
  void PlayClickSound();
};
