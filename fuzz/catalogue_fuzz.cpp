// The weapon catalogue resource (assets/Data/Weapons/WeaponsInfo.json).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/engine/assets.h"
#include "progress/weapons_info.h"

// Parses arbitrary bytes as the weapon catalogue and, when one results, runs its best-weapon
// lookups and the damage conversion. A ResourceError counts as a normal refusal; another exception
// escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser registers the asset types once per process, before the first parse.
  static const bool registered = (RegisterProgressAssets(), true);
  (void)registered;
  try {
    auto asset = engine::Assets::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                       "WeaponsInfo.json");
    if (auto info = std::dynamic_pointer_cast<WeaponsInfo>(asset)) {
      (void)info->BestDamageWeapon();
      (void)info->BestAccuracyWeapon();
      for (auto& w : info->weapons) (void)static_cast<int32_t>(w->damage);  // as the level loads it
    }
  } catch (const engine::ResourceError&) {
  }
  return 0;
}
