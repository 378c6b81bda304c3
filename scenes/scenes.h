#pragma once
// The authored scenes and their build indices:
//   0  start-up ("Startup")     long-lived objects, remote configuration, then the menu
//   1  "mainMenuScene"          main menu, level list, weapon shop, settings
//   2  "Level_SPAWN"            the mission arena every level is played in
#include <memory>

#include "platform/engine/object.h"

class WeaponsInfo;

namespace scenes {

inline constexpr const char* kStartup = "Startup";
inline constexpr const char* kMainMenu = "mainMenuScene";
inline constexpr const char* kLevel = "Level_SPAWN";

// Registers the three scenes with the runtime (and the asset types they load).
void RegisterAll(engine::Runtime& rt);

// The weapon catalogue, once every entry is known to name a weapon of the mission's kit.
// Throws engine::ResourceError naming the file and the entry when the catalogue is
// missing, malformed or names a weapon the mission does not have. The start-up scene
// calls it first, so a bad catalogue stops the game at launch, whatever is wrong with it.
std::shared_ptr<WeaponsInfo> CheckWeaponCatalogue();

// One builder per scene file.
void BuildStartupScene();
void BuildMainMenuScene();
void BuildLevelScene();

}  // namespace scenes
