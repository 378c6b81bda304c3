#include "menus/level_selection.h"

#include <algorithm>

#include "platform/engine/runtime.h"
#include "platform/engine/store.h"

int32_t LevelSelection::selectedLvlIdx = 0;

void LevelSelection::Start() {
  // The stored progress is read, but the list always starts at its first entry.
  if (engine::Settings::HasKey("LastLevelComplete"))
    selectedLvlIdx = engine::Settings::GetInt("LastLevelComplete", 0);
  selectedLvlIdx = 0;
  engine::Time::SetTimeScale(1.0f);
  ScrollToCurrentLevel();
  SetCurrentLvlArrow();
}

void LevelSelection::ScrollToCurrentLevel() {
  if (!levelsScrollRect) return;
  float position = static_cast<float>(selectedLvlIdx) / kLastEntry;
  ScrollTo(*levelsScrollRect, std::clamp(position, 0.0f, 1.0f));
}

void LevelSelection::SetCurrentLvlArrow() {
  // Levels are unbounded while the entries are not: never index past the list.
  if (selectedLvlIdx < 0 || static_cast<size_t>(selectedLvlIdx) >= levelBorderImgs.size()) return;
  auto* border = levelBorderImgs[static_cast<size_t>(selectedLvlIdx)].get();
  if (!border || !selectedLvlArrowPrefab) return;
  engine::Object* holder = border->object().parent();
  auto& arrow =
      engine::Instantiate(selectedLvlArrowPrefab, engine::Vec3(0), engine::Quat(1, 0, 0, 0), holder);
  if (auto* rect = arrow.GetComponent<engine::ui::RectTransform>()) {
    rect->offsetMin.y -= 100.0f;
    rect->offsetMax.y -= 100.0f;
  }
}

void LevelSelection::ScrollTo(engine::ui::ScrollRect& scrollRect, float value) {
  scrollRect.horizontalNormalizedPosition = value;
}
