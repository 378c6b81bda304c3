#pragma once
// CombatFeedback: what the HUD tells the player about their shots and the enemies left.
//
// - A hit marker at the crosshair for every hit on an enemy, and a distinct, larger
//   red mark when the hit killed it.
// - Once few enemies remain (`pointAtOrBelow`, three), a marker on a ring around the
//   screen's centre for each one out of view, in its direction (up is ahead, down is
//   behind), with its distance.
//
// It reads the kit's enemies each frame (a hit is a new lastHitTime, a kill a death at
// the time of a hit), so it needs no subscription and misses nothing a frame holds.
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"
#include "platform/kit/kit.h"

class CombatFeedback : public engine::Component {
 public:
  engine::Ref<engine::ui::RectTransform> hitMarker;  // shown for hitSeconds after a hit
  engine::Ref<engine::ui::RectTransform> killMark;   // shown for killSeconds after a kill
  std::vector<engine::Ref<engine::ui::RectTransform>> pointers;
  std::vector<engine::Ref<engine::ui::Text>> pointerTexts;  // "24 m", one per pointer
  int pointAtOrBelow = 3;
  float hitSeconds = 0.25f, killSeconds = 0.6f;
  float halfViewDegrees = 48.0f;      // half the horizontal view at 16:9 and a 65 degree vertical one
  engine::Vec2 ring{560.0f, 290.0f};  // the pointers' ellipse, HUD units from the centre

  void Update() override;
  // Game times of the last hit and the last kill seen (tests, tools).
  float lastHit() const { return lastHit_; }
  float lastKill() const { return lastKill_; }

 private:
  float lastHit_ = -100.0f, lastKill_ = -100.0f;
};
