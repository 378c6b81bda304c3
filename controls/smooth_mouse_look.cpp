#include "controls/smooth_mouse_look.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"
#include "platform/input/input.h"
#include "progress/prefs.h"

using engine::Quat;
using engine::Time;
using engine::Vec2;

namespace {

void FreeCursor() {
  input::Cursor::lockState = input::CursorLock::None;
  input::Cursor::visible = true;
}

}  // namespace

void SmoothMouseLook::Start() {
  // The player: the object whose input component supplies lookX and lookY. The
  // camera rig normally sits under it; otherwise the scene's only player.
  if (!InputComponent) {
    for (engine::Object* o = &object(); o && !InputComponent; o = o->parent())
      if (auto* ic = o->GetComponent<kit::InputControl>()) InputComponent = ic;
    if (!InputComponent) InputComponent = engine::FindComponent<kit::InputControl>();
  }
  if (!playerObj && InputComponent) playerObj = &InputComponent->object();

  // Our engine has no physics bodies on the camera rig, so there is no rotation to freeze.

  myTransform = &transform();
  originalRotation = Quat(1, 0, 0, 0);
  if (engine::Transform* parent = myTransform->parent()) {
    Vec2 yp = engine::YawPitchOf(parent->rotation());
    originalRotation = engine::YawPitch(yp.x, yp.y);  // roll dropped
  }

  InitSensi();
  input::Cursor::visible = false;
}

void SmoothMouseLook::InitSensi() {
  input::InputRig* rig = inputRig ? inputRig.get() : input::InputRig::Current();
  Prefs* prefs = Prefs::Instance();
  if (!rig || !prefs) return;
  float sensi = prefs->AimSensitivity();
  rig->Axis(input::kMouseX).scale = sensi;
  rig->Axis(input::kMouseY).scale = sensi;
}

void SmoothMouseLook::Update() {
  float timeScale = Time::timeScale();
  float smoothDelta = Time::smoothDeltaTime();
  if (!(timeScale > 0.0f) || !(smoothDelta > 0.0f)) {
    // Paused or covered: the pointer is free for the panel's buttons; the view stays put.
    FreeCursor();
    return;
  }
  if (engine::ui::ButtonsShown()) {
    // An end panel or a popup is up while the game runs on behind it: the pointer is
    // free for its buttons, and the mouse does not turn the view meanwhile.
    FreeCursor();
    return;
  }
  input::Cursor::lockState = input::CursorLock::Locked;
  input::Cursor::visible = false;

  float lookX = 0.0f, lookY = 0.0f;
  if (kit::InputControl* ic = InputComponent.get()) {
    lookX = ic->lookX;
    lookY = ic->lookY;
  }
  float stepX = lookX * sensitivityAmt * timeScale;
  float stepY = lookY * sensitivityAmt * timeScale;

  horizontalDelta = rotationX;  // the old yaw, until the difference is known
  if (!dzAiming) {
    rotationX += stepX;
    rotationY += invertVerticalLook ? -stepY : stepY;
  }
  // Recoil is absorbed into the accumulated angles only when it would carry the view
  // past the limit anyway; otherwise it stays pending (on top of the view) until the
  // kit winds it down. The test uses this frame's look step even under dzAiming.
  if (recoilY > maximumY - stepY) {
    rotationY += recoilY;
    recoilY = 0.0f;
  }
  if (recoilX > maximumX - stepX) {
    rotationX += recoilX;
    recoilX = 0.0f;
  }

  rotationX = ClampAngle(rotationX, minimumX, maximumX);
  // Pitch plus the pending recoil stays within the limits.
  rotationY = ClampAngle(rotationY, minimumY - recoilY, maximumY - recoilY);
  inputY = rotationY + recoilY;

  // Yaw about the world up axis and pitch about the world right axis. The look was
  // first written for a left-handed engine (yaw about +Y, pitch about -X); in ours
  // (right-handed, +Y up, -Z forward) engine::YawPitch gives the same visible result:
  // positive rotationX turns right, positive rotationY looks up.
  xQuaternion = engine::YawPitch(rotationX + recoilX, 0.0f);
  yQuaternion = engine::YawPitch(0.0f, rotationY + recoilY);

  horizontalDelta = DeltaAngle(horizontalDelta, rotationX);

  if (thirdPerson) return;  // the kit's camera drives the orientation

  Quat target = originalRotation * xQuaternion * yQuaternion;
  if (Time::time() - playerMovedTime > 0.1f && shouldSlerp) {
    // 0.35 of the remaining turn per frame at 60 frames per second, the same in real
    // time at any frame rate or time scale; at 20 fps and below this reaches 1 (a snap).
    float factor = std::min(1.0f, smoothSpeed * smoothDelta * 60.0f / timeScale);
    myTransform->SetRotation(glm::slerp(myTransform->rotation(), target, factor));
  } else {
    // The kit has just moved the player or the camera itself: follow at once.
    Snap();
  }

  // No roll, ever.
  Vec2 yp = engine::YawPitchOf(myTransform->rotation());
  myTransform->SetRotation(engine::YawPitch(yp.x, yp.y));
}

void SmoothMouseLook::OnDestroy() {
  FreeCursor();
}

void SmoothMouseLook::Snap() {
  if (!myTransform) myTransform = &transform();
  myTransform->SetRotation(originalRotation * xQuaternion * yQuaternion);
}

float SmoothMouseLook::ClampAngle(float angle, float min, float max) {
  // fmod keeps the sign of the angle (std::remainder would give 350 -> -10).
  float r = std::fmod(angle, 360.0f);
  if (r < min) r = min;
  if (r > max) r = max;
  return r;
}

float SmoothMouseLook::DeltaAngle(float current, float target) {
  float d = std::fmod(target - current, 360.0f);
  if (d < 0.0f) d += 360.0f;  // 0 .. 360
  if (d > 180.0f) d -= 360.0f;
  return d;
}
