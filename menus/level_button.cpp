/*
 * Records a chosen level in the store and in LevelSelection's static index.
 */
#include "menus/level_button.h"

#include "menus/level_selection.h"
#include "platform/engine/store.h"

void LevelButton::LevelSelected() {
  if (num < 1) return;
  engine::Settings::SetInt("currentLevel", num);
  LevelSelection::selectedLvlIdx = num;
}
