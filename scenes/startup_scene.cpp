#include "scenes/scenes.h"

namespace scenes {

void BuildStartupScene() {}

}  // namespace scenes
