#pragma once
// Small direction helpers shared by the kit's movers and aimers (degrees, engine axes:
// yaw 0 looks down -Z, positive yaw turns right, positive pitch looks up).
#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>

namespace kit {

// An angle brought into [-180, 180).
inline float WrapDegrees(float a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0) a += 360.0f;
  return a - 180.0f;
}
// Yaw of a direction (its height ignored).
inline float YawOf(glm::vec3 d) {
  return glm::degrees(std::atan2(d.x, -d.z));
}
// Pitch of a direction; 0 for a zero vector.
inline float PitchOf(glm::vec3 d) {
  float l = glm::length(d);
  return l > 1e-6f ? glm::degrees(std::asin(std::clamp(d.y / l, -1.0f, 1.0f))) : 0.0f;
}
// The direction on the ground plane.
inline glm::vec3 Flat(glm::vec3 v) {
  return glm::vec3(v.x, 0, v.z);
}

}  // namespace kit
