#pragma once
// SmoothMouseLook: turns the look input into the first-person view's orientation.
//
// It sits on the player's camera rig and shares its view state with the shooter kit
// through kit::LookBase: the kit feeds look deltas (the input component's lookX and
// lookY), recoil (recoilX/recoilY), the aiming factor (sensitivityAmt) and
// playerMovedTime, and reads back rotationX (yaw), rotationY (pitch), inputY and
// horizontalDelta.
//
// Directions: positive rotationX turns right and positive rotationY looks up
// (engine::YawPitch), so a positive lookX turns right and a positive lookY looks up
// unless invertVerticalLook. Angles in degrees.
//
// At start InitSensi writes the stored aim sensitivity as the `scale` of the input
// rig's "Mouse X" and "Mouse Y" axes.
#include "platform/engine/object.h"
#include "platform/input/rig.h"
#include "platform/kit/kit.h"

class SmoothMouseLook : public kit::LookBase {
 public:
  // Inherited from kit::LookBase: sensitivity, sensitivityAmt, rotationX, rotationY,
  // inputY, horizontalDelta, recoilX, recoilY, playerMovedTime, dzAiming, thirdPerson.

  engine::Ref<kit::InputControl> InputComponent;  // found at start when not set
  engine::ObjectRef playerObj;                    // found at start when not set
  float minimumX = -360.0f, maximumX = 360.0f;
  float minimumY = -85.0f, maximumY = 85.0f;
  engine::Quat xQuaternion{1, 0, 0, 0};
  engine::Quat yQuaternion{1, 0, 0, 0};
  float smoothSpeed = 0.35f;
  engine::Quat originalRotation{1, 0, 0, 0};
  engine::Transform* myTransform = nullptr;
  bool invertVerticalLook = false;
  bool tpIdleCamRotate = false;
  bool shouldSlerp = true;
  engine::Ref<input::InputRig> inputRig;  // scene reference; the current rig when not set

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Writes Prefs.AimSensitivity (default Prefs::defaultSensi) as the scale of both
  // look axes of inputRig.
  void InitSensi();
  // Sets myTransform's orientation to originalRotation x xQuaternion x yQuaternion at once.
  void Snap();
  // The remainder of angle / 360 with the sign of angle (-360 < r < 360), clamped to
  // [min, max]: 725 -> 5, -725 -> -5.
  static float ClampAngle(float angle, float min, float max);
  // Shortest signed difference from `current` to `target`, in (-180, 180].
  static float DeltaAngle(float current, float target);
};
