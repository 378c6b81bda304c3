/*
 * Computes one frame of aim help from the view angles: a look slowdown while the crosshair is on
 * an enemy, and a small turn toward it. A scan picks the visible enemy nearest the crosshair by
 * angle, and both results come from that one. The caller gets a step and nothing is applied here.
 */
#include "platform/kit/aim_assist.h"

#include <algorithm>
#include <cmath>

#include "platform/kit/angles.h"

namespace kit {

AimAssistStep ComputeAimAssist(const AimAssistOptions& o, Vec3 eye, float yaw, float pitch, float dt) {
  AimAssistStep step;
  if (!o.enabled) return step;
  Vec3 view = engine::YawPitch(yaw, pitch) * Vec3(0, 0, -1);
  // The enemy nearest the crosshair (by angle) that the eye can see.
  float bestOff = 1e9f;
  Vec3 bestPoint(0);
  float bestHalfWidth = 0;
  for (EnemyAI* e : EnemyAI::All()) {
    if (!e->alive()) continue;
    // The point of the body's axis nearest the view ray.
    Vec3 lo = e->body.feet + Vec3(0, 0.35f, 0), hi = e->body.feet + Vec3(0, e->body.height - 0.2f, 0);
    Vec3 mid = (lo + hi) * 0.5f;
    float d = glm::length(mid - eye);
    if (d > o.range || d < 0.5f) continue;
    Vec3 along = view * d;  // where the ray is at the body's distance
    // Height of the ray on the body, as a fraction clamped to its ends.
    float t = std::clamp((eye.y + along.y - lo.y) / std::max(1e-3f, hi.y - lo.y), 0.0f, 1.0f);
    Vec3 point = lo + (hi - lo) * t;
    Vec3 to = point - eye;
    float off = glm::degrees(std::acos(std::clamp(glm::dot(view, glm::normalize(to)), -1.0f, 1.0f)));
    float halfWidth = glm::degrees(std::atan(e->body.radius * o.widen / glm::length(to)));
    if (off > std::max(o.pullCone, halfWidth)) continue;
    if (off >= bestOff) continue;
    // Tested last, so only a candidate that beats the current best costs a sight check.
    if (!Physics::LineOfSight(eye, point)) continue;
    bestOff = off;
    bestPoint = point;
    bestHalfWidth = halfWidth;
  }
  if (bestOff > 1e8f) return step;
  if (bestOff <= bestHalfWidth) {
    step.onTarget = true;
    step.lookFactor = o.slowdown;
  }
  Vec3 to = bestPoint - eye;
  float dy = WrapDegrees(YawOf(Flat(to)) - yaw), dp = PitchOf(to) - pitch;
  float len = std::sqrt(dy * dy + dp * dp);
  if (len > 1e-4f && bestOff <= o.pullCone) {
    // Full pull at the centre, falling to half at the cone's edge.
    float strength = 1.0f - bestOff / std::max(o.pullCone, 1e-3f) * 0.5f;
    // Capped at len so the turn cannot overshoot the point.
    float move = std::min(len, o.pullRate * strength * dt);
    step.yaw = dy / len * move;
    step.pitch = dp / len * move;
  }
  return step;
}

}  // namespace kit
