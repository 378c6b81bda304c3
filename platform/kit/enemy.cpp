// Enemies: damage and death, and the AI (patrol, hearing, sight, hunting, cover, shooting).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/kit/angles.h"
#include "platform/kit/arena.h"
#include "platform/kit/kit.h"
#include "platform/kit/nav.h"

namespace kit {
namespace {
// Holds the enabled enemies without owning them. As a local static it exists from the first call
// on, whatever the start-up order of other files.
std::vector<EnemyAI*>& Registry() {
  static std::vector<EnemyAI*> v;
  return v;
}
float Now() {
  return engine::Time::time();
}
}  // namespace

// [SECTION] EnemyDamage

void EnemyDamage::OnCreate() {
  if (!ai_) ai_ = object().GetComponent<EnemyAI>();
  // The maximum is raised to fit the starting hit points but not lowered, so an enemy may start
  // wounded.
  if (maximumHitPoints < hitPoints) maximumHitPoints = hitPoints;
}

void EnemyDamage::Update() {
  // Catches hit points that were lowered directly instead of through ApplyDamage.
  if (!dead && hitPoints <= 0) Die();
}

void EnemyDamage::ApplyDamage(float amount, Vec3 from) {
  // The negated test refuses zero, negative amounts, which would heal, and NaN.
  if (dead || !(amount > 0)) return;
  hitPoints -= amount;
  // Time and origin are noted before a possible death; the AI's Think compares the time with the
  // last hit it handled.
  lastHitTime = Now();
  lastHitFrom = from;
  if (hitPoints <= 0) Die();
}

void EnemyDamage::Die() {
  if (dead) return;
  // Set before anything is notified, so a listener that deals damage again cannot cause a second
  // death. The AI is also already dead when `died` is raised.
  dead = true;
  deathTime = Now();
  if (ai_) ai_->OnKilled();
  died.Raise();
  // The body lies for a while, then goes.
  if (object().activeInTree() && !object().destroyPending()) {
    // The delayed call holds a reference rather than a pointer, because the object may be gone
    // before corpseTime has passed.
    engine::ObjectRef self(object());
    engine::Invoke(
        *this,
        [self] {
          if (self) engine::Destroy(self);
        },
        corpseTime);
  }
}

void EnemyDamage::OnDestroy() {
  // Destroyed while alive (the level's "destroy every enemy" control, a script):
  // it still counts as a death, so the level can be won. Not while a scene is being
  // unloaded: nobody is left to count.
  if (dead || engine::Runtime::Current().unloading()) return;
  // A corpse removed by its timer has `dead` set and returned above, so each enemy raises `died`
  // once.
  dead = true;
  if (hitPoints > 0) hitPoints = 0;
  deathTime = Now();
  died.Raise();
}

void EnemyBody::OnDestroy() {
  // Destroying the body alone takes the whole enemy with it.
  if (!damage) return;
  // When the root itself is being destroyed it is already pending, and the check keeps the two
  // from destroying each other in turn.
  engine::Object& root = damage->object();
  if (!root.destroyPending() && !engine::Runtime::Current().unloading()) engine::Destroy(&root);
}

// [SECTION] EnemyAI: registry and lifecycle

const std::vector<EnemyAI*>& EnemyAI::All() {
  return Registry();
}

void EnemyAI::OnCreate() {
  if (!CharacterDamageComponent) CharacterDamageComponent = object().GetComponent<EnemyDamage>();
  home = transform().position();
  yaw = engine::YawPitchOf(transform().rotation()).x;
  engine::Object* bodyObj = &object();
  // The first child with an EnemyBody becomes the visible body; without one the enemy's own object
  // is used, and Update then skips the fall on death.
  for (auto* ch : object().children())
    if (ch->GetComponent<EnemyBody>()) {
      bodyObj = ch;
      break;
    }
  body.object = bodyObj;
  body.layer = kEnemies;
  body.radius = radius;
  body.height = height;
  body.feet = home;
  float now = Now();
  // A random first delay spreads the costly sight tests of enemies created together over several
  // frames.
  nextThink_ = now + engine::Random::Range(0.0f, 0.1f);
  modeUntil_ = now + engine::Random::Range(1.0f, 3.0f);
  stuckCheckPos_ = home;
  stuckCheckTime_ = now;
  burstLeft_ = burstLength;
  // A hunter starts after the player at once, without having seen or heard anything.
  if (huntPlayer) mode = Mode::Hunt;
}

void EnemyAI::OnEnable() {
  Registry().push_back(this);
  // Physics is given the address of `body`, so OnDisable has to take it out again before this
  // component goes away.
  Physics::AddBody(&body);
  if (!subscribed_) {
    hearToken_ = ShotHeard().Subscribe([this](Vec3 where, float loudness) { Hear(where, loudness); });
    subscribed_ = true;
  }
}

void EnemyAI::OnDisable() {
  auto& v = Registry();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  Physics::RemoveBody(&body);
  if (subscribed_) {
    ShotHeard().Unsubscribe(hearToken_);
    subscribed_ = false;
  }
}

bool EnemyAI::alive() const {
  // Both are checked because the damage component can be dead while the mode still lags behind,
  // until Update calls OnKilled.
  if (mode == Mode::Dead) return false;
  const EnemyDamage* damage = CharacterDamageComponent.get();  // one look-up of the handle
  return !(damage && damage->dead);
}

Vec3 EnemyAI::Eye() const {
  return body.feet + Vec3(0, eyeHeight, 0);
}

void EnemyAI::OnKilled() {
  mode = Mode::Dead;
  // The corpse no longer counts as solid. Setting the mode also stops thinking, movement and
  // shooting, as Update returns early for it.
  body.solid = false;
  seesPlayer = false;
  speed = 0;
}

void EnemyAI::Hear(Vec3 where, float loudness) {
  // An attacker already knows where the player is, so a noise must not pull it out of the fight.
  if (!alive() || mode == Mode::Attack) return;
  Vec3 d = where - body.feet;
  // Squares are compared to save a root. Loudness scales the range: 30 at loudness 0.5 reaches 15.
  if (glm::dot(d, d) > listenRange * listenRange * loudness * loudness) return;
  // The sound is taken to come from eye height, so that is subtracted to get a position for the
  // feet.
  lastKnownPlayer = where - Vec3(0, eyeHeight, 0);
  alertUntil_ = Now() + 15.0f;
  if (mode != Mode::Hunt && mode != Mode::Cover) mode = Mode::Alert;
  // Turn toward the sound at once; the next look decides whether it sees anything.
  yaw = YawOf(Flat(d));
  // The minimum can only bring the next look forward, never put it off.
  nextThink_ = std::min(nextThink_, Now() + 0.15f);
}

// [SECTION] EnemyAI: perception and decisions (about ten times a second)

void EnemyAI::Think(Player* player) {
  float now = Now();
  // With no living player, alert, hunting, fighting and hiding enemies all fall back to idling; a
  // patrol simply goes on.
  if (!player || !player->alive()) {
    seesPlayer = false;
    if (mode != Mode::Idle && mode != Mode::Patrol) {
      mode = Mode::Idle;
      modeUntil_ = now + engine::Random::Range(1.0f, 3.0f);
      hasMoveTarget_ = false;
    }
  } else {
    Vec3 eye = Eye();
    Vec3 target = player->EyePosition() - Vec3(0, 0.25f, 0);
    Vec3 to = target - eye;
    float d = glm::length(to);
    bool canSee = false;
    if (d <= sightRange) {
      float off = std::abs(WrapDegrees(YawOf(Flat(to)) - yaw));
      // The view cone matters for noticing only: a player already seen, or within 4 metres, just
      // needs a clear line. Elsewhere a field of view of 120 allows 60 degrees to each side.
      bool inCone = seesPlayer || d < 4.0f || off <= fieldOfView * 0.5f;
      if (inCone) canSee = Physics::LineOfSight(eye, target);
    }
    if (canSee) {
      // The reaction time and the accuracy ramp in TryShoot count from here, so even a brief loss
      // of sight starts both again.
      if (!seesPlayer) spottedTime_ = now;
      seesPlayer = true;
      lastSeenTime_ = now;
      lastKnownPlayer = player->Feet();
      // An enemy in cover sees the player but stays there until its time is up.
      if (mode != Mode::Cover || now > modeUntil_) mode = Mode::Attack;
    } else {
      seesPlayer = false;
      // Attack outlasts the loss of sight by a second, so a passing obstacle does not end the
      // fight; TryShoot holds fire meanwhile.
      if (mode == Mode::Attack && now - lastSeenTime_ > 1.0f) {
        mode = huntPlayer ? Mode::Hunt : Mode::Alert;
        alertUntil_ = now + 15.0f;
      }
    }
    if (huntPlayer && (mode == Mode::Idle || mode == Mode::Patrol || mode == Mode::Alert)) mode = Mode::Hunt;
    // Being shot tells where the shooter is; sometimes it sends the enemy to cover.
    if (const EnemyDamage* damage = CharacterDamageComponent.get();
        damage && damage->lastHitTime > lastHitSeen_) {
      // Marks the hit as handled. Several hits between two thinks count as one, so coverChance is
      // rolled once for them.
      lastHitSeen_ = CharacterDamageComponent->lastHitTime;
      if (mode == Mode::Idle || mode == Mode::Patrol) {
        lastKnownPlayer = CharacterDamageComponent->lastHitFrom - Vec3(0, eyeHeight, 0);
        mode = huntPlayer ? Mode::Hunt : Mode::Alert;
        alertUntil_ = now + 15.0f;
        yaw = YawOf(Flat(CharacterDamageComponent->lastHitFrom - body.feet));
      } else if (mode == Mode::Attack && engine::Random::Value() < coverChance) {
        Vec3 spot;
        if (FindCover(player->EyePosition(), spot)) {
          mode = Mode::Cover;
          moveTarget_ = spot;
          hasMoveTarget_ = true;
          modeUntil_ = now + engine::Random::Range(1.5f, 3.0f);
        }
      }
    }
  }

  const Arena* arena = Arena::Current();
  // This works on the mode just decided above, so a change takes effect within the same think.
  switch (mode) {
    case Mode::Idle:
      hasMoveTarget_ = false;
      if (now > modeUntil_) PickPatrolPoint();
      break;
    case Mode::Patrol:
      // A patrol ends on arrival or at its time limit, so a point that cannot be reached does not
      // hold the enemy forever.
      if (!hasMoveTarget_ || glm::length(Flat(moveTarget_ - body.feet)) < 0.6f || now > modeUntil_) {
        mode = Mode::Idle;
        hasMoveTarget_ = false;
        modeUntil_ = now + engine::Random::Range(1.5f, 4.0f);
      }
      break;
    case Mode::Alert:
      if (glm::length(Flat(lastKnownPlayer - body.feet)) < 3.0f || now > alertUntil_) {
        // Nothing here: guard this place from now on.
        mode = Mode::Idle;
        home = body.feet;
        hasMoveTarget_ = false;
        modeUntil_ = now + engine::Random::Range(2.0f, 4.0f);
        break;
      }
      [[fallthrough]];
    case Mode::Hunt: {
      const FlowField* field = PlayerField();
      // The shared field leads to the player, not to the noise. Only an alerted enemy within 8
      // metres of the last known place, with a straight way there, heads for that place instead.
      hasMoveTarget_ = field && arena && field->Steer(arena->nav(), body.feet, 8, moveTarget_);
      if (mode == Mode::Alert && glm::length(Flat(lastKnownPlayer - body.feet)) < 8.0f && arena &&
          arena->nav().StraightWalkable(body.feet, lastKnownPlayer)) {
        moveTarget_ = lastKnownPlayer;
        hasMoveTarget_ = true;
      }
      break;
    }
    case Mode::Attack: {
      float d = player ? glm::length(Flat(player->Feet() - body.feet)) : 0.0f;
      hasMoveTarget_ = false;
      // Too far away, it closes in along the field. The strafe direction is redrawn only once it
      // is in range.
      if (d > preferredMax) {
        const FlowField* field = PlayerField();
        hasMoveTarget_ = field && arena && field->Steer(arena->nav(), body.feet, 8, moveTarget_);
      } else if (now > strafeUntil_) {
        float r = engine::Random::Value();
        strafeDir_ = r < 0.3f ? 0.0f : (r < 0.65f ? -1.0f : 1.0f);
        strafeUntil_ = now + engine::Random::Range(0.8f, 2.0f);
      }
      break;
    }
    case Mode::Cover:
      if (now > modeUntil_) {
        // The end of cover depends on sight: back to the attack if the player is visible,
        // otherwise on to hunting or searching.
        mode = seesPlayer ? Mode::Attack : (huntPlayer ? Mode::Hunt : Mode::Alert);
        alertUntil_ = now + 15.0f;
      }
      break;
    case Mode::Dead:
      break;
  }

  // Stuck against something: step aside for a moment.
  if (now - stuckCheckTime_ > 1.5f) {
    bool tryingToMove = hasMoveTarget_ && glm::length(Flat(moveTarget_ - body.feet)) > 1.0f;
    // Less than 0.4 metres gained in about 1.5 seconds while the target is over a metre away means
    // stuck; a random direction then overrides Act for 0.6 seconds.
    if (tryingToMove && glm::length(Flat(body.feet - stuckCheckPos_)) < 0.4f) {
      float a = engine::Random::Range(0.0f, 6.2831853f);
      sidestep_ = Vec3(std::cos(a), 0, std::sin(a));
      sidestepUntil_ = now + 0.6f;
    }
    stuckCheckPos_ = body.feet;
    stuckCheckTime_ = now;
  }
}

void EnemyAI::PickPatrolPoint() {
  const Arena* arena = Arena::Current();
  if (!arena) return;
  const NavGrid& grid = arena->nav();
  for (int tries = 0; tries < 4; ++tries) {
    float a = engine::Random::Range(0.0f, 6.2831853f);
    float r = engine::Random::Range(1.5f, patrolRadius);
    Vec3 p = home + Vec3(std::cos(a) * r, 0, std::sin(a) * r);
    int c = grid.CellAt(p);
    if (!grid.Walkable(c)) continue;
    Vec3 q = grid.Center(c);
    // Patrols walk straight to their point without a path, so one behind an obstacle is rejected.
    if (!grid.StraightWalkable(body.feet, q)) continue;
    moveTarget_ = q;
    hasMoveTarget_ = true;
    mode = Mode::Patrol;
    modeUntil_ = Now() + 10.0f;
    return;
  }
  // All four tries failed: the mode stays Idle and the next try comes a second later.
  modeUntil_ = Now() + 1.0f;
}

bool EnemyAI::FindCover(Vec3 threat, Vec3& spot) const {
  return FindCoverSpot(body.feet, threat, 2.0f, 7.0f, 10, spot);
}

// [SECTION] EnemyAI: movement and shooting (every frame)

void EnemyAI::Update() {
  float dt = engine::Time::deltaTime();
  // Act divides by dt to get the speed, so a paused frame has to stop here.
  if (dt <= 0.0f) return;
  if (mode != Mode::Dead) {
    const EnemyDamage* damage = CharacterDamageComponent.get();
    if (damage && damage->dead) OnKilled();
  }
  if (mode == Mode::Dead) {
    if (deathPhase < 1.0f) {
      deathPhase = std::min(1.0f, deathPhase + dt / 0.45f);
      // Eases out, so the fall starts fast: halfway through the 0.45 seconds e is 0.75 and the
      // body has tipped 66 of its 88 degrees.
      float e = 1.0f - (1.0f - deathPhase) * (1.0f - deathPhase);
      if (body.object && body.object != &object())
        body.object->transform().localRotation = glm::angleAxis(glm::radians(-88.0f * e), Vec3(1, 0, 0));
    }
    return;
  }
  Player* player = Player::Main();
  float now = Now();
  if (now >= nextThink_) {
    // The random interval keeps enemies from drifting into step and all thinking in the same
    // frame.
    nextThink_ = now + engine::Random::Range(0.09f, 0.12f);
    Think(player);
  }
  Act(player, dt);
  // Shooting comes after Act because it tests the yaw and fires from the position that Act has
  // just updated.
  if (mode == Mode::Attack && player) TryShoot(player);
}

void EnemyAI::Act(Player* player, float dt) {
  float now = Now();
  Vec3 pos = transform().position();
  Vec3 desired(0);
  float spd = 0;
  bool facePlayer = false;
  switch (mode) {
    case Mode::Patrol:
      if (hasMoveTarget_) desired = Flat(moveTarget_ - pos);
      spd = walkSpeed;
      break;
    case Mode::Alert:
    case Mode::Hunt:
      if (hasMoveTarget_) desired = Flat(moveTarget_ - pos);
      // Alert moves at the mean of both speeds: 2 and 5 give 3.5.
      spd = mode == Mode::Hunt ? runSpeed : (walkSpeed + runSpeed) * 0.5f;
      break;
    case Mode::Attack:
      facePlayer = true;
      spd = walkSpeed;
      if (player) {
        Vec3 to = Flat(player->Feet() - pos);
        float d = glm::length(to);
        Vec3 n = d > 1e-3f ? to / d : Vec3(0, 0, -1);
        if (hasMoveTarget_) {
          desired = Flat(moveTarget_ - pos);
        } else if (d < preferredMin) {
          desired = -n;
          const Arena* arena = Arena::Current();
          // With its back to an obstacle it slips sideways instead, or stands if its strafe
          // direction is 0.
          if (arena && !arena->nav().StraightWalkable(pos, pos - n * 1.5f))
            desired = Vec3(-n.z, 0, n.x) * strafeDir_;
        } else {
          desired = Vec3(-n.z, 0, n.x) * strafeDir_;
          const Arena* arena = Arena::Current();
          if (strafeDir_ != 0 && arena && !arena->nav().StraightWalkable(pos, pos + desired * 1.2f)) {
            strafeDir_ = -strafeDir_;
            desired = -desired;
          }
        }
      }
      break;
    case Mode::Cover:
      facePlayer = seesPlayer;
      spd = runSpeed;
      if (hasMoveTarget_ && glm::length(Flat(moveTarget_ - pos)) > 0.3f) desired = Flat(moveTarget_ - pos);
      break;
    default:
      break;
  }
  // The sidestep replaces whatever the mode wanted but keeps the mode's speed, so an idle enemy
  // stays put.
  if (now < sidestepUntil_) desired = sidestep_;
  float dl = glm::length(desired);
  Vec3 vel(0);
  if (dl > 1e-3f) {
    // Only the direction of `desired` counts for speed; its length is used for the arrival: 0.25
    // from the goal gives half speed.
    vel = desired / dl * spd;
    // Slow down on arrival.
    if ((mode == Mode::Patrol || mode == Mode::Cover) && dl < 0.5f) vel *= dl / 0.5f;
  }
  // Keep apart from the others and from the player.
  for (EnemyAI* o : Registry()) {
    if (o == this || !o->alive()) continue;
    Vec3 d = Flat(pos - o->body.feet);
    float l2 = glm::dot(d, d);
    // Pushes harder the closer they are: at 0.8 metres apart (1.2 - 0.8) * 4 = 1.6 per second. The
    // lower bound avoids dividing by zero.
    if (l2 < 1.44f && l2 > 1e-6f) vel += d / std::sqrt(l2) * (1.2f - std::sqrt(l2)) * 4.0f;
  }
  if (player) {
    Vec3 d = Flat(pos - player->Feet());
    float l2 = glm::dot(d, d);
    if (l2 < 2.25f && l2 > 1e-6f) {
      Vec3 n = d / std::sqrt(l2);
      // First the part of the velocity that heads into the player is removed, then a push outward
      // is added; at 1 metre that is 1.5 per second.
      float into = glm::dot(vel, -n);
      if (into > 0) vel += n * into;
      vel += n * (1.5f - std::sqrt(l2)) * 3.0f;
    }
  }
  // Facing.
  float wantYaw = yaw;
  if (facePlayer && player) {
    wantYaw = YawOf(Flat(player->Feet() - pos));
  } else if (glm::length(vel) > 0.3f) {
    wantYaw = YawOf(vel);
  }
  // Wrapping picks the shorter way round: from 170 to -170 is 20 degrees. At 60 frames a second
  // the limit is 5 degrees per frame.
  float turn = WrapDegrees(wantYaw - yaw);
  float maxTurn = 300.0f * dt;
  yaw = WrapDegrees(yaw + std::clamp(turn, -maxTurn, maxTurn));
  // Move.
  vy_ = grounded_ ? -1.0f : vy_ - 18.0f * dt;
  CapsuleShape shape{radius, height, 0.45f};
  // Height comes from vy_ alone: a steady 1 downward on the ground, to stay in contact with it,
  // and 18 more per second in the air.
  MoveResult r = MoveCapsule(Arena::Current(), pos, Vec3(vel.x * dt, vy_ * dt, vel.z * dt), shape, grounded_);
  grounded_ = r.grounded;
  if (grounded_) vy_ = 0;
  Vec3 moved = Flat(r.feet - pos);
  float ml = glm::length(moved);
  // Measured from the distance really covered, so an enemy pressing against a wall counts as
  // still, and the bot does not hear steps from it.
  speed = ml / dt;
  walkPhase += ml;
  transform().SetPosition(r.feet);
  // The rotation is made again only when the yaw changed (bit for bit) or something
  // else turned the object; a root's rotation is its local one.
  engine::Transform& t = transform();
  // Under a parent the rotation is set every frame, as the parent can turn while the local value
  // stays the same.
  if (!facingSet_ || t.parent() || std::memcmp(&facingYaw_, &yaw, sizeof yaw) != 0 ||
      std::memcmp(&facingRotation_, &t.localRotation, sizeof facingRotation_) != 0) {
    t.SetRotation(engine::YawPitch(yaw, 0));
    facingSet_ = true;
    facingYaw_ = yaw;
    facingRotation_ = t.localRotation;
  }
  body.feet = r.feet;
}

void EnemyAI::TryShoot(Player* player) {
  float now = Now();
  // `player` must not be null, which Update ensures.
  if (!seesPlayer || !player->alive() || now - spottedTime_ < reactionTime || now < nextShotTime_) return;
  Vec3 eye = Eye();
  Vec3 chest = player->Feet() + Vec3(0, 1.3f, 0);
  Vec3 to = chest - eye;
  float d = glm::length(to);
  if (d > shootRange) return;
  if (std::abs(WrapDegrees(YawOf(Flat(to)) - yaw)) > 20.0f) return;
  float t = std::clamp(d / shootRange, 0.0f, 1.0f);
  // Runs linearly from near to far accuracy: 0.6 and 0.2 with a range of 40 give 0.5 at 10 metres.
  float p = accuracyNear + (accuracyFar - accuracyNear) * t;
  if (player->walker) {
    // The factors can combine: sprinting and airborne gives 0.8 * 0.7 = 0.56.
    if (!player->walker->moving && player->walker->grounded) p *= stillBonus;
    if (player->walker->sprintActive && player->walker->moving) p *= 0.8f;
    if (!player->walker->grounded) p *= 0.7f;
  }
  // The first shots after spotting the player are hurried.
  float settle = std::clamp((now - spottedTime_ - reactionTime) / 1.5f, 0.0f, 1.0f);
  // Accuracy climbs from half to full over 1.5 seconds after the reaction time; halfway through it
  // stands at 0.75.
  p *= 0.5f + 0.5f * settle;
  p = std::clamp(p, 0.02f, 0.95f);
  // The roll alone decides the hit; no ray is cast, and lastShotTo merely records where the shot
  // went.
  bool hit = engine::Random::Value() < p;
  Vec3 dir = to / std::max(d, 1e-3f);
  lastShotTime = now;
  lastShotFrom = eye + dir * 0.5f;
  if (hit) {
    lastShotTo = chest;
    player->ApplyDamage(damagePerShot, eye);
  } else {
    // The tiny upward part keeps the vector from being zero when the shot goes straight up or
    // down, where it could not be normalized.
    Vec3 side = glm::normalize(glm::cross(dir, Vec3(0, 1, 0)) + Vec3(0, 0.001f, 0));
    lastShotTo = chest + side * engine::Random::Range(-1.2f, 1.2f) +
                 Vec3(0, engine::Random::Range(-0.8f, 0.9f), 0) + dir * 2.0f;
  }
  lastShotHit = hit;
  // Raised last, so listeners find all the lastShot fields filled in for this shot.
  shot.Raise();
  // With a burst length of 3 and an interval of 0.15, shots fall at 0, 0.15 and 0.3, then a pause
  // of 0.7 to 1.3 times burstPause follows. A burst cut short by lost sight resumes with its
  // remaining shots.
  if (--burstLeft_ <= 0) {
    burstLeft_ = burstLength;
    nextShotTime_ = now + burstPause * engine::Random::Range(0.7f, 1.3f);
  } else {
    nextShotTime_ = now + fireInterval;
  }
}

}  // namespace kit
