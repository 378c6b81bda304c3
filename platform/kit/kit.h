#pragma once
// [SECTION] The shooter kit: player, input, walker, weapons, enemies, arena physics.
//
// This header is the kit's contract with the game. The kit never includes game
// headers: it reports to the level through LevelLink, which the level controller
// registers, and it reads the view orientation through LookBase, which the game's
// look component derives from.
//
// Units: metres, seconds, degrees. Coordinates as in engine/object.h
// (right-handed, +Y up, -Z forward).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/runtime.h"

namespace kit {

using engine::GameObjectRef;
using engine::Ref;
using engine::Vec2;
using engine::Vec3;

class EnemyDamage;
class WeaponBehavior;

// [SECTION] Link to the level

// Implemented by the level controller. The active weapon calls ReportAmmo every frame.
class LevelLink {
 public:
  virtual ~LevelLink() = default;
  virtual void ReportAmmo(int32_t bulletsLeft, int32_t ammo) = 0;
};
// The game installs a finder (it returns the live level controller, or nullptr).
void SetLevelLinkFinder(std::function<LevelLink*()> finder);
LevelLink* FindLevelLink();

// [SECTION] Arena physics (implemented in arena.cpp)

struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0, 1, 0};
  float distance = 0;
  GameObjectRef object;  // the object hit (an enemy body or the player); none for arena geometry
};

// Layers a ray can hit.
enum LayerMask : uint32_t {
  kWorld = 1u << 0,    // arena geometry
  kEnemies = 1u << 1,  // enemy bodies (tag "Flesh")
  kPlayer = 1u << 2,
  kAll = 0xFFFFFFFFu,
};

struct Physics {
  // Casts against the loaded arena and the live bodies. Returns the nearest hit within maxDistance.
  static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit, uint32_t mask = kAll);
  static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = 1000.0f, uint32_t mask = kAll) {
    RaycastHit h;
    return Raycast(origin, direction, maxDistance, h, mask);
  }
  // True when nothing of the arena blocks the straight segment a -> b.
  static bool LineOfSight(Vec3 a, Vec3 b);
};

// [SECTION] Input

// One frame of player intent. Look deltas are in input units; the look component
// multiplies them by its sensitivity.
struct InputState {
  Vec2 move{0};  // x strafe right, y forward, each -1..1
  float lookX = 0, lookY = 0;
  bool fireHold = false;
  bool firePress = false;  // fire went down this frame
  bool aimHold = false;
  bool reloadPress = false;
  bool jumpPress = false;
  bool sprintHold = false;
  int selectSlot = -1;   // weapon-order position picked directly (1-9 keys), -1 none
  int cycle = 0;         // +1 next weapon, -1 previous, 0 none
};

// Where the player's intent comes from: the human (touch-input kit, keyboard and
// mouse), the autopilot bot, or a test script.
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual void Poll(engine::GameObject& player, InputState& state) = 0;
};

// The player's input component: polls its source every frame (before the other
// player components) and exposes the flags the kit and the game read.
class InputControl : public engine::Component {
 public:
  std::shared_ptr<InputSource> source;
  InputState state;
  // Mirrors of `state` under the names the game uses.
  bool sprintHold = false;
  float lookX = 0, lookY = 0;
  void Poll();  // called by Player::Update first thing
};

// [SECTION] Look

// Shared view state between the kit and the game's look component. The kit feeds
// look deltas, recoil and playerMovedTime, and reads back rotationX/rotationY.
class LookBase : public engine::Component {
 public:
  float sensitivity = 0;
  float sensitivityAmt = 4;
  float rotationX = 0, rotationY = 0;  // yaw, pitch (degrees)
  float inputY = 0;
  float horizontalDelta = 0;
  float recoilX = 0, recoilY = 0;
  float playerMovedTime = 0;
  bool dzAiming = false;
  bool thirdPerson = false;
};

// [SECTION] Player

class Walker : public engine::Component {
 public:
  bool sprintActive = false;
  float walkSpeed = 4.5f;
  float sprintSpeed = 7.0f;
  float jumpSpeed = 5.0f;
  float gravity = 18.0f;
  float radius = 0.4f;
  float height = 1.8f;
  Vec3 velocity{0};
  bool grounded = false;
  void Update() override;
};

class WeaponsComponent;

class Player : public engine::Component {
 public:
  float HitPoints = 100.0f;
  float maximumHitPoints = 100.0f;
  Ref<InputControl> input;
  Ref<Walker> walker;
  Ref<WeaponsComponent> weapons;
  Ref<LookBase> look;
  GameObjectRef camera;  // eye object; its forward is the aim direction
  float eyeHeight = 1.6f;
  // Where the last hit came from (world), and when (game time): HUD damage direction.
  Vec3 lastHitFrom{0};
  float lastHitTime = -100.0f;
  engine::Event<float> damaged;

  void Awake() override;
  void Update() override;
  void ApplyDamage(float amount, Vec3 from);
  Vec3 EyePosition() const;
  Vec3 AimDirection() const;
};

// [SECTION] Weapons

class WeaponBehavior : public engine::Component {
 public:
  int32_t weaponNumber = 0;
  int32_t bulletsLeft = 0;
  int32_t bulletsPerClip = 0;
  int32_t bulletsToReload = 0;
  int32_t ammo = 0;
  int32_t damage = 10;
  float shotSpread = 0.02f;
  bool cycleSelect = true;
  // Ballistics and timing (authored per weapon).
  float fireRate = 0.15f;      // seconds between shots
  float reloadTime = 1.5f;     // seconds
  int32_t projectiles = 1;     // pellets per shot
  float range = 150.0f;
  bool automatic = true;
  float recoil = 1.0f;         // degrees of kick per shot
  float aimSpreadFactor = 0.5f;
  // State.
  bool reloading = false;
  float lastFireTime = -100.0f;
  engine::Event<> fired;       // every shot (sound, muzzle flash, enemy hearing)
  engine::Event<> reloadStarted;
  engine::Event<> dryFired;    // trigger pulled with an empty magazine

  void Update() override;  // reports ammo when active
  bool Fire();              // one shot if ready
  bool StartReload();
};

class WeaponsComponent : public engine::Component {
 public:
  std::vector<GameObjectRef> weaponOrder;  // weapon objects, slot 0 first
  int32_t currentWeapon = 0;               // index into weaponOrder
  bool switching = false;
  float switchTime = 0.4f;                 // seconds to lower one weapon and raise another

  WeaponBehavior* ActiveWeapon() const;
  WeaponBehavior* BehaviorAt(size_t index) const;
  // The select-weapon sequence: switches to the weapon whose weaponNumber is given.
  engine::Co SelectWeapon(int32_t weaponNumber, bool throwOffhand, bool throwGrenade);
  // Next/previous weapon among those with cycleSelect.
  void CycleWeapon(int direction);
  void Update() override;
};

// [SECTION] Enemies

class EnemyDamage : public engine::Component {
 public:
  float hitPoints = 100.0f;
  bool dead = false;
  float lastHitTime = -100.0f;
  engine::Event<> died;  // raised exactly once
  void ApplyDamage(float amount, Vec3 from);
  void OnDestroy() override;  // an enemy destroyed while alive dies (once)
};

class EnemyAI : public engine::Component {
 public:
  bool huntPlayer = false;
  float listenRange = 30.0f;
  Ref<EnemyDamage> CharacterDamageComponent;
  float walkSpeed = 2.5f;
  float runSpeed = 4.5f;
  float sightRange = 60.0f;
  float shootRange = 45.0f;
  float fireInterval = 0.9f;
  float damagePerShot = 6.0f;
  bool isHunter = false;  // authored on the hunter template (drawing, stats)
  enum class Mode { Idle, Patrol, Alert, Attack, Dead } mode = Mode::Idle;
  float lastShotTime = -100.0f;
  engine::Event<> shot;
  void Awake() override;
  void Update() override;
};

}  // namespace kit
