#pragma once
// Fills a promotion popup with the cached picture of the promoted game and its title
// ("newGamePromotedName"), each time the popup's object becomes active. With no cached
// picture (or one that cannot be read) the popup keeps the content it was built with.
//
// The picture keeps its shape: it is fitted inside the box the popup was built with
// (310 x 160 in the menu), centred, the rest of the box left to the panel. A remote
// title longer than kMaxTitleCharacters is cut at a word where it can be and ends in
// "...", so that it fits the title's line at the smallest size the text shrinks to.
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

class CrossPromoRmtPopup : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> uiNameText;
  engine::Ref<engine::ui::Image> promoImage;

  static constexpr size_t kMaxTitleCharacters = 18;

  void OnEnable() override;

  // The largest size of a w x h picture inside `box`, keeping its shape.
  static engine::Vec2 FitInside(engine::Vec2 box, float width, float height);
  // `title` as shown: unchanged when short enough, otherwise cut (in whole UTF-8
  // characters, at a space when one is near the end) and ended with "...".
  static std::string ShortTitle(const std::string& title);

 private:
  bool haveBox_ = false;
  engine::Vec2 box_{0.0f};  // the picture's box as built
};
