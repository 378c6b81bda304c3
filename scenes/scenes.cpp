/*
 * Registers the progress asset types, then gives the runtime each scene's name, build index and
 * builder function.
 */
#include "scenes/scenes.h"

#include "platform/engine/runtime.h"
#include "progress/weapons_info.h"

namespace scenes {

void RegisterAll(engine::Runtime& rt) {
  // Asset types the scenes load.
  RegisterProgressAssets();
  rt.RegisterScene({kStartup, 0, BuildStartupScene});
  rt.RegisterScene({kMainMenu, 1, BuildMainMenuScene});
  rt.RegisterScene({kLevel, 2, BuildLevelScene});
}

}  // namespace scenes
