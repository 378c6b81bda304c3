// Object templates: the player rig, the two enemy kinds, the stock weapons.
#include "platform/engine/runtime.h"
#include "platform/kit/kit.h"

namespace kit {

// Holds the stock numbers for weapons and enemies and turns definitions into live objects.
// MakeEnemyTemplate and MakePlayerTemplate return a template whose build function keeps its own
// copy of the definition, so the caller's may go away and each build yields a new object tree.
// MakePlayer makes such a template and instantiates it at once. Fields not set here keep the
// defaults of WeaponDef and EnemyDef. The position of a weapon in the list matters, since
// startWeapon and the fallback weapon number refer to it.
std::vector<WeaponDef> DefaultWeapons() {
  std::vector<WeaponDef> w(5);
  w[0].name = "Pistol";
  w[0].bulletsPerClip = 12;
  w[0].ammo = 60;
  w[0].damage = 30;
  w[0].shotSpread = 0.012f;
  w[0].fireRate = 0.2f;
  w[0].reloadTime = 1.4f;
  w[0].automatic = false;
  w[0].recoil = 1.3f;

  w[1].name = "Rifle";
  w[1].bulletsPerClip = 30;
  w[1].ammo = 150;
  w[1].damage = 25;
  w[1].shotSpread = 0.018f;
  w[1].fireRate = 0.11f;
  w[1].reloadTime = 2.0f;
  // No automatic flag is set here or for the SMG, so both follow WeaponDef's default.
  w[1].recoil = 0.7f;

  w[2].name = "Shotgun";
  w[2].bulletsPerClip = 8;
  w[2].bulletsToReload = 1;  // shell by shell
  w[2].ammo = 40;
  w[2].damage = 14;
  w[2].projectiles = 8;
  w[2].shotSpread = 0.07f;
  w[2].fireRate = 0.8f;
  w[2].reloadTime = 0.45f;
  w[2].range = 60.0f;
  w[2].automatic = false;
  w[2].recoil = 3.0f;
  w[2].loudness = 1.3f;

  w[3].name = "SMG";
  w[3].bulletsPerClip = 35;
  w[3].ammo = 175;
  w[3].damage = 16;
  w[3].shotSpread = 0.03f;
  w[3].fireRate = 0.07f;
  w[3].reloadTime = 1.6f;
  w[3].recoil = 0.45f;

  w[4].name = "Sniper";
  w[4].bulletsPerClip = 5;
  w[4].ammo = 30;
  w[4].damage = 95;
  w[4].shotSpread = 0.002f;
  w[4].fireRate = 1.2f;
  w[4].reloadTime = 2.6f;
  w[4].automatic = false;
  w[4].recoil = 4.0f;
  w[4].loudness = 1.5f;
  return w;
}

EnemyDef HunterDef() {
  EnemyDef d;
  d.name = "Hunter";
  d.huntPlayer = true;
  d.isHunter = true;
  d.hitPoints = 100.0f;
  d.listenRange = 45.0f;
  d.walkSpeed = 2.5f;
  d.runSpeed = 4.4f;
  d.sightRange = 60.0f;
  d.fieldOfView = 140.0f;
  d.shootRange = 45.0f;
  d.fireInterval = 0.3f;
  d.burstLength = 3;
  d.burstPause = 1.3f;
  d.damagePerShot = 5.0f;
  d.accuracyNear = 0.55f;
  d.accuracyFar = 0.07f;
  d.reactionTime = 0.6f;
  d.coverChance = 0.25f;
  return d;
}

EnemyDef SoldierDef() {
  EnemyDef d;  // the defaults are the soldier
  d.name = "Soldier";
  return d;
}

engine::Template MakeEnemyTemplate(const EnemyDef& def) {
  engine::Template p;
  p.name = def.name;
  p.build = [def]() -> engine::Object& {
    auto& root = engine::CreateObject(def.name);
    auto& dmg = root.AddComponent<EnemyDamage>();
    dmg.hitPoints = def.hitPoints;
    dmg.maximumHitPoints = def.hitPoints;
    auto& ai = root.AddComponent<EnemyAI>();
    ai.huntPlayer = def.huntPlayer;
    ai.isHunter = def.isHunter;
    ai.listenRange = def.listenRange;
    ai.walkSpeed = def.walkSpeed;
    ai.runSpeed = def.runSpeed;
    ai.sightRange = def.sightRange;
    ai.fieldOfView = def.fieldOfView;
    ai.shootRange = def.shootRange;
    ai.fireInterval = def.fireInterval;
    ai.burstLength = def.burstLength;
    ai.burstPause = def.burstPause;
    ai.damagePerShot = def.damagePerShot;
    ai.accuracyNear = def.accuracyNear;
    ai.accuracyFar = def.accuracyFar;
    ai.reactionTime = def.reactionTime;
    ai.coverChance = def.coverChance;
    ai.stillBonus = def.stillBonus;
    ai.preferredMin = def.preferredMin;
    ai.preferredMax = def.preferredMax;
    // The AI on the root and the EnemyBody on the child point to the same EnemyDamage, so the hit
    // points are kept in one place. The pointers stay within one tree.
    ai.CharacterDamageComponent = &dmg;
    auto& body = engine::CreateObject("Body", &root);
    body.tag = "Flesh";
    body.AddComponent<EnemyBody>().damage = &dmg;
    return root;
  };
  return p;
}

engine::Template MakePlayerTemplate(const PlayerDef& def) {
  engine::Template p;
  p.name = def.name;
  p.build = [def]() -> engine::Object& {
    auto& root = engine::CreateObject(def.name);
    root.tag = "Player";
    auto& player = root.AddComponent<Player>();
    player.HitPoints = def.hitPoints;
    player.maximumHitPoints = def.hitPoints;
    auto& input = root.AddComponent<InputControl>();
    input.source = def.input;
    root.AddComponent<Walker>().followSprintHold = def.followSprintHold;
    auto& weapons = root.AddComponent<WeaponsComponent>();
    auto& cam = engine::CreateObject("Camera", &root);
    // The same height that Player::EyePosition adds when it has no camera, so both give the same
    // eye point above the feet.
    cam.transform().localPosition = Vec3(0, player.eyeHeight, 0);
    // Set here so that SimpleLook::Start finds the input, and PlayerCamera::Update the player,
    // without searching the parents.
    cam.AddComponent<PlayerCamera>().playerObj = &root;
    if (def.simpleLook) cam.AddComponent<SimpleLook>().sensitivity = def.lookSensitivity;
    for (size_t i = 0; i < def.weapons.size(); ++i) {
      const WeaponDef& w = def.weapons[i];
      auto& o = engine::CreateObject(w.name, &cam);
      o.transform().localPosition = Vec3(0.16f, -0.14f, -0.32f);
      auto& b = o.AddComponent<WeaponBehavior>();
      // A negative number stands for the list position, so the third weapon gets 2.
      b.weaponNumber = w.weaponNumber >= 0 ? w.weaponNumber : static_cast<int32_t>(i);
      b.bulletsPerClip = w.bulletsPerClip;
      b.bulletsLeft = w.bulletsPerClip;
      // Negative means a whole clip per reload; the stock shotgun's 1 is kept as it is.
      b.bulletsToReload = w.bulletsToReload >= 0 ? w.bulletsToReload : w.bulletsPerClip;
      b.ammo = w.ammo;
      b.damage = w.damage;
      b.shotSpread = w.shotSpread;
      b.fireRate = w.fireRate;
      b.reloadTime = w.reloadTime;
      b.projectiles = w.projectiles;
      b.range = w.range;
      b.automatic = w.automatic;
      b.recoil = w.recoil;
      b.cycleSelect = w.cycleSelect;
      b.loudness = w.loudness;
      // One weapon starts active; a startWeapon outside the list leaves them all inactive.
      // weaponOrder is filled in list order, so currentWeapon can use the same index.
      o.SetActive(static_cast<int>(i) == def.startWeapon);
      weapons.weaponOrder.push_back(&o);
    }
    weapons.currentWeapon = def.startWeapon;
    return root;
  };
  return p;
}

engine::Object& MakePlayer(const PlayerDef& def, Vec3 feet, engine::Object* parent) {
  // The quaternion takes w first, so this is the identity: the player starts unrotated.
  return engine::Instantiate(MakePlayerTemplate(def), feet, engine::Quat(1, 0, 0, 0), parent);
}

}  // namespace kit
