#pragma once
// Fills a promotion popup with the cached picture of the promoted game and its title
// ("newGamePromotedName"), each time the popup's object becomes active. With no cached
// picture (or one that cannot be read) the popup keeps the content it was built with.
#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

class CrossPromoRmtPopup : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> uiNameText;
  engine::Ref<engine::ui::Image> promoImage;

  void OnEnable() override;
};
