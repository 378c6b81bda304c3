#include "scenes/scenes.h"

namespace scenes {

void RegisterAll(engine::Runtime& rt) {
  rt.RegisterScene({kStartup, 0, BuildStartupScene});
  rt.RegisterScene({kMainMenu, 1, BuildMainMenuScene});
  rt.RegisterScene({kLevel, 2, BuildLevelScene});
}

}  // namespace scenes
