#pragma once
// One weapon of the catalogue: an authored data asset. Its asset name (engine::Asset::
// assetName) equals the name of the shooter-kit weapon object it configures in a level.
#include <cstdint>
#include <string>

#include "platform/engine/assets.h"

class Weapon : public engine::Asset {
 public:
  std::string weaponName = "New Weapon";  // display name in the shop; suffix of the purchase event
  std::string weaponImage;                // picture the shop shows: a sprite asset name, "" for none
  std::string weaponModel;                // model template name, "" for none (nothing reads it)
  int32_t price = 0;                      // cash
  float damage = 0.0f;                    // per shot; the kit's integer damage takes it truncated
  int32_t ammo = 0;                       // spare rounds at level start
  int32_t magazineSize = 0;               // rounds per magazine (loaded at start, per reload)
  float inaccuracy = 0.0f;                // the kit weapon's shot spread; lower is more accurate
};
