#include "scenes/scenes.h"

namespace scenes {

void BuildMainMenuScene() {}

}  // namespace scenes
