#include "menus/level_button.h"

#include <charconv>
#include <string>

#include "menus/level_scene.h"
#include "menus/level_selection.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"

void LevelButton::OnEnable() {
  subscription_ = LevelScene::OnTxtsUpgraded.Subscribe([this] { UpgradeChildTxt(); });
}

void LevelButton::OnDisable() {
  if (subscription_) LevelScene::OnTxtsUpgraded.Unsubscribe(subscription_);
  subscription_ = 0;
}

void LevelButton::UpgradeChildTxt() {
  auto* label = object().GetComponentInChildren<engine::ui::Text>(true);
  if (!label) return;
  const std::string& t = label->text;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc() && end == t.data() + t.size()) num = value;
}

void LevelButton::LevelSelected() {
  // The list relabels its page when it is re-enabled, before the re-enabled buttons
  // have subscribed again, so `num` may still hold an older page's number here.
  // The label is what the player pressed: read it now.
  UpgradeChildTxt();
  engine::Settings::SetInt("currentLevel", num);
  LevelSelection::selectedLvlIdx = num;
}
