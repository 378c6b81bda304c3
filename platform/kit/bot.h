#pragma once
// [SECTION] The autopilot: an input source that plays a level like a decent player.
//
// Each frame it looks for the best visible enemy (its view cone, plus any enemy
// that just shot at it), turns toward it at a human turn rate with an aim error
// that settles, and fires in bursts once the crosshair is on the body. It knows
// only what a player could: the enemies it has seen, and those it has heard (their
// shots, and their steps within hearing range), each at the place it last saw or
// heard it. With nobody in sight it walks (or sprints) to the nearest place it
// knows of, along the navigation grid; knowing of nobody, it searches the spawn
// zones, the nearest unsearched first. It reloads when its magazine runs low in a
// quiet moment, strafes in a fight and breaks off to cover when its health is low.
// All its choices draw from engine::Random, so a seed replays a run exactly.
//
// A skill (BotSkill) picks the options: `sharp` aims like a practised mouse
// player, `casual` like an unhurried one, `touch` like a person with a thumb on a
// phone, who plays with the aim assist a touch screen gets.
//
//   kit::PlayerDef def;  def.weapons = kit::DefaultWeapons();
//   def.input = std::make_shared<kit::BotInput>(kit::BotOptionsFor(kit::BotSkill::Sharp));
//   kit::MakePlayer(def, arena->playerPositions[0]);
#include <string>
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
  // Hearing: an enemy's shot within shotHearing metres, its steps within stepHearing
  // (walking; running carries half as far again) tell where it is.
  float shotHearing = 80.0f;
  float stepHearing = 12.0f;
  float memory = 25.0f;    // seconds a seen or heard place stays worth going to
  bool aimAssist = false;  // plays with the aim assist on (the player's, as a touch screen has it)
};

enum class BotSkill { Sharp, Casual, Touch };
// "sharp" / "casual" / "touch"; false for another name.
bool ParseBotSkill(const std::string& name, BotSkill& out);
const char* BotSkillName(BotSkill s);
BotOptions BotOptionsFor(BotSkill s);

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
  // Whether it has seen or heard `e` lately (and so may walk to where it was).
  bool Knows(const EnemyAI* e) const;

 private:
  // What it knows of one enemy: where it was last seen or heard, and when.
  struct Known {
    Ref<EnemyAI> enemy;
    Vec3 at{0};
    float when = -100;
  };
  void Scan(Player& p, float now);
  void Remember(EnemyAI* e, Vec3 at, float now);
  // The next point to walk to: toward the nearest known place, else the nearest
  // zone not yet searched.
  bool PathWaypoint(Player& p, float now, Vec3& waypoint, float& pathMetres);
  bool WaypointToward(Player& p, const std::vector<Vec3>& goals, Vec3& waypoint, float& pathMetres,
                      int& which);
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
  std::vector<Known> known_;
  float lastScan_ = -100;
  std::vector<uint8_t> searched_;  // per spawn zone
  Vec3 goalAt_{0};
  bool hasGoal_ = false;
  std::vector<Vec3> goals_;  // PathWaypoint's buffers, kept between calls
  std::vector<int> cells_;
};

}  // namespace kit
