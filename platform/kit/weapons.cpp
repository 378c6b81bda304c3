// Weapons: firing hit-scan rays with spread, timed reloads, the select-weapon sequence.
#include <algorithm>
#include <cmath>

#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/kit/kit.h"

namespace kit {

// [SECTION] WeaponBehavior

void WeaponBehavior::FindOwner() {
  // Only a missing reference is looked up, so Update and Fire can call this again until the weapon
  // sits under its player.
  if (!player_) player_ = object().GetComponentInParent<Player>();
  if (!weapons_) weapons_ = object().GetComponentInParent<WeaponsComponent>();
}

void WeaponBehavior::OnCreate() {
  FindOwner();
}

bool WeaponBehavior::CanFire() const {
  // Stricter than Fire: any reload blocks here, while Fire may break off a shell-by-shell one. It
  // changes no state.
  if (weapons_ && weapons_->switching) return false;
  if (reloading) return false;
  if (bulletsLeft <= 0) return false;
  return engine::Time::time() - lastFireTime >= fireRate;
}

void WeaponBehavior::Update() {
  if (!player_ || !weapons_) FindOwner();
  float now = engine::Time::time();
  // Runs before the input is read, so rounds that come due this frame can be fired in the same
  // frame.
  if (reloading && now >= reloadEndTime) FinishReloadCycle();
  Player* p = player_.get();
  bool switchingNow = weapons_ && weapons_->switching;
  bool paused = engine::Time::deltaTime() <= 0.0f;
  if (p && p->alive() && p->input && !switchingNow && !paused) {
    const InputState& in = p->input->state;
    // Releasing the trigger rearms the dry-fire event, which Fire raises at most once per hold.
    if (!in.fireHold) dryLatch_ = false;
    if (in.reloadPress) StartReload();
    bool want = automatic ? in.fireHold : in.firePress;
    if (want) Fire();
  }
  // The level reads the active weapon's magazine and reserve every frame.
  if (LevelLink* link = FindLevelLink()) link->ReportAmmo(bulletsLeft, ammo);
}

bool WeaponBehavior::StartReload() {
  if (reloading || (weapons_ && weapons_->switching)) return false;
  if (bulletsLeft >= bulletsPerClip || ammo <= 0) return false;
  reloading = true;
  // No rounds move yet. They are transferred when FinishReloadCycle runs, so cancelling before
  // then leaves magazine and reserve as they were.
  reloadEndTime = engine::Time::time() + reloadTime;
  reloadStarted.Raise();
  return true;
}

void WeaponBehavior::CancelReload() {
  reloading = false;
}

void WeaponBehavior::FinishReloadCycle() {
  int32_t room = std::max(0, bulletsPerClip - bulletsLeft);
  int32_t per = bulletsToReload > 0 ? bulletsToReload : room;
  // The smallest of cycle size, free room and reserve. With a clip of 30, 12 loaded, 10 in reserve
  // and bulletsToReload 0, room and per are 18 and n is 10, leaving 22 loaded and none in reserve.
  int32_t n = std::max(0, std::min({per, room, ammo}));
  bulletsLeft += n;
  ammo -= n;
  reloadFinished.Raise();
  // Shell-by-shell weapons keep loading until full or out of reserve.
  if (n > 0 && bulletsLeft < bulletsPerClip && ammo > 0 && per < bulletsPerClip) {
    // Counting from the previous end keeps the pace independent of frame length. With reloadTime
    // 0.5 and an end at 10.0, a frame at 10.02 sets 10.5; a late one at 10.8 finds that already
    // past and sets 11.3.
    reloadEndTime += reloadTime;
    if (reloadEndTime < engine::Time::time()) reloadEndTime = engine::Time::time() + reloadTime;
    return;
  }
  reloading = false;
}

bool WeaponBehavior::Fire() {
  if (!player_ || !weapons_) FindOwner();
  if (weapons_ && weapons_->switching) return false;
  float now = engine::Time::time();
  if (reloading) {
    // A shell-by-shell reload stops for a shot once a round is in; a magazine change does not.
    bool perShell = bulletsToReload > 0 && bulletsToReload < bulletsPerClip;
    if (!(perShell && bulletsLeft > 0)) return false;
    reloading = false;
  }
  // fireRate is the least number of seconds between shots, not shots per second: 0.1 allows at
  // most ten a second.
  if (now - lastFireTime < fireRate) return false;
  if (bulletsLeft <= 0) {
    if (!dryLatch_) {
      dryLatch_ = true;
      dryFired.Raise();
    }
    StartReload();
    return false;
  }
  Player* p = player_.get();
  // One round is spent per shot, however many pellets it sends out.
  --bulletsLeft;
  ++shotsFired;
  lastFireTime = now;
  Vec3 eye = p ? p->EyePosition() : transform().position();
  engine::Quat view = p && p->camera ? p->camera->transform().rotation() : transform().rotation();
  Vec3 fwd = view * Vec3(0, 0, -1), right = view * Vec3(1, 0, 0), up = view * Vec3(0, 1, 0);
  // Spread is a radius at one unit of distance, so 0.05 strays up to about 0.5 at a distance of
  // 10. The aiming and moving factors multiply together.
  float spread = shotSpread;
  if (p && p->aiming()) spread *= aimSpreadFactor;
  if (p && p->walker && p->walker->moving) spread *= moveSpreadFactor;
  // Shifted forward, right and down from the eye for the tracer alone; the rays below start at the
  // eye itself.
  tracerFrom = eye + fwd * 0.5f + right * 0.14f - up * 0.12f;
  int pellets = std::max(1, projectiles);
  for (int i = 0; i < pellets; ++i) {
    // Uniform over the disc of the cone's cross-section.
    float r = std::sqrt(engine::Random::Value()) * spread;
    // The square root above balances the larger area of the outer rings: a quarter of the pellets
    // fall within half the radius. Without it they would crowd the centre.
    float a = engine::Random::Range(0.0f, 6.2831853f);
    Vec3 dir = glm::normalize(fwd + right * (r * std::cos(a)) + up * (r * std::sin(a)));
    RaycastHit hit;
    // A pellet that hits nothing ends at full range, which gives the tracer an end point on a miss
    // too.
    Vec3 end = eye + dir * range;
    if (Physics::Raycast(eye, dir, range, hit, kWorld | kEnemies)) {
      end = hit.point;
      bool flesh = static_cast<bool>(hit.object);
      if (flesh) {
        // Each pellet that hits deals the full damage, so 8 pellets at 10 can add up to 80.
        if (auto* body = hit.object->GetComponent<EnemyBody>())
          if (body->damage) body->damage->ApplyDamage(static_cast<float>(damage), eye);
      }
      impact.Raise(hit.point, hit.normal, flesh);
    }
    if (i == 0) tracerTo = end;
  }
  tracerTime = now;
  if (p && p->look) {
    // These offsets pile up over quick shots, and WeaponsComponent::Update lets them decay.
    p->look->recoilY += recoil * engine::Random::Range(0.8f, 1.2f);
    p->look->recoilX += recoil * engine::Random::Range(-0.35f, 0.35f);
  }
  fired.Raise();
  ShotHeard().Raise(eye, loudness);
  // The last round starts the reload at once, without another trigger pull. It comes after fired,
  // whose listeners still see the weapon not reloading.
  if (bulletsLeft == 0 && ammo > 0) StartReload();
  return true;
}

// [SECTION] WeaponsComponent

WeaponBehavior* WeaponsComponent::BehaviorAt(size_t index) const {
  // Null also covers a slot whose object is gone or has no WeaponBehavior, so callers must check
  // the result.
  if (index >= weaponOrder.size()) return nullptr;
  engine::Object* o = weaponOrder[index].get();
  return o ? o->GetComponent<WeaponBehavior>() : nullptr;
}

WeaponBehavior* WeaponsComponent::ActiveWeapon() const {
  if (currentWeapon < 0) return nullptr;
  return BehaviorAt(static_cast<size_t>(currentWeapon));
}

int WeaponsComponent::IndexOfWeaponNumber(int32_t weaponNumber) const {
  // A weapon number is not a slot index. If two slots share a number, the first wins.
  for (size_t i = 0; i < weaponOrder.size(); ++i)
    if (auto* b = BehaviorAt(i); b && b->weaponNumber == weaponNumber) return static_cast<int>(i);
  return -1;
}

void WeaponsComponent::Activate(int index) {
  // An index that matches no slot, such as -1, puts every weapon away.
  for (size_t i = 0; i < weaponOrder.size(); ++i)
    if (engine::Object* o = weaponOrder[i].get()) o->SetActive(static_cast<int>(i) == index);
}

void WeaponsComponent::Start() {
  player_ = object().GetComponent<Player>();
  // Exactly the current weapon is out, unless a switch is already under way.
  if (!switching) Activate(currentWeapon);
}

engine::Co WeaponsComponent::SelectWeapon(int32_t weaponNumber, bool throwOffhand, bool throwGrenade) {
  (void)throwOffhand;
  (void)throwGrenade;
  // The component may be destroyed during a wait, so self is tested after each one before any
  // member is touched.
  Ref<WeaponsComponent> self(this);
  int target = IndexOfWeaponNumber(weaponNumber);
  if (target < 0) co_return;
  // The newest call owns the switch. If a second call raises the serial from 1 to 2, the first
  // wakes holding 1 and leaves without touching the state.
  uint32_t serial = ++switchSerial_;
  if (target == currentWeapon) {
    // Already in hand: a pending switch away from it is called off.
    switching = false;
    weaponRaise = 1.0f;
    Activate(currentWeapon);
    co_return;
  }
  if (auto* old = ActiveWeapon()) old->CancelReload();
  switching = true;
  switchStart_ = engine::Time::time();
  co_await engine::WaitGameTime(switchTime * 0.5f);
  if (!self || serial != switchSerial_) co_return;
  // The swap comes halfway, when weaponRaise is at its lowest. With switchTime 0.6 the new weapon
  // appears at 0.3 and can fire from 0.6.
  currentWeapon = target;
  Activate(target);
  co_await engine::WaitGameTime(switchTime * 0.5f);
  if (!self || serial != switchSerial_) co_return;
  switching = false;
  weaponRaise = 1.0f;
}

void WeaponsComponent::CycleWeapon(int direction) {
  int n = static_cast<int>(weaponOrder.size());
  if (n < 2 || direction == 0) return;
  int step = direction > 0 ? 1 : -1;
  for (int k = 1; k < n; ++k) {
    // The remainder of a negative number is negative in C++, hence the added n: from slot 0 of 4,
    // one step back gives -1, then 3.
    int i = ((currentWeapon + step * k) % n + n) % n;
    WeaponBehavior* b = BehaviorAt(static_cast<size_t>(i));
    if (b && b->cycleSelect) {
      engine::StartSequence(*this, SelectWeapon(b->weaponNumber, false, false));
      return;
    }
  }
}

bool WeaponsComponent::SelectSlot(int slot) {
  if (slot < 0 || slot >= static_cast<int>(weaponOrder.size()) || slot == currentWeapon) return false;
  WeaponBehavior* b = BehaviorAt(static_cast<size_t>(slot));
  if (!b || !b->cycleSelect) return false;
  engine::StartSequence(*this, SelectWeapon(b->weaponNumber, false, false));
  return true;
}

void WeaponsComponent::Update() {
  float dt = engine::Time::deltaTime();
  float now = engine::Time::time();
  if (!player_) player_ = object().GetComponent<Player>();
  Player* p = player_.get();
  if (p && p->look && dt > 0) {
    // Exponential decay gives the same result at any frame rate: with recoilRecovery 10, 0.1
    // seconds leaves about 37 percent, in one step or two.
    float k = std::exp(-recoilRecovery * dt);
    LookBase* l = p->look.get();
    l->recoilY *= k;
    l->recoilX *= k;
    // The decay alone never quite reaches zero, so tiny remainders are cut off.
    if (std::abs(l->recoilY) < 1e-3f) l->recoilY = 0;
    if (std::abs(l->recoilX) < 1e-3f) l->recoilX = 0;
  }
  if (switching) {
    float phase = switchTime > 0 ? (now - switchStart_) / switchTime : 1.0f;
    // Falls from 1 to 0 in the first half and climbs back in the second: phase 0.25 gives 0.5, and
    // so does 0.75.
    weaponRaise = phase < 0.5f ? 1.0f - phase * 2.0f : std::min(1.0f, (phase - 0.5f) * 2.0f);
    // A sequence whose host went away mid-switch would leave the player unarmed.
    if (now > switchStart_ + switchTime + 1.0f) {
      // currentWeapon is still the old weapon if the sequence stopped before the halfway swap,
      // otherwise the new one.
      switching = false;
      weaponRaise = 1.0f;
      Activate(currentWeapon);
    }
    return;
  }
  if (!p || !p->alive() || !p->input || dt <= 0) return;
  const InputState& in = p->input->state;
  if (in.cycle != 0) {
    CycleWeapon(in.cycle);
  } else if (in.selectSlot >= 0) {
    SelectSlot(in.selectSlot);
  }
}

}  // namespace kit
