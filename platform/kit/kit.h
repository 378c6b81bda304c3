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
//
// Index
//   [SECTION] Link to the level
//   [SECTION] Arena physics          Physics::Raycast, LineOfSight, bodies
//   [SECTION] Input                  InputState, InputSource, InputControl
//   [SECTION] Look                   LookBase (shared with the game), SimpleLook
//   [SECTION] Player                 Walker, Player, PlayerCamera
//   [SECTION] Weapons                WeaponBehavior, WeaponsComponent
//   [SECTION] Enemies                EnemyDamage, EnemyBody, EnemyAI
//   [SECTION] Templates              WeaponDef, PlayerDef, EnemyDef, MakePlayer, MakeEnemyTemplate
//
// Player object tree built by MakePlayer (tag "Player"):
//   Player            Player, InputControl, Walker, WeaponsComponent   (root = the feet)
//     Camera          PlayerCamera, [SimpleLook]                       (eye, local y = eyeHeight)
//       <weapon>      WeaponBehavior, one object per weaponOrder slot; only the active one is active
// The look component lives on the Camera object and drives that object's rotation.
//
// Enemy object tree built by MakeEnemyTemplate:
//   Hunter / Soldier  EnemyDamage, EnemyAI                              (root = the feet)
//     Body            EnemyBody, tag "Flesh"                            (what rays report as hit)
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/engine/sequence.h"
#include "platform/engine/template.h"

namespace kit {

using engine::ObjectRef;
using engine::Ref;
using engine::Vec2;
using engine::Vec3;

class EnemyDamage;
class EnemyAI;
class Player;
class WeaponBehavior;
class WeaponsComponent;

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

// [SECTION] Arena physics (implemented in physics.cpp; geometry in arena.h)

struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0, 1, 0};
  float distance = 0;
  ObjectRef object;  // the object hit (an enemy's "Flesh" body or the player); none for arena geometry
};

// Layers a ray can hit.
enum LayerMask : uint32_t {
  kWorld = 1u << 0,    // arena geometry
  kEnemies = 1u << 1,  // enemy bodies (tag "Flesh")
  kPlayer = 1u << 2,
  kAll = 0xFFFFFFFFu,
};

// A live upright capsule that rays can hit. Owners register it while active and
// keep `feet` current; `object` is what RaycastHit::object reports.
struct PhysicsBody {
  Vec3 feet{0};
  float radius = 0.4f;
  float height = 1.8f;
  uint32_t layer = kEnemies;
  bool solid = true;  // false: rays pass (a dead enemy)
  engine::Object* object = nullptr;
};

struct Physics {
  // Casts against the current arena and the live bodies. Returns the nearest hit
  // within maxDistance. `direction` need not be unit length (it is normalised).
  static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit, uint32_t mask = kAll);
  static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = 1000.0f, uint32_t mask = kAll) {
    RaycastHit h;
    return Raycast(origin, direction, maxDistance, h, mask);
  }
  // True when nothing of the arena blocks the straight segment a -> b (bodies never block).
  static bool LineOfSight(Vec3 a, Vec3 b);

  static void AddBody(PhysicsBody* body);
  static void RemoveBody(PhysicsBody* body);
  static const std::vector<PhysicsBody*>& Bodies();
};

// Every shot of the player's weapons, heard by the enemies: (muzzle position, loudness
// factor; 1 = a normal gun). Raised on the main thread by WeaponBehavior::Fire.
engine::Event<Vec3, float>& ShotHeard();

// [SECTION] Input

// One frame of player intent. Look deltas are in input units; the look component
// multiplies them by its sensitivityAmt (degrees per unit per frame).
struct InputState {
  Vec2 move{0};                // x strafe right, y forward, each -1..1
  float lookX = 0, lookY = 0;  // yaw right, pitch up
  bool fireHold = false;
  bool firePress = false;  // fire went down this frame
  bool aimHold = false;
  bool reloadPress = false;
  bool jumpPress = false;
  bool sprintHold = false;
  int selectSlot = -1;  // weapon-order position picked directly (1-9 keys), -1 none
  int cycle = 0;        // +1 next weapon, -1 previous, 0 none
};

// Where the player's intent comes from: the human (touch-input kit, keyboard and
// mouse), the autopilot bot, or a test script. Poll fills a cleared state.
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual void Poll(engine::Object& player, InputState& state) = 0;
};

// A source that returns whatever a test put in `next` (kept from frame to frame).
class ScriptedInput : public InputSource {
 public:
  InputState next;
  void Poll(engine::Object&, InputState& state) override { state = next; }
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
  bool acceptInput = true;  // cleared by the player once its hit points are gone
  void Poll();              // called by Player::Update first thing
};

// [SECTION] Look

// Shared view state between the kit and the game's look component. The kit feeds
// look deltas (InputControl::lookX/lookY), recoil, sensitivityAmt and
// playerMovedTime, and reads back rotationX/rotationY.
// rotationX is yaw (positive turns right), rotationY pitch (positive looks up); the
// view is engine::YawPitch(rotationX + recoilX, rotationY + recoilY) applied to the
// object carrying the look component (the player's Camera object).
// Every frame the player copies `sensitivity` into `sensitivityAmt` (times the
// weapon's aimSensitivity while aiming) when `sensitivity` is above 0; a scene that
// leaves it at 0 keeps its own sensitivityAmt.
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

// The kit's own look: applies lookX/lookY * sensitivityAmt at once (no smoothing),
// clamps pitch to minimumY..maximumY and sets the object's rotation. For tests,
// bots and tools that run without the game's look component.
class SimpleLook : public LookBase {
 public:
  float minimumX = -360, maximumX = 360;
  float minimumY = -85, maximumY = 85;
  void Start() override;
  void Update() override;
  static float ClampAngle(float angle, float min, float max);

 private:
  Ref<InputControl> input_;
};

// [SECTION] Player

class Walker : public engine::Component {
 public:
  bool sprintActive = false;      // set every frame by the level from InputControl::sprintHold
  bool followSprintHold = false;  // runs without a level (tools, bots): copy sprintHold itself
  float walkSpeed = 4.5f;
  float sprintSpeed = 7.0f;
  float aimSpeedFactor = 0.6f;  // speed while aiming down the sights
  float jumpSpeed = 5.0f;
  float gravity = 18.0f;
  float radius = 0.4f;
  float height = 1.8f;
  float stepHeight = 0.45f;
  float groundAcceleration = 45.0f;  // m/s^2 toward the wished velocity
  float airAcceleration = 8.0f;
  Vec3 velocity{0};
  bool grounded = false;
  bool moving = false;        // wished to move this frame
  float distanceWalked = 0;   // metres on the ground (head bob, footsteps)
  float lastLandTime = -100;  // game time of the last landing
  float lastTeleportTime = -100;

  void Start() override;
  void Update() override;

 private:
  friend class Player;
  Ref<Player> player_;
  Vec3 lastFeet_{0};
  bool placed_ = false;
};

// Aim assist for a coarse pointer (aim_assist.h has what each field does).
struct AimAssistOptions {
  bool enabled = false;
  float slowdown = 0.45f;  // look speed factor with the crosshair over an enemy
  float widen = 1.6f;      // the body's width counts this much wider for the friction
  float pullCone = 7.0f;   // degrees from the crosshair within which an enemy pulls
  float pullRate = 9.0f;   // degrees per second at most
  float range = 70.0f;     // metres
};

class Player : public engine::Component {
 public:
  float HitPoints = 100.0f;
  float maximumHitPoints = 100.0f;
  Ref<InputControl> input;
  Ref<Walker> walker;
  Ref<WeaponsComponent> weapons;
  Ref<LookBase> look;
  ObjectRef camera;  // eye object; its forward is the aim direction
  float eyeHeight = 1.6f;
  // Where the last hit came from (world), and when (game time): HUD damage direction.
  Vec3 lastHitFrom{0};
  float lastHitTime = -100.0f;
  engine::Event<float> damaged;
  PhysicsBody body;  // rays with kPlayer hit it
  AimAssistOptions aimAssist;
  bool aimAssistOnTarget = false;  // this frame: the crosshair is over an enemy the assist sees

  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void LateUpdate() override;
  // Takes hit points away (never below 0). Nothing happens once they are gone: the
  // level decides what death means; the kit only stops taking input.
  void ApplyDamage(float amount, Vec3 from);
  bool alive() const { return HitPoints > 0; }
  bool aiming() const;
  Vec3 EyePosition() const;
  Vec3 AimDirection() const;
  Vec3 Feet() const { return transform().position(); }
  // The live player of the scene (the most recently enabled one), or nullptr.
  static Player* Main();

 private:
  void FindParts();
};

// On the player's Camera object: field of view for the renderer and the way back to
// the player object (the game's look component finds the player through it).
class PlayerCamera : public engine::Component {
 public:
  ObjectRef playerObj;
  float fieldOfView = 65.0f;     // degrees, vertical
  float aimFieldOfView = 45.0f;  // while aiming down the sights
  float currentFieldOfView = 65.0f;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  // The most recently enabled player camera, or nullptr.
  static PlayerCamera* Main();

 private:
  Ref<Player> player_;
};

// [SECTION] Weapons

class WeaponBehavior : public engine::Component {
 public:
  int32_t weaponNumber = 0;
  int32_t bulletsLeft = 0;
  int32_t bulletsPerClip = 0;
  int32_t bulletsToReload = 0;  // rounds loaded per reload cycle (a full clip, or 1 for shell-by-shell)
  int32_t ammo = 0;             // reserve
  int32_t damage = 10;          // per projectile
  float shotSpread = 0.02f;     // cone: tangent of the largest deviation (0.02 = 2 cm at 1 m)
  bool cycleSelect = true;      // reachable by weapon cycling and slot keys
  // Ballistics and timing (authored per weapon).
  float fireRate = 0.15f;   // seconds between shots
  float reloadTime = 1.5f;  // seconds per reload cycle
  int32_t projectiles = 1;  // pellets per shot
  float range = 150.0f;
  bool automatic = true;          // fire while held; else one shot per press
  float recoil = 1.0f;            // degrees of upward kick per shot
  float aimSpreadFactor = 0.5f;   // spread multiplier while aiming
  float moveSpreadFactor = 1.6f;  // spread multiplier while walking
  float aimSensitivity = 0.6f;    // look sensitivity factor while aiming
  float loudness = 1.0f;          // scales the enemies' listening range
  // State.
  bool reloading = false;
  float reloadEndTime = 0;
  float lastFireTime = -100.0f;
  int32_t shotsFired = 0;
  // Last shot's tracer (muzzle to impact or range end), for the renderer.
  Vec3 tracerFrom{0}, tracerTo{0};
  float tracerTime = -100.0f;
  engine::Event<> fired;  // every shot (sound, muzzle flash)
  engine::Event<> reloadStarted;
  engine::Event<> reloadFinished;
  engine::Event<> dryFired;                // trigger pulled with an empty magazine
  engine::Event<Vec3, Vec3, bool> impact;  // point, surface normal, hit flesh

  void OnCreate() override;
  void Update() override;  // reports ammo, reads fire/reload input
  bool Fire();             // one shot if ready; false when it could not shoot
  bool StartReload();      // false when a reload cannot start
  void CancelReload();
  bool CanFire() const;

 private:
  friend class WeaponsComponent;
  void FindOwner();
  void FinishReloadCycle();
  Ref<Player> player_;
  Ref<WeaponsComponent> weapons_;
  bool dryLatch_ = false;
};

class WeaponsComponent : public engine::Component {
 public:
  std::vector<ObjectRef> weaponOrder;  // weapon objects, slot 0 first
  int32_t currentWeapon = 0;           // index into weaponOrder
  bool switching = false;
  float switchTime = 0.4f;      // seconds to lower one weapon and raise another
  float weaponRaise = 1.0f;     // 0 lowered .. 1 ready, for the view model
  float recoilRecovery = 9.0f;  // per second: pending recoil decays back to the aim

  WeaponBehavior* ActiveWeapon() const;
  WeaponBehavior* BehaviorAt(size_t index) const;
  int IndexOfWeaponNumber(int32_t weaponNumber) const;
  // The select-weapon sequence: lowers the current weapon for switchTime / 2, then
  // makes the weapon whose weaponNumber is given the active one and raises it for
  // switchTime / 2. No shots or reloads during the switch. The two flags belong to
  // off-hand throws, which this kit does not have; they are ignored. Selecting the
  // current weapon does nothing; a newer selection overrides an older one. Any live
  // component may host it (engine::StartSequence(host, weapons->SelectWeapon(n, false, false))).
  engine::Co SelectWeapon(int32_t weaponNumber, bool throwOffhand, bool throwGrenade);
  // Next/previous weapon among those with cycleSelect.
  void CycleWeapon(int direction);
  // Switches to the weapon-order position `slot` if it exists and has cycleSelect.
  bool SelectSlot(int slot);
  void Start() override;
  void Update() override;

 private:
  void Activate(int index);
  uint32_t switchSerial_ = 0;
  float switchStart_ = 0;
  Ref<Player> player_;
};

// [SECTION] Enemies

class EnemyDamage : public engine::Component {
 public:
  float hitPoints = 100.0f;
  float maximumHitPoints = 100.0f;
  bool dead = false;
  float lastHitTime = -100.0f;
  Vec3 lastHitFrom{0};
  float deathTime = -100.0f;
  float corpseTime = 4.0f;  // seconds a dead enemy lies before it is removed
  // Raised exactly once: when hitPoints fall to 0 or below (by ApplyDamage or set
  // from outside, seen the next frame), or when the enemy is destroyed alive (then
  // hitPoints are set to 0 first). Not raised while a scene is being unloaded.
  engine::Event<> died;

  void OnCreate() override;
  void Update() override;  // hit points set to 0 or below from outside also kill
  void ApplyDamage(float amount, Vec3 from);
  void OnDestroy() override;  // an enemy destroyed while alive dies (once)

 private:
  void Die();
  Ref<EnemyAI> ai_;
};

// On an enemy's "Flesh" body: the way from a ray hit to the enemy, and destroying
// the body alone (the level's "destroy every Flesh object") removes the whole enemy.
class EnemyBody : public engine::Component {
 public:
  Ref<EnemyDamage> damage;
  void OnDestroy() override;
};

class EnemyAI : public engine::Component {
 public:
  bool huntPlayer = false;
  float listenRange = 30.0f;
  Ref<EnemyDamage> CharacterDamageComponent;
  float walkSpeed = 2.5f;
  float runSpeed = 4.5f;
  float sightRange = 60.0f;
  float fieldOfView = 130.0f;  // degrees, full cone
  float shootRange = 45.0f;
  float fireInterval = 0.9f;  // seconds between shots of a burst
  int burstLength = 3;
  float burstPause = 1.2f;
  float damagePerShot = 6.0f;
  float accuracyNear = 0.6f;                        // hit chance at point blank
  float accuracyFar = 0.08f;                        // hit chance at shootRange
  float stillBonus = 1.35f;                         // hit chance factor while the player stands still
  float reactionTime = 0.6f;                        // seconds from spotting the player to the first shot
  float preferredMin = 7.0f, preferredMax = 22.0f;  // engagement distances
  float coverChance = 0.35f;                        // chance to take cover after being hit
  float patrolRadius = 7.0f;
  float radius = 0.4f, height = 1.8f, eyeHeight = 1.6f;
  bool isHunter = false;  // authored on the hunter template (drawing, stats)
  enum class Mode { Idle, Patrol, Alert, Hunt, Attack, Cover, Dead } mode = Mode::Idle;
  // What a renderer needs besides the transform (the root's rotation is the facing).
  float lastShotTime = -100.0f;
  Vec3 lastShotFrom{0}, lastShotTo{0};  // tracer of the last shot
  bool lastShotHit = false;
  float walkPhase = 0;   // grows with distance walked (leg swing)
  float speed = 0;       // current ground speed, m/s
  float deathPhase = 0;  // 0 standing .. 1 lying
  float yaw = 0;         // facing, degrees (engine::YawPitch convention)
  Vec3 home{0};          // spawn point, centre of the patrol
  Vec3 lastKnownPlayer{0};
  bool seesPlayer = false;
  engine::Event<> shot;
  PhysicsBody body;

  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  bool alive() const;
  Vec3 Eye() const;  // eye position, world
  // Every EnemyAI object that exists and is active (corpses included), creation order.
  static const std::vector<EnemyAI*>& All();

 private:
  friend class EnemyDamage;
  void OnKilled();
  void Hear(Vec3 where, float loudness);
  void Think(Player* player);
  void Act(Player* player, float dt);
  void TryShoot(Player* player);
  bool FindCover(Vec3 threat, Vec3& spot) const;
  void PickPatrolPoint();
  uint64_t hearToken_ = 0;
  bool subscribed_ = false;
  float nextThink_ = 0;
  float spottedTime_ = -100;
  float lastSeenTime_ = -100;
  float alertUntil_ = 0;
  float modeUntil_ = 0;
  float nextShotTime_ = 0;
  int burstLeft_ = 0;
  float strafeDir_ = 1;
  float strafeUntil_ = 0;
  float lastHitSeen_ = -100;
  Vec3 moveTarget_{0};
  bool hasMoveTarget_ = false;
  bool grounded_ = true;
  float vy_ = 0;
  Vec3 stuckCheckPos_{0};
  float stuckCheckTime_ = 0;
  float sidestepUntil_ = 0;
  Vec3 sidestep_{0};
  // The yaw the root's rotation was last set from, and that rotation (see Act).
  bool facingSet_ = false;
  float facingYaw_ = 0;
  engine::Quat facingRotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

// [SECTION] Templates

struct WeaponDef {
  std::string name = "Rifle";  // the weapon object's name (the catalogue matches on it)
  int32_t weaponNumber = -1;   // -1: its weaponOrder position
  int32_t bulletsPerClip = 30;
  int32_t bulletsToReload = -1;  // -1: bulletsPerClip
  int32_t ammo = 90;
  int32_t damage = 25;
  float shotSpread = 0.02f;
  float fireRate = 0.11f;
  float reloadTime = 1.8f;
  int32_t projectiles = 1;
  float range = 150.0f;
  bool automatic = true;
  float recoil = 0.7f;
  bool cycleSelect = true;
  float loudness = 1.0f;
};

struct PlayerDef {
  std::string name = "Player";
  float hitPoints = 100.0f;
  std::vector<WeaponDef> weapons;  // weaponOrder, slot 0 first
  int startWeapon = 0;             // position active at creation
  bool simpleLook = true;          // add SimpleLook to the camera (false: the scene adds its own)
  bool followSprintHold = false;   // see Walker::followSprintHold (the level sets sprintActive itself)
  float lookSensitivity = 0;       // LookBase::sensitivity (0 keeps sensitivityAmt)
  std::shared_ptr<InputSource> input;
};

struct EnemyDef {
  std::string name = "Soldier";
  bool huntPlayer = false;
  bool isHunter = false;
  float hitPoints = 80.0f;
  float listenRange = 30.0f;  // keep at 55 or less: the spawner stops tracking wider ears
  float walkSpeed = 2.3f;
  float runSpeed = 4.2f;
  float sightRange = 55.0f;
  float fieldOfView = 120.0f;
  float shootRange = 40.0f;
  float fireInterval = 0.35f;
  int burstLength = 3;
  float burstPause = 1.4f;
  float damagePerShot = 5.0f;
  float accuracyNear = 0.5f;
  float accuracyFar = 0.06f;
  float reactionTime = 0.7f;
  float coverChance = 0.35f;
  float stillBonus = 1.35f;  // hit chance factor while the player stands still
  float preferredMin = 7.0f, preferredMax = 22.0f;
};

// Stock weapons: slot 0 "Pistol" (the kit's sidearm, not in the catalogue), then
// "Rifle", "Shotgun", "SMG", "Sniper".
std::vector<WeaponDef> DefaultWeapons();
// The kit's own stock enemies, for tools and tests that run without a level; the
// mission scene builds its two templates from assets/Data/Kit/Balance.json (balance.h).
EnemyDef HunterDef();   // huntPlayer from spawn, better ears and aim
EnemyDef SoldierDef();  // guards its spawn until it sees or hears the player

// Enemy template: root with EnemyDamage + EnemyAI (CharacterDamageComponent set),
// child "Body" tagged "Flesh" with EnemyBody.
engine::Template MakeEnemyTemplate(const EnemyDef& def);
// Player template (tree above); the weapon objects are named after their defs.
engine::Template MakePlayerTemplate(const PlayerDef& def);
// Instantiates the player template at `feet`.
engine::Object& MakePlayer(const PlayerDef& def, Vec3 feet = Vec3(0), engine::Object* parent = nullptr);

}  // namespace kit
