#pragma once
// The horizontally scrolling variant of the level list: scrolls to an entry and
// marks it with an arrow.
#include <cstdint>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/template.h"
#include "platform/engine/ui/ui.h"

class LevelSelection : public engine::Component {
 public:
  // The entry to scroll to and mark (set by the level buttons).
  static int32_t selectedLvlIdx;

  engine::Ref<engine::ui::ScrollRect> levelsScrollRect;
  // The entries' border images, in list order.
  std::vector<engine::Ref<engine::ui::Image>> levelBorderImgs;
  engine::Template selectedLvlArrowPrefab;

  // Entry index that scrolls to the end of the list; goes with the number of entries.
  static constexpr float kLastEntry = 18.0f;

  void Start() override;
  // Horizontal scroll position = selectedLvlIdx / 18, limited to [0, 1].
  void ScrollToCurrentLevel();
  // Marks entry selectedLvlIdx with an arrow 100 units below it; an index with no
  // entry in the list marks nothing.
  void SetCurrentLvlArrow();
  void ScrollTo(engine::ui::ScrollRect& scrollRect, float value);
};
