#pragma once
// [SECTION] The kit's balance: every number that decides how hard a level plays,
// kept in one data file instead of in code. The mission scene builds its player,
// its weapons' handling and its two enemy templates from it.
//
// Packaged as assets/Data/Kit/Balance.json:
//   {"$type": "KitBalance",
//    "player":  {"hitPoints": 100},
//    "hunter":  {<EnemyDef fields>}, "soldier": {<EnemyDef fields>},
//    "sidearm": {<weapon fields>},                 kit slot 0, not a catalogue weapon
//    "handling": {"<asset name>": {<handling fields>}, ...},  per catalogue weapon
//    "defaultHandling": {<handling fields>}}      a catalogue weapon not listed there
// Every member is required, and each number must lie in the range given in
// balance.cpp (a typo'd or missing key, or a value out of range, fails the load).
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/assets.h"
#include "platform/kit/kit.h"

namespace kit {

// How a catalogue weapon handles; the catalogue gives magazine, reserve, damage,
// spread and price.
struct Handling {
  float fireRate = 0.15f;  // seconds between shots
  float reloadTime = 1.8f;
  int32_t projectiles = 1;
  bool automatic = true;
  float recoil = 1.0f;
  float range = 150.0f;
  float loudness = 1.0f;
  bool shellByShell = false;  // reloads one round per reloadTime
};

class Balance : public engine::Asset {
 public:
  static constexpr const char* kResourcePath = "Data/Kit/Balance";

  float playerHitPoints = 100.0f;
  EnemyDef hunter, soldier;
  WeaponDef sidearm;
  std::map<std::string, Handling> handling;
  Handling defaultHandling;

  const Handling& HandlingFor(const std::string& assetName) const;

  // Parses a balance document; throws engine::ResourceError naming `file`, the member
  // and the problem.
  static std::shared_ptr<Balance> FromJson(const nlohmann::json& doc, const std::string& file);
  // The packaged balance; throws engine::ResourceError when it is missing or bad.
  static std::shared_ptr<Balance> LoadPackaged();
};

// Registers the "KitBalance" asset type with engine::Assets (idempotent).
void RegisterBalanceAsset();

}  // namespace kit
