/*
 * Turns the JSON catalogue into a WeaponsInfo and answers lookups over it. RegisterProgressAssets
 * hands LoadWeaponsInfo to engine::Assets under the type name, and LoadCatalogue registers before
 * it loads, so its callers need no set-up of their own. The loader reads the members through
 * TextMember, IntMember and FloatMember, which end in Bad on a problem, so a catalogue comes back
 * whole or not at all. The four best-weapon queries share one scan and differ only in the
 * comparison they pass.
 */
#include "progress/weapons_info.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/engine/file_bytes.h"

using nlohmann::json;

namespace {

// The first entry is taken without calling `better`, so the comparison has no null side to deal
// with. Ammo of 60, 90, 90 moves `best` to position 1 and leaves it there.
template <class Better>
std::shared_ptr<Weapon> Best(const std::vector<std::shared_ptr<Weapon>>& list, Better better) {
  std::shared_ptr<Weapon> best;
  for (const auto& w : list) {
    if (!best || better(*w, *best)) best = w;
  }
  return best;
}

// Does not return, so callers can use the iterator or value after a check without an else branch.
// The place comes first in the text, as in "weapons[2].price: missing or not an integer".
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

std::string TextMember(const json& e, const std::string& where, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_string()) Bad(where + "." + key, "missing or not a text");
  return it->get<std::string>();
}

int32_t IntMember(const json& e, const std::string& where, const char* key, int32_t min, int32_t max) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_number_integer()) Bad(where + "." + key, "missing or not an integer");
  // The JSON library keeps parsed non-negative integers as unsigned, so each kind is compared in
  // its own 64-bit type. 3000000000 is refused here; the cast below would turn it into a negative
  // number.
  bool fits = it->is_number_unsigned()
                  ? it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                  : it->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                        it->get<int64_t>() <= std::numeric_limits<int32_t>::max();
  if (!fits) Bad(where + "." + key, "outside the 32-bit integer range");
  auto v = static_cast<int32_t>(it->get<int64_t>());
  if (v < min || v > max)
    Bad(where + "." + key,
        std::to_string(v) + " is outside " + std::to_string(min) + ".." + std::to_string(max));
  return v;
}

// The bounds are checked on the double, before it is narrowed to a float.
float FloatMember(const json& e, const std::string& where, const char* key, double min, double max,
                  bool minIncluded) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_number()) Bad(where + "." + key, "missing or not a number");
  double d = it->get<double>();
  bool aboveMin = minIncluded ? d >= min : d > min;
  // Written as a negated pass test so that a NaN, for which both comparisons are false, is refused
  // as well.
  if (!(aboveMin && d <= max)) {
    Bad(where + "." + key, std::string("must be ") + (minIncluded ? "from " : "above ") +
                               engine::NumberText(min) + " to " + engine::NumberText(max));
  }
  return static_cast<float>(d);
}

// Entries are appended as they are read, so list order becomes weapon number. The first broken
// rule ends the load by exception, and the partly filled `info` goes with it.
std::shared_ptr<engine::Asset> LoadWeaponsInfo(const json& doc, const std::string& /*file*/) {
  auto list = doc.find("weapons");
  if (list == doc.end() || !list->is_array()) Bad("weapons", "missing or not a list");
  if (list->empty()) Bad("weapons", "the list is empty; position 0 must hold the starting weapon");
  if (list->size() > WeaponsInfo::kMaxWeapons)
    Bad("weapons", "lists " + std::to_string(list->size()) + " weapons; at most " +
                       std::to_string(WeaponsInfo::kMaxWeapons) + " are allowed");
  auto info = std::make_shared<WeaponsInfo>();
  std::map<std::string, size_t> firstAt;  // asset name -> position
  for (size_t i = 0; i < list->size(); ++i) {
    const json& e = (*list)[i];
    std::string where = "weapons[" + std::to_string(i) + "]";
    if (!e.is_object()) Bad(where, "not an object");
    auto w = std::make_shared<Weapon>();
    w->assetName = TextMember(e, where, "assetName");
    if (w->assetName.empty()) Bad(where + ".assetName", "empty");
    // Each entry configures the kit weapon of its name: two entries would fight over one.
    if (auto [at, fresh] = firstAt.emplace(w->assetName, i); !fresh)
      Bad(where + ".assetName",
          "\"" + w->assetName + "\" is already used by weapons[" + std::to_string(at->second) + "]");
    w->weaponName = TextMember(e, where, "weaponName");
    w->weaponImage = TextMember(e, where, "weaponImage");
    // Left out, the member keeps its empty default; present, it must still be a text, so a JSON
    // null is refused.
    if (e.contains("weaponModel")) w->weaponModel = TextMember(e, where, "weaponModel");
    // A negative price would pay the player for buying.
    w->price = IntMember(e, where, "price", 0, std::numeric_limits<int32_t>::max());
    w->damage = FloatMember(e, where, "damage", 0.0, WeaponsInfo::kMaxDamage, false);
    w->ammo = IntMember(e, where, "ammo", 1, WeaponsInfo::kMaxAmmo);
    w->magazineSize = IntMember(e, where, "magazineSize", 1, WeaponsInfo::kMaxMagazineSize);
    w->inaccuracy = FloatMember(e, where, "inaccuracy", 0.0, WeaponsInfo::kMaxInaccuracy, true);
    info->weapons.push_back(std::move(w));
  }
  return info;
}

}  // namespace

int32_t WeaponsInfo::IndexOf(const Weapon* weapon) const {
  // The pointer itself is tested too, so a null argument gives -1 even if the list held a null
  // entry.
  for (size_t i = 0; i < weapons.size(); ++i)
    if (weapons[i].get() == weapon && weapon) return static_cast<int32_t>(i);
  return -1;
}

std::shared_ptr<Weapon> WeaponsInfo::BestDamageWeapon() const {
  return Best(weapons, [](const Weapon& a, const Weapon& b) { return a.damage > b.damage; });
}
std::shared_ptr<Weapon> WeaponsInfo::BestAmmoWeapon() const {
  return Best(weapons, [](const Weapon& a, const Weapon& b) { return a.ammo > b.ammo; });
}
std::shared_ptr<Weapon> WeaponsInfo::BestMagazineWeapon() const {
  return Best(weapons, [](const Weapon& a, const Weapon& b) { return a.magazineSize > b.magazineSize; });
}
std::shared_ptr<Weapon> WeaponsInfo::BestAccuracyWeapon() const {
  return Best(weapons, [](const Weapon& a, const Weapon& b) { return a.inaccuracy < b.inaccuracy; });
}

std::shared_ptr<WeaponsInfo> WeaponsInfo::LoadCatalogue() {
  RegisterProgressAssets();
  auto info = engine::Assets::Load<WeaponsInfo>(kResourcePath);
  if (info) return info;
  std::string file = engine::Assets::PathOf(std::string(kResourcePath) + ".json");
  // The file is looked at only to word the error. The error_code form keeps a failed lookup from
  // throwing an exception of its own; it then counts as missing.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    throw engine::ResourceError(file + ": the weapon catalogue is missing");
  throw engine::ResourceError(file + ": not a WeaponsInfo asset (its \"$type\" names another type)");
}

void RegisterProgressAssets() {
  engine::Assets::RegisterType("WeaponsInfo", LoadWeaponsInfo);
}
