#include "services/cross_promo_rmt_popup.h"

#include <algorithm>
#include <vector>

#include "platform/remote/remote_config.h"
#include "services/save_load_values.h"

engine::Vec2 CrossPromoRmtPopup::FitInside(engine::Vec2 box, float width, float height) {
  if (!(width > 0) || !(height > 0) || !(box.x > 0) || !(box.y > 0)) return box;
  float scale = std::min(box.x / width, box.y / height);
  return {width * scale, height * scale};
}

std::string CrossPromoRmtPopup::ShortTitle(const std::string& title) {
  // Where each character starts (UTF-8 continuation bytes are 10xxxxxx).
  std::vector<size_t> starts;
  for (size_t i = 0; i < title.size(); ++i)
    if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= kMaxTitleCharacters) return title;
  std::string cut = title.substr(0, starts[kMaxTitleCharacters - 1]);
  // End at a word when a space falls in the second half of what is kept.
  if (auto space = cut.rfind(' '); space != std::string::npos && space >= cut.size() / 2) cut.resize(space);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "...";
}

void CrossPromoRmtPopup::OnEnable() {
  if (!SaveLoadValues::IsTextureDownloaded()) return;
  auto sprite = SaveLoadValues::LoadSprite();
  if (!sprite) return;  // unreadable: erased, the built-in content stays
  if (promoImage) {
    promoImage->sprite = sprite->spriteName;
    promoImage->color = engine::Color(1, 1, 1, 1);
    if (auto* rect = promoImage->object().GetComponent<engine::ui::RectTransform>()) {
      // The box as built, once: later showings fit into the same box, not the last fit.
      if (!haveBox_) {
        box_ = rect->offsetMax - rect->offsetMin;
        haveBox_ = true;
      }
      engine::Vec2 centre = (rect->offsetMin + rect->offsetMax) * 0.5f;
      engine::Vec2 size = FitInside(box_, sprite->width, sprite->height);
      rect->offsetMin = centre - size * 0.5f;
      rect->offsetMax = centre + size * 0.5f;
    }
  }
  if (uiNameText)
    uiNameText->text =
        ShortTitle(remote::RemoteConfig::DefaultInstance()->GetValue("newGamePromotedName").StringValue());
}
