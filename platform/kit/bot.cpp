/*
 * Turns what a player could see and hear into one frame of player input. Poll drives it: about ten
 * times a second Scan refreshes the remembered places and the current target, and four times a
 * second PathWaypoint turns those places, or else the spawn zones, into a point to walk to. Poll
 * then picks a goal from target and health, writes the stick, and has Turn write the look input
 * before it decides on fire and reload. Scan has to run before the goal and the path are chosen,
 * since both read its results. Timers, aim errors and choices draw from the shared engine::Random,
 * so adding or reordering a draw changes a seeded run.
 */
#include "platform/kit/bot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/kit/angles.h"
#include "platform/kit/arena.h"
#include "platform/kit/nav.h"

namespace kit {
namespace {
// Both the sight test in Scan and the aiming in Poll use this point, 1.25 above the feet, so an
// enemy counted as visible is visible at the very spot the bot shoots for.
Vec3 AimPoint(const EnemyAI& e) {
  return e.body.feet + Vec3(0, 1.25f, 0);
}
}  // namespace

// [SECTION] Skills

bool ParseBotSkill(const std::string& name, BotSkill& out) {
  if (name == "sharp") {
    out = BotSkill::Sharp;
  } else if (name == "casual") {
    out = BotSkill::Casual;
  } else if (name == "touch") {
    out = BotSkill::Touch;
  } else {
    // `out` is left untouched, so a caller's default survives an unknown name. The match is exact
    // and case matters.
    return false;
  }
  return true;
}

const char* BotSkillName(BotSkill s) {
  switch (s) {
    case BotSkill::Sharp:
      return "sharp";
    case BotSkill::Casual:
      return "casual";
    case BotSkill::Touch:
      return "touch";
  }
  return "sharp";
}

BotOptions BotOptionsFor(BotSkill s) {
  BotOptions o;  // sharp: a practised player with a mouse
  switch (s) {
    case BotSkill::Sharp:
      break;
    case BotSkill::Casual:
      o.turnRate = 200.0f;
      o.turnGain = 7.0f;
      o.reactionTime = 0.45f;
      o.aimError = 5.0f;
      // One second after the reaction time, exp(-2) = 0.14 of the first error remains: 5 degrees
      // has shrunk to about 0.7.
      o.aimSettle = 2.0f;
      o.aimJitter = 1.0f;
      o.viewCone = 95.0f;
      o.shotHearing = 65.0f;
      o.stepHearing = 10.0f;
      break;
    case BotSkill::Touch:
      // A thumb on glass: slow to start a turn, coarse, and capped in turn rate;
      // the touch screen's aim assist helps it settle on a body.
      o.turnRate = 150.0f;
      o.turnGain = 6.0f;
      o.reactionTime = 0.6f;
      o.aimError = 8.0f;
      o.aimSettle = 1.8f;
      o.aimJitter = 1.2f;
      o.viewCone = 90.0f;
      o.shotHearing = 60.0f;
      o.stepHearing = 10.0f;
      o.aimAssist = true;
      break;
  }
  return o;
}

// [SECTION] Perception: what it sees and hears

bool BotInput::Knows(const EnemyAI* e) const {
  // A place stays known until Scan drops it for age or death, or PathWaypoint comes near it and
  // finds nobody.
  return std::any_of(known_.begin(), known_.end(), [e](const Known& k) { return k.enemy.get() == e; });
}

void BotInput::Remember(EnemyAI* e, Vec3 at, float now) {
  // One entry per enemy: a new sighting overwrites the old place, so the path goals hold no
  // outdated duplicates.
  for (Known& k : known_)
    if (k.enemy.get() == e) {
      k.at = at;
      k.when = now;
      return;
    }
  known_.push_back({Ref<EnemyAI>(e), at, now});
}

void BotInput::Scan(Player& p, float now) {
  Vec3 eye = p.EyePosition();
  // Recoil counts as part of where the view points, as it does in Turn. Without a look component
  // the aim direction stands in.
  float viewYaw = p.look ? p.look->rotationX + p.look->recoilX : YawOf(p.AimDirection());
  EnemyAI* best = nullptr;
  float bestScore = 1e9f;
  EnemyAI* heardShot = nullptr;
  float heardShotD = 1e9f;
  for (EnemyAI* e : EnemyAI::All()) {
    if (!e->alive()) continue;
    Vec3 to = AimPoint(*e) - eye;
    float d = glm::length(to);
    // Hearing: a shot since the last look, or steps near enough.
    bool shot = e->lastShotTime > lastScan_ && d <= options.shotHearing;
    // Moving faster than 1.2 times the walk speed counts as running: with a walk speed of 2, from
    // 2.4 on, a hearing range of 12 becomes 18.
    float stepRange = options.stepHearing * (e->speed > e->walkSpeed * 1.2f ? 1.5f : 1.0f);
    if (shot || (e->speed > 0.3f && d <= stepRange)) Remember(e, e->body.feet, now);
    if (shot && d < heardShotD) {
      heardShot = e;
      heardShotD = d;
    }
    // Hearing is already handled above, so an enemy beyond sight range can still be remembered
    // from its shot; from here on it is sight alone.
    if (d > options.sightRange) continue;
    float off = std::abs(WrapDegrees(YawOf(Flat(to)) - viewYaw));
    bool shotAtMe = now - e->lastShotTime < 1.0f && d < 50.0f;
    bool tracked = e == target_.get() && visible_;
    // The cone is halved to each side: 110 degrees lets 55 through. A recent shooter, the target
    // already in view and anyone within 3 metres skip the cone, but still need a clear line of
    // sight.
    if (off > options.viewCone * 0.5f && !shotAtMe && !tracked && d > 3.0f) continue;
    if (!Physics::LineOfSight(eye, AimPoint(*e))) continue;
    Remember(e, e->body.feet, now);
    // Lowest score wins, and 10 degrees off centre costs as much as 1.2 metres. An enemy at 20
    // metres and 50 degrees scores 26 and loses to one straight ahead at 25.
    float score = d + off * 0.12f;
    if (e->mode == EnemyAI::Mode::Attack) score -= 6.0f;
    // This bonus keeps the bot from flipping between two enemies that score nearly the same.
    if (tracked) score -= 5.0f;
    if (score < bestScore) {
      bestScore = score;
      best = e;
    }
  }
  lastScan_ = now;
  known_.erase(std::remove_if(known_.begin(), known_.end(),
                              [&](const Known& k) {
                                return !k.enemy || !k.enemy->alive() || now - k.when > options.memory;
                              }),
               known_.end());
  // Only a change of target restarts the reaction time and draws a new aim error. The same enemy
  // stepping back into view keeps its old acquiredAt_, so it is engaged without a fresh delay.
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
    // target_ is kept while it is merely hidden, which is what lets the test above recognise it
    // when it reappears.
    visible_ = false;
    if (target_ && !target_->alive()) target_ = Ref<EnemyAI>();
    // Gunfire out of sight: look that way.
    if (heardShot) {
      lookTo_ = heardShot->Eye();
      lookToUntil_ = now + 1.0f;
    }
  }
  // A hit from something unseen: look that way.
  if (p.lastHitTime > lastHitSeen_) {
    // The hit is marked as handled even when a target is in view; otherwise it would swing the
    // view round later, once that target is lost.
    lastHitSeen_ = p.lastHitTime;
    if (!visible_) {
      lookTo_ = p.lastHitFrom;
      lookToUntil_ = now + 1.2f;
    }
  }
}

// [SECTION] Paths: the shared field toward the player, traced from the goal back

bool BotInput::WaypointToward(Player& p, const std::vector<Vec3>& goals, Vec3& waypoint, float& pathMetres,
                              int& which) {
  // The field measures distance to the player, so one field can rank every goal at once, and the
  // route is read backwards from the chosen goal. On failure `waypoint` keeps its old value.
  const Arena* arena = Arena::Current();
  const FlowField* field = PlayerField();
  which = -1;
  if (!arena || !field || goals.empty()) return false;
  const NavGrid& grid = arena->nav();
  cells_.clear();
  // cells_ keeps the order of `goals`, so the index found below is valid in both lists.
  for (const Vec3& g : goals) cells_.push_back(grid.NearestWalkable(g, 3));
  uint32_t bestD = FlowField::kUnreached;
  int nearest = field->Nearest(cells_, bestD);
  if (nearest < 0) {
    if (grid.CellAt(p.Feet()) >= 0) InvalidatePlayerField();  // perhaps the field is stale
    return false;
  }
  which = nearest;
  // Field distances are tenths of a metre: 145 becomes 14.5, just enough for a sprint at the
  // default 14.
  pathMetres = static_cast<float>(bestD) / 10.0f;
  // Walk from the goal toward the player; keep the last cells before the player's.
  constexpr int kKeep = 10;
  // A ring keeps the last ten cells visited, those nearest the player, without storing the whole
  // route.
  int ring[kKeep];
  int count = 0;
  int c = cells_[static_cast<size_t>(nearest)];
  // The guard ends the walk after as many steps as the grid has cells, even if the links should
  // form a loop.
  int guard = grid.cellCount();
  while (c >= 0 && c != field->goal() && guard-- > 0) {
    ring[count % kKeep] = c;
    ++count;
    c = field->Next(c);
  }
  // The goal lies in the player's own cell, so there is no route to trace and its exact position
  // is used.
  if (count == 0) {
    waypoint = goals[static_cast<size_t>(nearest)];
    return true;
  }
  int n = std::min(count, kKeep);
  Vec3 feet = p.Feet();
  // Oldest kept cell is the farthest from the player: take the farthest that is in a straight walk.
  for (int k = 0; k < n; ++k) {
    // With 23 cells visited, n is 10 and k = 0 reads slot 13 % 10 = 3, the oldest cell still kept.
    int cell = ring[(count - n + k) % kKeep];
    Vec3 q = grid.Center(cell);
    // The last candidate, the cell next to the player's, is taken without the straight-walk test,
    // so a player wedged in a corner still gets a waypoint.
    if (k == n - 1 || grid.StraightWalkable(feet, q)) {
      waypoint = q;
      return true;
    }
  }
  return false;
}

bool BotInput::PathWaypoint(Player& p, float now, Vec3& waypoint, float& pathMetres) {
  const Arena* arena = Arena::Current();
  if (!arena) return false;
  Vec3 feet = p.Feet();
  int which = -1;
  // Places it knows an enemy was; one reached with nobody there is forgotten.
  for (size_t i = 0; i < known_.size();) {
    // The half second protects a place just noted, such as steps heard close behind, from being
    // forgotten at once.
    if (!visible_ && glm::length(Flat(known_[i].at - feet)) < 2.5f && now - known_[i].when > 0.5f) {
      known_.erase(known_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  goals_.clear();
  for (const Known& k : known_) goals_.push_back(k.at);
  // When none of the known places can be reached, control falls through to the zone search.
  if (!goals_.empty() && WaypointToward(p, goals_, waypoint, pathMetres, which)) {
    goalAt_ = goals_[static_cast<size_t>(which)];
    hasGoal_ = true;
    return true;
  }
  // Nobody known: search the zones the enemies come from, nearest first.
  const auto& zones = arena->spawnZones;
  if (zones.empty()) return false;
  // A different zone count, as on the first call, makes the old marks meaningless, so the search
  // starts afresh.
  if (searched_.size() != zones.size()) searched_.assign(zones.size(), 0);
  for (size_t z = 0; z < zones.size(); ++z)
    if (glm::length(Flat(zones[z].position - feet)) < 6.0f) searched_[z] = 1;
  if (std::find(searched_.begin(), searched_.end(), 0) == searched_.end())
    std::fill(searched_.begin(), searched_.end(), 0);  // every zone searched: round again
  goals_.clear();
  std::vector<size_t> index;
  for (size_t z = 0; z < zones.size(); ++z)
    if (!searched_[z]) {
      goals_.push_back(zones[z].position);
      index.push_back(z);
    }
  if (WaypointToward(p, goals_, waypoint, pathMetres, which)) {
    goalAt_ = goals_[static_cast<size_t>(which)];
    hasGoal_ = true;
    return true;
  }
  // Unreachable zones count as searched.
  for (size_t z : index) searched_[z] = 1;
  hasGoal_ = false;
  return false;
}

// [SECTION] Turning: proportional, capped at a human turn rate

void BotInput::Turn(LookBase& look, float yawWant, float pitchWant, float dt, InputState& s) const {
  float ts = engine::Time::timeScale();
  float k = look.sensitivityAmt * ts;
  // Written this way round so that NaN is refused along with zero, which would divide by zero
  // below, as when time is stopped.
  if (!(k > 0)) return;
  float yawNow = look.rotationX + look.recoilX, pitchNow = look.rotationY + look.recoilY;
  float dy = WrapDegrees(yawWant - yawNow), dp = pitchWant - pitchNow;
  // Example at 60 frames a second with gain 10: 60 degrees off gives a share of 10, which the cap
  // of 300 / 60 cuts to 5. The limit of 1 stops a long frame from overshooting.
  float share = std::min(1.0f, options.turnGain * dt);
  float cap = options.turnRate * dt;
  dy = std::clamp(dy * share, -cap, cap);
  dp = std::clamp(dp * share, -cap, cap);
  // The step in degrees is divided by sensitivity and time scale: 5 degrees at sensitivity 2 and
  // normal time becomes an input of 2.5.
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
  // A touch player's aim assist (the player applies it right after this poll); the
  // other skills play without, whatever the stored setting.
  p->aimAssist.enabled = options.aimAssist;
  if (now >= nextScan_) {
    nextScan_ = now + 0.1f;
    Scan(*p, now);
  }
  WeaponBehavior* w = p->weapons ? p->weapons->ActiveWeapon() : nullptr;
  Vec3 eye = p->EyePosition(), feet = p->Feet();
  EnemyAI* t = visible_ ? target_.get() : nullptr;
  // The target can die between two scans, so the result of the last one is checked again each
  // frame.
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
      // The cooldown runs from the start of the cover, so after at most 3.5 seconds there the bot
      // fights on for at least 5.5 before hiding again. A failed search sets no cooldown.
      coverCooldown_ = now + 9.0f;
    }
  }
  if (goal_ == Goal::Cover && now > coverUntil_) goal_ = t ? Goal::Fight : Goal::Seek;
  // Cover lasts until its timer ends; the other two goals follow directly from whether a target is
  // visible. That is why the Fight case below can use `t` unchecked.
  if (goal_ != Goal::Cover) goal_ = t ? Goal::Fight : Goal::Seek;

  Vec3 moveDir(0);
  bool sprint = false;
  if (now >= nextPath_ && goal_ != Goal::Cover) {
    nextPath_ = now + 0.25f;
    hasWaypoint_ = PathWaypoint(*p, now, waypoint_, pathMetres_);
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
        // One time in five it stands still; otherwise left and right are equally likely.
        strafeDir_ = r < 0.2f ? 0.0f : (r < 0.6f ? -1.0f : 1.0f);
        strafeUntil_ = now + engine::Random::Range(0.5f, 1.3f);
      }
      Vec3 side(-n.z, 0, n.x);
      moveDir = side * strafeDir_;
      // Far away it mixes a pull along the path into the strafing, and under 6 metres it backs
      // off.
      if (d > 28.0f && hasWaypoint_)
        moveDir += Flat(waypoint_ - feet) * 0.6f / std::max(0.1f, glm::length(Flat(waypoint_ - feet)));
      if (d < 6.0f) moveDir -= n;
      if (arena && glm::length(moveDir) > 0.1f &&
          !arena->nav().StraightWalkable(feet, feet + glm::normalize(moveDir) * 1.2f)) {
        // A step of 1.2 metres would hit something, so it reverses the strafe and drops any
        // approach or retreat for this frame.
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
    // Once a second the position is compared with the last sample: less than 0.4 metres gained
    // while wanting to move means stuck.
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
    // Longer vectors are cut to length 1 and shorter ones kept, which gives a gentle arrival at a
    // cover spot.
    Vec3 m = moveDir / std::max(ml, 1.0f);
    float yr = glm::radians(look.rotationX);
    Vec3 fwd(std::sin(yr), 0, -std::cos(yr)), right(std::cos(yr), 0, std::sin(yr));
    s.move = Vec2(glm::dot(m, right), glm::dot(m, fwd));
    // While seeking, a waypoint less than a metre off still gets full stick; the bot would
    // otherwise slow to a crawl at each one.
    if (ml < 1.0f && goal_ == Goal::Seek) s.move /= std::max(1e-3f, glm::length(s.move));
  }
  s.sprintHold = sprint && !t;

  // Looking and shooting.
  if (t) {
    Vec3 aim = AimPoint(*t);
    Vec3 to = aim - eye;
    float d = glm::length(to);
    // Stays 1 until the reaction time is over, then decays. With the default options, 0.4 seconds
    // later it is exp(-1) = 0.37, so 3 degrees of error are down to 1.1.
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
    // The allowed angle shrinks with distance: at 10 metres atan(0.42 / 10) is 2.4 degrees, at 50
    // it would be 0.48 and the floor of 0.5 applies.
    float tolerance =
        std::max(0.5f, glm::degrees(std::atan(0.3f * options.fireTolerance / std::max(d, 0.5f))));
    bool onTarget = offDeg < tolerance && now - acquiredAt_ >= options.reactionTime;
    if (w && w->bulletsLeft > 0 && !w->reloading && onTarget && d <= w->range) {
      if (w->automatic) {
        // burstUntil_ serves twice: as the end of the burst while bursting_ is set, and as the end
        // of the pause while it is not.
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
        // Single-shot weapons need both the fire interval and one frame with the trigger released,
        // as each press has to be a new one.
        bool ready = now - w->lastFireTime >= w->fireRate;
        s.firePress = ready && !lastPress_;
        s.fireHold = s.firePress;
      }
    } else {
      // Losing the aim ends the burst but leaves burstUntil_, so the next burst still waits for
      // that time.
      bursting_ = false;
    }
    s.aimHold = d > 25.0f && goal_ == Goal::Fight;
  } else {
    bursting_ = false;
    float yawWant = yawNow, pitchWant = 0;
    // A noise or a hit takes priority over looking where it walks; with neither, the yaw holds and
    // the pitch levels out.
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
    // Quiet means no target for 1.5 seconds. A magazine of 30 is then refilled below 15, while a
    // magazine of 1 waits until it is empty.
    bool quiet = !t && now - lastVisibleAt_ > 1.5f;
    if (w->bulletsLeft == 0 || (quiet && w->bulletsLeft < std::max(1, w->bulletsPerClip / 2)))
      s.reloadPress = true;
  }
}

}  // namespace kit
