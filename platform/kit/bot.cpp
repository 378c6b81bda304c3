#include "platform/kit/bot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/random.h"
#include "platform/kit/angles.h"
#include "platform/kit/arena.h"
#include "platform/kit/nav.h"

namespace kit {
namespace {
Vec3 AimPoint(const EnemyAI& e) {
  return e.body.feet + Vec3(0, 1.25f, 0);
}
}  // namespace

// [SECTION] Perception

void BotInput::Scan(Player& p, float now) {
  Vec3 eye = p.EyePosition();
  float viewYaw = p.look ? p.look->rotationX + p.look->recoilX : YawOf(p.AimDirection());
  EnemyAI* best = nullptr;
  float bestScore = 1e9f;
  for (EnemyAI* e : EnemyAI::All()) {
    if (!e->alive()) continue;
    Vec3 to = AimPoint(*e) - eye;
    float d = glm::length(to);
    if (d > options.sightRange) continue;
    float off = std::abs(WrapDegrees(YawOf(Flat(to)) - viewYaw));
    bool shotAtMe = now - e->lastShotTime < 1.0f && d < 50.0f;
    bool tracked = e == target_.get() && visible_;
    if (off > options.viewCone * 0.5f && !shotAtMe && !tracked && d > 3.0f) continue;
    if (!Physics::LineOfSight(eye, AimPoint(*e))) continue;
    float score = d + off * 0.12f;
    if (e->mode == EnemyAI::Mode::Attack) score -= 6.0f;
    if (tracked) score -= 5.0f;
    if (score < bestScore) {
      bestScore = score;
      best = e;
    }
  }
  if (best && best != target_.get()) {
    acquiredAt_ = now;
    errYaw_ = engine::Random::Range(-options.aimError, options.aimError);
    errPitch_ = engine::Random::Range(-options.aimError, options.aimError) * 0.5f;
  }
  if (best) {
    target_ = best;
    visible_ = true;
    lastVisibleAt_ = now;
  } else {
    visible_ = false;
    if (target_ && !target_->alive()) target_ = Ref<EnemyAI>();
  }
  // A hit from something unseen: look that way.
  if (p.lastHitTime > lastHitSeen_) {
    lastHitSeen_ = p.lastHitTime;
    if (!visible_) {
      lookTo_ = p.lastHitFrom;
      lookToUntil_ = now + 1.2f;
    }
  }
}

// [SECTION] Paths: the shared field toward the player, traced from the enemy back

bool BotInput::PathWaypoint(Player& p, Vec3& waypoint, float& pathMetres) {
  const Arena* arena = Arena::Current();
  const FlowField* field = PlayerField();
  if (!arena || !field) return false;
  const NavGrid& grid = arena->nav();
  // The nearest living enemy by walking distance.
  living_.clear();
  cells_.clear();
  for (EnemyAI* e : EnemyAI::All()) {
    if (!e->alive()) continue;
    living_.push_back(e);
    cells_.push_back(grid.NearestWalkable(e->body.feet, 2));
  }
  uint32_t bestD = FlowField::kUnreached;
  int nearest = field->Nearest(cells_, bestD);
  EnemyAI* goal = nearest >= 0 ? living_[static_cast<size_t>(nearest)] : nullptr;
  if (!goal) {
    for (EnemyAI* e : EnemyAI::All())
      if (e->alive()) {
        InvalidatePlayerField();  // someone alive is off the field
        break;
      }
    return false;
  }
  if (!visible_) target_ = goal;
  pathMetres = static_cast<float>(bestD) / 10.0f;
  // Walk from the enemy toward the player; keep the last cells before the player's.
  constexpr int kKeep = 10;
  int ring[kKeep];
  int count = 0;
  int c = grid.NearestWalkable(goal->body.feet, 2);
  int guard = grid.cellCount();
  while (c >= 0 && c != field->goal() && guard-- > 0) {
    ring[count % kKeep] = c;
    ++count;
    c = field->Next(c);
  }
  if (count == 0) {
    waypoint = goal->body.feet;
    return true;
  }
  int n = std::min(count, kKeep);
  Vec3 feet = p.Feet();
  // Oldest kept cell is the farthest from the player: take the farthest that is in a straight walk.
  for (int k = 0; k < n; ++k) {
    int cell = ring[(count - n + k) % kKeep];
    Vec3 q = grid.Center(cell);
    if (k == n - 1 || grid.StraightWalkable(feet, q)) {
      waypoint = q;
      return true;
    }
  }
  return false;
}

// [SECTION] Turning: proportional, capped at a human turn rate

void BotInput::Turn(LookBase& look, float yawWant, float pitchWant, float dt, InputState& s) const {
  float ts = engine::Time::timeScale();
  float k = look.sensitivityAmt * ts;
  if (!(k > 0)) return;
  float yawNow = look.rotationX + look.recoilX, pitchNow = look.rotationY + look.recoilY;
  float dy = WrapDegrees(yawWant - yawNow), dp = pitchWant - pitchNow;
  float share = std::min(1.0f, options.turnGain * dt);
  float cap = options.turnRate * dt;
  dy = std::clamp(dy * share, -cap, cap);
  dp = std::clamp(dp * share, -cap, cap);
  s.lookX = dy / k;
  s.lookY = dp / k;
}

// [SECTION] One frame

void BotInput::Poll(engine::Object& playerObj, InputState& s) {
  if (!player_) player_ = playerObj.GetComponent<Player>();
  Player* p = player_.get();
  float dt = engine::Time::deltaTime();
  if (!p || !p->alive() || !p->look || dt <= 0) return;
  LookBase& look = *p->look;
  float now = engine::Time::time();
  if (now >= nextScan_) {
    nextScan_ = now + 0.1f;
    Scan(*p, now);
  }
  WeaponBehavior* w = p->weapons ? p->weapons->ActiveWeapon() : nullptr;
  Vec3 eye = p->EyePosition(), feet = p->Feet();
  EnemyAI* t = visible_ ? target_.get() : nullptr;
  if (t && !t->alive()) {
    t = nullptr;
    visible_ = false;
  }
  jitterPhase_ += dt;
  float yawNow = look.rotationX + look.recoilX;

  // Movement goal.
  if (t && p->HitPoints < options.lowHealth && now > coverCooldown_ && goal_ != Goal::Cover) {
    Vec3 spot;
    if (FindCoverSpot(feet, t->Eye(), 2.0f, 9.0f, 12, spot)) {
      goal_ = Goal::Cover;
      coverSpot_ = spot;
      coverUntil_ = now + engine::Random::Range(2.0f, 3.5f);
      coverCooldown_ = now + 9.0f;
    }
  }
  if (goal_ == Goal::Cover && now > coverUntil_) goal_ = t ? Goal::Fight : Goal::Seek;
  if (goal_ != Goal::Cover) goal_ = t ? Goal::Fight : Goal::Seek;

  Vec3 moveDir(0);
  bool sprint = false;
  if (now >= nextPath_ && goal_ != Goal::Cover) {
    nextPath_ = now + 0.25f;
    hasWaypoint_ = PathWaypoint(*p, waypoint_, pathMetres_);
  }
  const Arena* arena = Arena::Current();
  switch (goal_) {
    case Goal::Seek:
      if (hasWaypoint_) {
        moveDir = Flat(waypoint_ - feet);
        sprint = pathMetres_ > options.sprintDistance;
      }
      break;
    case Goal::Fight: {
      Vec3 to = Flat(t->body.feet - feet);
      float d = glm::length(to);
      Vec3 n = d > 1e-3f ? to / d : Vec3(0, 0, -1);
      if (now > strafeUntil_) {
        float r = engine::Random::Value();
        strafeDir_ = r < 0.2f ? 0.0f : (r < 0.6f ? -1.0f : 1.0f);
        strafeUntil_ = now + engine::Random::Range(0.5f, 1.3f);
      }
      Vec3 side(-n.z, 0, n.x);
      moveDir = side * strafeDir_;
      if (d > 28.0f && hasWaypoint_)
        moveDir += Flat(waypoint_ - feet) * 0.6f / std::max(0.1f, glm::length(Flat(waypoint_ - feet)));
      if (d < 6.0f) moveDir -= n;
      if (arena && glm::length(moveDir) > 0.1f &&
          !arena->nav().StraightWalkable(feet, feet + glm::normalize(moveDir) * 1.2f)) {
        strafeDir_ = -strafeDir_;
        moveDir = side * strafeDir_;
      }
      break;
    }
    case Goal::Cover:
      moveDir = Flat(coverSpot_ - feet);
      if (glm::length(moveDir) < 0.4f) moveDir = Vec3(0);
      sprint = glm::length(moveDir) > 2.0f;
      break;
  }
  // Stuck: jump and step aside.
  if (now - stuckAt_ > 1.0f) {
    if (glm::length(moveDir) > 0.5f && glm::length(Flat(feet - stuckPos_)) < 0.4f) {
      unstickUntil_ = now + 0.6f;
      unstickDir_ = engine::Random::Value() < 0.5f ? -1.0f : 1.0f;
      s.jumpPress = true;
    }
    stuckPos_ = feet;
    stuckAt_ = now;
  }
  if (now < unstickUntil_ && glm::length(moveDir) > 1e-3f) {
    Vec3 n = glm::normalize(moveDir);
    moveDir = n * 0.3f + Vec3(-n.z, 0, n.x) * unstickDir_;
  }
  // World direction to stick input, in the view's frame.
  float ml = glm::length(moveDir);
  if (ml > 1e-3f) {
    Vec3 m = moveDir / std::max(ml, 1.0f);
    float yr = glm::radians(look.rotationX);
    Vec3 fwd(std::sin(yr), 0, -std::cos(yr)), right(std::cos(yr), 0, std::sin(yr));
    s.move = Vec2(glm::dot(m, right), glm::dot(m, fwd));
    if (ml < 1.0f && goal_ == Goal::Seek) s.move /= std::max(1e-3f, glm::length(s.move));
  }
  s.sprintHold = sprint && !t;

  // Looking and shooting.
  if (t) {
    Vec3 aim = AimPoint(*t);
    Vec3 to = aim - eye;
    float d = glm::length(to);
    float settle = std::exp(-options.aimSettle * std::max(0.0f, now - acquiredAt_ - options.reactionTime));
    float jy = options.aimJitter * std::sin(jitterPhase_ * 1.7f + 0.3f);
    float jp = options.aimJitter * 0.6f * std::sin(jitterPhase_ * 2.3f + 1.1f);
    float yawWant = YawOf(Flat(to)) + errYaw_ * settle + jy;
    float pitchWant = PitchOf(to) + errPitch_ * settle + jp;
    if (now - acquiredAt_ >= options.reactionTime) Turn(look, yawWant, pitchWant, dt, s);
    // On target when the crosshair is within the body's width.
    Vec3 aimDir = p->AimDirection();
    float offDeg =
        glm::degrees(std::acos(std::clamp(glm::dot(aimDir, to / std::max(d, 1e-3f)), -1.0f, 1.0f)));
    float tolerance =
        std::max(0.5f, glm::degrees(std::atan(0.3f * options.fireTolerance / std::max(d, 0.5f))));
    bool onTarget = offDeg < tolerance && now - acquiredAt_ >= options.reactionTime;
    if (w && w->bulletsLeft > 0 && !w->reloading && onTarget && d <= w->range) {
      if (w->automatic) {
        if (!bursting_ && now >= burstUntil_) {
          bursting_ = true;
          burstUntil_ =
              now + engine::Random::Range(options.burstMin, options.burstMax) * (d < 12.0f ? 1.6f : 1.0f);
        }
        if (bursting_ && now >= burstUntil_) {
          bursting_ = false;
          burstUntil_ = now + engine::Random::Range(options.pauseMin, options.pauseMax);
        }
        s.fireHold = bursting_;
        s.firePress = bursting_ && !lastPress_;
      } else {
        bool ready = now - w->lastFireTime >= w->fireRate;
        s.firePress = ready && !lastPress_;
        s.fireHold = s.firePress;
      }
    } else {
      bursting_ = false;
    }
    s.aimHold = d > 25.0f && goal_ == Goal::Fight;
  } else {
    bursting_ = false;
    float yawWant = yawNow, pitchWant = 0;
    if (now < lookToUntil_) {
      yawWant = YawOf(Flat(lookTo_ - eye));
    } else if (hasWaypoint_ && ml > 0.5f) {
      yawWant = YawOf(moveDir);
    }
    Turn(look, yawWant, pitchWant, dt, s);
  }
  lastPress_ = s.fireHold;

  // Reloading: when empty, or low in a quiet moment.
  if (w && !w->reloading && w->ammo > 0) {
    bool quiet = !t && now - lastVisibleAt_ > 1.5f;
    if (w->bulletsLeft == 0 || (quiet && w->bulletsLeft < std::max(1, w->bulletsPerClip / 2)))
      s.reloadPress = true;
  }
}

}  // namespace kit
