#pragma once
// The endless highlight sweep that decorates buttons: after a random pause the shine
// slides (local Y) to `offset` over `speed` seconds, jumps back to -offset, and repeats.
#include "platform/engine/object.h"
#include "platform/tween/tween.h"

class BtnShine : public engine::Component {
 public:
  engine::ObjectRef shine;  // the highlight whose transform sweeps
  float offset = 0.0f;      // sweep end (local Y); it restarts from -offset
  float speed = 1.0f;       // seconds per sweep
  float minDelay = 0.0f;    // bounds of the random pause before each sweep, seconds
  float maxDelay = 0.0f;

  void Start() override;
  // Sweeps stop when the object is deactivated; enabling it again restarts them, so a
  // button on a panel that was hidden and shown keeps shining.
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Sweep();
  tween::Handle sweep_;
  bool started_ = false;
};
