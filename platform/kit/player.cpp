// The player: input polling, the simple look, the walker, hit points, the camera.
#include <algorithm>
#include <cmath>

#include "platform/engine/runtime.h"
#include "platform/kit/aim_assist.h"
#include "platform/kit/arena.h"
#include "platform/kit/kit.h"

namespace kit {
namespace {
// Runs the player each frame: input is polled, the view turned, a capsule walked through the
// arena, damage taken and the camera zoomed. Player::Update fills the InputControl and scales its
// look values; SimpleLook::Update turns those into angles, and Walker::Update walks along the
// resulting yaw and writes the new feet position to the transform. Players and cameras each share
// a list: enabling appends, disabling removes, and Main returns the last entry, or null when the
// list is empty.
std::vector<Player*>& Players() {
  static std::vector<Player*> v;
  return v;
}
std::vector<PlayerCamera*>& Cameras() {
  static std::vector<PlayerCamera*> v;
  return v;
}
}  // namespace

// [SECTION] Input

void InputControl::Poll() {
  // Starting from a fresh state means that a player without a source, or one that may not act,
  // sees no leftover keys. The look values are copied out so that Player::Update can scale them
  // and leave the state as polled.
  state = InputState{};
  if (source && acceptInput) source->Poll(object(), state);
  sprintHold = state.sprintHold;
  lookX = state.lookX;
  lookY = state.lookY;
}

// [SECTION] SimpleLook

float SimpleLook::ClampAngle(float angle, float min, float max) {
  float r = std::fmod(angle, 360.0f);
  return std::clamp(r, min, max);
}

void SimpleLook::Start() {
  if (auto* cam = object().GetComponent<PlayerCamera>(); cam && cam->playerObj)
    input_ = cam->playerObj->GetComponent<InputControl>();
  if (!input_) input_ = object().GetComponentInParent<InputControl>();
}

void SimpleLook::Update() {
  float ts = engine::Time::timeScale();
  if (ts <= 0.0f) return;
  float oldYaw = rotationX;
  float lx = input_ ? input_->lookX : 0.0f, ly = input_ ? input_->lookY : 0.0f;
  if (!dzAiming) {
    rotationX += lx * sensitivityAmt * ts;
    rotationY += ly * sensitivityAmt * ts;
  }
  rotationX = ClampAngle(rotationX, minimumX, maximumX);
  // The limits move by recoilY so that the sum with the recoil stays in range: with a maximum of
  // 80 and a recoil of 5, rotationY stops at 75.
  rotationY = ClampAngle(rotationY, minimumY - recoilY, maximumY - recoilY);
  inputY = rotationY + recoilY;
  // Takes the short way round: from 359 to 1 the difference is -358, plus 540 gives 182, and minus
  // 180 leaves 2 degrees.
  float d = std::fmod(rotationX - oldYaw + 540.0f, 360.0f);
  if (d < 0) d += 360.0f;
  horizontalDelta = d - 180.0f;
  if (thirdPerson) return;
  transform().localRotation = engine::YawPitch(rotationX + recoilX, rotationY + recoilY);
}

// [SECTION] Walker

void Walker::Start() {
  lastFeet_ = transform().position();
  placed_ = true;
}

void Walker::Update() {
  float dt = engine::Time::deltaTime();
  if (dt <= 0.0f) return;
  float now = engine::Time::time();
  if (!player_) player_ = object().GetComponent<Player>();
  Player* player = player_.get();
  Vec3 feet = transform().position();
  if (placed_ && glm::length(feet - lastFeet_) > 1e-3f) {
    // Someone else moved the player (start marker, respawn): start from rest there.
    velocity = Vec3(0);
    grounded = false;
    lastTeleportTime = now;
    if (player && player->look) player->look->playerMovedTime = now;
  }
  const InputState* in = player && player->input ? &player->input->state : nullptr;
  if (followSprintHold && player && player->input) sprintActive = player->input->sprintHold;
  float yaw = 0;
  if (player && player->look) {
    yaw = player->look->rotationX;
  } else if (player && player->camera) {
    yaw = engine::YawPitchOf(player->camera->transform().rotation()).x;
  }
  float yr = glm::radians(yaw);
  // Yaw 0 looks along -Z with +X on the right; yaw 90 looks along +X.
  Vec3 fwd(std::sin(yr), 0, -std::cos(yr)), right(std::cos(yr), 0, std::sin(yr));
  Vec3 wish(0);
  if (in && player->alive()) wish = right * in->move.x + fwd * in->move.y;
  float wl = glm::length(wish);
  // A diagonal of (1, 1) is cut from 1.41 to 1, while a half-pushed stick keeps its lower speed.
  if (wl > 1.0f) wish /= wl;
  moving = wl > 0.1f;
  float speed = (sprintActive && in && in->move.y > 0.1f) ? sprintSpeed : walkSpeed;
  if (player && player->aiming()) speed *= aimSpeedFactor;
  Vec3 target = wish * speed;
  Vec3 hv(velocity.x, 0, velocity.z);
  Vec3 dv = target - hv;
  float accel = (grounded ? groundAcceleration : airAcceleration) * dt;
  float dvl = glm::length(dv);
  if (dvl > accel) dv *= accel / dvl;
  velocity.x += dv.x;
  velocity.z += dv.z;
  if (grounded && in && in->jumpPress && player->alive()) {
    velocity.y = jumpSpeed;
    grounded = false;
  }
  // Gravity also acts on the ground; the reset after the move stops it from building up there.
  velocity.y -= gravity * dt;
  Vec3 delta = velocity * dt;
  // Enemies are heavy: the player is pushed out of their bodies.
  for (PhysicsBody* b : Physics::Bodies()) {
    if (b->layer != kEnemies || !b->solid) continue;
    Vec3 d(feet.x - b->feet.x, 0, feet.z - b->feet.z);
    float minD = radius + b->radius;
    float l2 = d.x * d.x + d.z * d.z;
    if (l2 >= minD * minD || feet.y > b->feet.y + b->height || feet.y + height < b->feet.y) continue;
    float l = std::sqrt(l2);
    Vec3 n = l > 1e-4f ? d / l : Vec3(1, 0, 0);
    // At most 0.2 per body and frame, so a deep overlap is resolved over several frames instead of
    // in one jump.
    delta += n * std::min(minD - l, 0.2f);
  }
  CapsuleShape shape{radius, height, stepHeight};
  bool wasGrounded = grounded;
  MoveResult r = MoveCapsule(Arena::Current(), feet, delta, shape, grounded);
  Vec3 moved = r.feet - feet;
  // The velocity is what actually happened (walls stop it), but pushes out of walls
  // or bodies never become momentum.
  Vec3 h(moved.x / dt, 0, moved.z / dt);
  // A push of 0.2 in a 0.02 s frame would read as 10 units per second; the cap is the larger of
  // the old and the wanted speed.
  float cap = std::max(glm::length(hv), glm::length(target));
  float hl = glm::length(h);
  if (hl > cap && hl > 0) h *= cap / hl;
  velocity.x = h.x;
  velocity.z = h.z;
  grounded = r.grounded;
  if (grounded) {
    if (!wasGrounded) lastLandTime = now;
    if (velocity.y < 0) velocity.y = 0;
    distanceWalked += std::sqrt(moved.x * moved.x + moved.z * moved.z);
  }
  if (r.hitCeiling && velocity.y > 0) velocity.y = 0;
  Vec3 feetNew = r.feet;
  if (feetNew.y < -50.0f) feetNew = Vec3(feetNew.x, 1.0f, feetNew.z);  // fell out of the map
  transform().SetPosition(feetNew);
  // Remembering the corrected position keeps the next Update from taking this move for someone
  // else's.
  lastFeet_ = feetNew;
  placed_ = true;
}

// [SECTION] Player

void Player::FindParts() {
  // Fills just the empty references, so parts set beforehand stay. The camera comes before the
  // look, because the look is searched on the camera first.
  auto& o = object();
  if (!input) input = o.GetComponent<InputControl>();
  if (!walker) walker = o.GetComponent<Walker>();
  if (!weapons) weapons = o.GetComponent<WeaponsComponent>();
  if (!camera) {
    for (auto* ch : o.children())
      if (ch->GetComponent<PlayerCamera>() || ch->name() == "Camera") {
        camera = ch;
        break;
      }
  }
  if (!look && camera) look = camera->GetComponent<LookBase>();
  if (!look) look = o.GetComponent<LookBase>();
}

void Player::OnCreate() {
  FindParts();
  body.layer = kPlayer;
  body.object = &object();
  if (walker) {
    body.radius = walker->radius;
    body.height = walker->height;
  }
  body.feet = transform().position();
}

void Player::OnEnable() {
  Players().push_back(this);
  Physics::AddBody(&body);
}

void Player::OnDisable() {
  auto& v = Players();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  Physics::RemoveBody(&body);
}

Player* Player::Main() {
  return Players().empty() ? nullptr : Players().back();
}

void Player::Update() {
  if (!input || !look || !camera) FindParts();
  if (input) {
    // For a dead player Poll skips the source, which clears movement, jump and aim in one place.
    input->acceptInput = HitPoints > 0;
    input->Poll();
  }
  if (look && look->sensitivity > 0) {
    float f = 1.0f;
    if (aiming() && weapons)
      if (auto* w = weapons->ActiveWeapon()) f = w->aimSensitivity;
    look->sensitivityAmt = look->sensitivity * f;
  }
  aimAssistOnTarget = false;
  // Must follow Poll, which overwrites lookX and lookY. A deltaTime of zero skips it, so a paused
  // view is not pulled.
  if (aimAssist.enabled && input && look && alive() && engine::Time::deltaTime() > 0) {
    // Friction scales the look input; the pull turns the view itself, so that an
    // inverted or smoothed look cannot turn it the wrong way.
    AimAssistStep a = ComputeAimAssist(aimAssist, EyePosition(), look->rotationX + look->recoilX,
                                       look->rotationY + look->recoilY, engine::Time::deltaTime());
    aimAssistOnTarget = a.onTarget;
    input->lookX *= a.lookFactor;
    input->lookY *= a.lookFactor;
    look->rotationX += a.yaw;
    look->rotationY += a.pitch;
  }
}

void Player::LateUpdate() {
  body.feet = transform().position();
}

bool Player::aiming() const {
  return input && input->state.aimHold && HitPoints > 0;
}

void Player::ApplyDamage(float amount, Vec3 from) {
  // The negated test also turns away NaN, and a dead player raises no further damage events.
  if (HitPoints <= 0 || !(amount > 0)) return;
  HitPoints = std::max(0.0f, HitPoints - amount);
  lastHitFrom = from;
  lastHitTime = engine::Time::time();
  damaged.Raise(amount);
}

Vec3 Player::EyePosition() const {
  if (camera) return camera->transform().position();
  return transform().position() + Vec3(0, eyeHeight, 0);
}

Vec3 Player::AimDirection() const {
  if (camera) return camera->transform().forward();
  if (look)
    return engine::YawPitch(look->rotationX + look->recoilX, look->rotationY + look->recoilY) *
           Vec3(0, 0, -1);
  return transform().forward();
}

// [SECTION] PlayerCamera

void PlayerCamera::OnEnable() {
  Cameras().push_back(this);
}

void PlayerCamera::OnDisable() {
  auto& v = Cameras();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void PlayerCamera::Update() {
  if (!player_) {
    if (playerObj) player_ = playerObj->GetComponent<Player>();
    if (!player_) player_ = object().GetComponentInParent<Player>();
    if (player_ && !playerObj) playerObj = &player_->object();
  }
  float want = player_ && player_->aiming() ? aimFieldOfView : fieldOfView;
  // Capped at 1 so that a long frame lands on the target instead of overshooting: 0.05 s gives
  // 0.6, 0.1 s gives 1.
  float k = std::min(1.0f, 12.0f * engine::Time::unscaledDeltaTime());
  currentFieldOfView += (want - currentFieldOfView) * k;
}

PlayerCamera* PlayerCamera::Main() {
  return Cameras().empty() ? nullptr : Cameras().back();
}

}  // namespace kit
