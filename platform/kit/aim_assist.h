#pragma once
// [SECTION] Aim assist: what a touch screen gives back for a thumb's coarse aim.
//
// Two parts, both only for an enemy the player can see (nothing of the arena
// between the eye and the body):
// - friction: while the crosshair is over an enemy (its body, widened a little),
//   the look input turns the view `slowdown` times as fast, so a swipe does not
//   carry the aim off the target;
// - a pull: an enemy within `pullCone` degrees of the crosshair draws the view
//   toward its body by at most `pullRate` degrees a second, less the farther off it
//   is, and never past the body.
// The player applies it each frame after polling its input (Player::aimAssist);
// it is off unless the level (touch controls, or the player's setting) turns it on.
// The options (AimAssistOptions) are in kit.h.
#include "platform/kit/kit.h"

namespace kit {

struct AimAssistStep {
  float lookFactor = 1;      // times the look input
  float yaw = 0, pitch = 0;  // degrees to turn the view by this frame
  bool onTarget = false;     // the crosshair is over a visible enemy
};

// The assist for a view at `eye` looking along `yaw`/`pitch` (degrees), over the
// living enemies, for a frame of `dt` seconds.
AimAssistStep ComputeAimAssist(const AimAssistOptions& o, Vec3 eye, float yaw, float pitch, float dt);

}  // namespace kit
