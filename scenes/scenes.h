#pragma once
// The authored scenes and their build indices:
//   0  start-up ("Startup")     long-lived objects, remote configuration, then the menu
//   1  "mainMenuScene"          main menu, level list, weapon shop, settings
//   2  "Level_SPAWN"            the mission arena every level is played in
#include "platform/engine/runtime.h"

namespace scenes {

inline constexpr const char* kStartup = "Startup";
inline constexpr const char* kMainMenu = "mainMenuScene";
inline constexpr const char* kLevel = "Level_SPAWN";

// Registers the three scenes with the runtime (and the asset types they load).
void RegisterAll(engine::Runtime& rt);

// One builder per scene file.
void BuildStartupScene();
void BuildMainMenuScene();
void BuildLevelScene();

}  // namespace scenes
