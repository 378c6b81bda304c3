#pragma once
// One button of the level list: the level number it stands for and the choice.
#include <cstdint>

#include "platform/engine/object.h"

class LevelButton : public engine::Component {
 public:
  // The level this button stands for. The level list hands it over with every
  // relabelling (LevelScene::UpgradeTxtLevls), so it is never read back from the label;
  // 0 while the button stands for no level.
  int32_t num = 0;

  // Stores the level under "currentLevel" and marks it for the scrolling list; a button
  // that stands for no level (below 1) chooses nothing.
  void LevelSelected();
};
