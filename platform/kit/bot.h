#pragma once
// [SECTION] The autopilot: an input source that plays a level like a decent player.
//
// Each frame it looks for the best visible enemy (its view cone, plus any enemy
// that just shot at it), turns toward it at a human turn rate with a small aim error
// that settles, and fires in bursts once the crosshair is on the body. With nobody
// in sight it walks (or sprints) toward the nearest living enemy along the
// navigation grid, reloads when its magazine runs low in a quiet moment, strafes in
// a fight and breaks off to cover when its health is low. All its choices draw from
// engine::Random, so a seed replays a run exactly.
//
//   kit::PlayerDef def;  def.weapons = kit::DefaultWeapons();
//   def.input = std::make_shared<kit::BotInput>();
//   kit::MakePlayer(def, arena->playerPositions[0]);
#include <vector>

#include "platform/kit/kit.h"

namespace kit {

struct BotOptions {
  float turnRate = 300.0f;     // degrees per second at most
  float turnGain = 10.0f;      // per second: share of the remaining turn taken
  float reactionTime = 0.25f;  // seconds before it starts turning to a newly seen enemy
  float aimError = 3.0f;       // degrees of error right after acquiring a target
  float aimSettle = 2.5f;      // per second: how fast that error fades
  float aimJitter = 0.7f;      // degrees of steady wander
  float fireTolerance = 1.4f;  // fires when the crosshair is within this many body half-widths
  float viewCone = 110.0f;     // degrees in which it notices enemies
  float sightRange = 75.0f;
  float lowHealth = 35.0f;                  // hit points under which it looks for cover in a fight
  float burstMin = 0.25f, burstMax = 0.6f;  // seconds of fire per burst (automatic weapons)
  float pauseMin = 0.1f, pauseMax = 0.3f;   // seconds between bursts
  float sprintDistance = 14.0f;             // sprints toward enemies farther than this (path metres)
};

class BotInput : public InputSource {
 public:
  enum class Goal { Seek, Fight, Cover };

  BotOptions options;
  explicit BotInput(BotOptions o = {}) : options(o) {}
  void Poll(engine::Object& player, InputState& state) override;

  // What it is doing (tools, tests, the HUD of a watched run).
  Goal goal() const { return goal_; }
  EnemyAI* target() const { return target_.get(); }
  bool targetVisible() const { return visible_; }

 private:
  void Scan(Player& p, float now);
  bool PathWaypoint(Player& p, Vec3& waypoint, float& pathMetres);
  void Turn(LookBase& look, float yawWant, float pitchWant, float dt, InputState& s) const;

  Ref<Player> player_;
  Ref<EnemyAI> target_;
  bool visible_ = false;
  Goal goal_ = Goal::Seek;
  float nextScan_ = 0;
  float acquiredAt_ = -100;
  float lastVisibleAt_ = -100;
  float errYaw_ = 0, errPitch_ = 0;
  float jitterPhase_ = 0;
  bool bursting_ = false;
  float burstUntil_ = 0;
  bool lastPress_ = false;
  float strafeDir_ = 1;
  float strafeUntil_ = 0;
  float coverUntil_ = 0;
  float coverCooldown_ = 0;
  Vec3 coverSpot_{0};
  float lastHitSeen_ = -100;
  float lookToUntil_ = 0;
  Vec3 lookTo_{0};
  float nextPath_ = 0;
  Vec3 waypoint_{0};
  bool hasWaypoint_ = false;
  float pathMetres_ = 0;
  Vec3 stuckPos_{0};
  float stuckAt_ = 0;
  float unstickUntil_ = 0;
  float unstickDir_ = 1;
  std::vector<EnemyAI*> living_;  // PathWaypoint's buffers, kept between calls
  std::vector<int> cells_;
};

}  // namespace kit
