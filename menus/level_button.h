#pragma once
// One button of the level list: the level number it stands for and the choice.
#include <cstdint>

#include "platform/engine/event.h"
#include "platform/engine/object.h"

class LevelButton : public engine::Component {
 public:
  int32_t num = 0;  // the level number, read from the button's label

  // Follows the list's relabelling while the button is enabled.
  void OnEnable() override;
  void OnDisable() override;

  // num = the button's child label parsed as a decimal number (when it has one).
  void UpgradeChildTxt();
  // Stores the level under "currentLevel" and marks it for the scrolling list.
  void LevelSelected();

 private:
  engine::Event<>::Token subscription_ = 0;
};
