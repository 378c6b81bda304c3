#pragma once
// The weapon catalogue: the ordered list of every weapon the player can own.
// A weapon's position in `weapons` is its weapon number in the stored keys and the
// shop; position n is the kit's weapon-order position n + 1. Position 0 is the
// weapon every player owns from the start. Read-only at run time.
//
// Packaged as assets/Data/Weapons/WeaponsInfo.json:
//   {"$type": "WeaponsInfo",
//    "weapons": [{"assetName": "Pistol", "weaponName": "PISTOL", "weaponImage": "Weapons/Pistol",
//                 "weaponModel": "", "price": 0, "damage": 18, "ammo": 60,
//                 "magazineSize": 12, "inaccuracy": 0.03}, ...]}
// "weaponModel" may be left out; every other member is required. Limits, each refused
// with the entry and member named: at most kMaxWeapons entries; asset names non-empty
// and unique; price 0 or more; damage above 0 up to kMaxDamage; ammo and magazineSize
// 1 or more, up to kMaxAmmo and kMaxMagazineSize; inaccuracy 0 to kMaxInaccuracy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "progress/weapon.h"

class WeaponsInfo : public engine::Asset {
 public:
  static constexpr const char* kResourcePath = "Data/Weapons/WeaponsInfo";
  static constexpr size_t kMaxWeapons = 256;
  static constexpr double kMaxDamage = 1e6;
  static constexpr int32_t kMaxAmmo = 1000000;
  static constexpr int32_t kMaxMagazineSize = 10000;
  static constexpr double kMaxInaccuracy = 1.0;

  std::vector<std::shared_ptr<Weapon>> weapons;

  // Position of the first entry that is the same asset as `weapon` (identity, not
  // equal fields); -1 when none is.
  int32_t IndexOf(const Weapon* weapon) const;
  int32_t IndexOf(const std::shared_ptr<Weapon>& weapon) const { return IndexOf(weapon.get()); }

  // Each scans from position 0 and keeps the first strictly best entry, so a tie
  // goes to the lowest position. nullptr for an empty catalogue.
  std::shared_ptr<Weapon> BestDamageWeapon() const;    // greatest damage
  std::shared_ptr<Weapon> BestAmmoWeapon() const;      // greatest ammo
  std::shared_ptr<Weapon> BestMagazineWeapon() const;  // greatest magazineSize
  std::shared_ptr<Weapon> BestAccuracyWeapon() const;  // smallest inaccuracy

  // The packaged catalogue through engine::Assets. Throws engine::ResourceError
  // naming the file and the problem when it is missing, of another type, malformed,
  // has a member missing, of the wrong type or outside its limits, or lists no weapon.
  static std::shared_ptr<WeaponsInfo> LoadCatalogue();
};

// Registers the "WeaponsInfo" asset type with engine::Assets (idempotent).
void RegisterProgressAssets();
