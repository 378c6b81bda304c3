#include "scenes/scenes.h"

namespace scenes {

void BuildLevelScene() {}

}  // namespace scenes
