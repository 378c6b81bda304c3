/*
 * Puts the cached promotion picture, then its title, into the popup, returning before either
 * changes when no picture loads.
 */
#include "services/cross_promo_rmt_popup.h"

#include "platform/remote/remote_config.h"
#include "services/save_load_values.h"

void CrossPromoRmtPopup::OnEnable() {
  if (!SaveLoadValues::IsTextureDownloaded()) return;
  auto sprite = SaveLoadValues::LoadSprite();
  if (!sprite) return;  // unreadable: erased, the built-in content stays
  if (promoImage) {
    promoImage->sprite = sprite->spriteName;
    promoImage->color = engine::Color(1, 1, 1, 1);
  }
  // Looked up on every enable, so a title activated since the last showing appears.
  if (uiNameText)
    uiNameText->text = remote::RemoteConfig::DefaultInstance()->GetValue("newGamePromotedName").StringValue();
}
