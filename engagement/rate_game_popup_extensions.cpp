/*
 * Loads the rate popup's settings from the deployment document and hooks the game into the popup
 * singleton through two callbacks. Both are set by assignment, so installing again replaces them
 * instead of adding a second listener.
 */
#include "engagement/rate_game_popup_extensions.h"

#include <nlohmann/json.hpp>

#include "ads/monetization_manager.h"
#include "platform/engine/config.h"
#include "platform/engine/log.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"

void InstallRateGamePopupExtensions() {
  auto& popup = rate::RateGamePopup::Instance();
  const auto& doc = *engine::DeploymentConfig::Current().document;
  // A document without this section leaves the settings as they are and logs nothing.
  if (auto it = doc.find("ratePopup");
      it != doc.end() && !rate::RateGamePopup::ParseSettings(*it, popup.settings))
    engine::LogError("ratePopup settings are malformed; the rate popup keeps its defaults");
  popup.beforeShowIfDue = [] {
    // Looked up when the popup is due, since the manager may not exist at install time.
    if (MonetizationManager::instance) MonetizationManager::instance->DestroyInGameBanner();
  };
  // The answer does not say which popup it came from, so the shown type is read back from the
  // singleton.
  popup.onAnswered = [](rate::Answer answer) {
    // The star popup logs no events, whichever of its buttons closes it.
    if (rate::RateGamePopup::Instance().shownType != rate::PopupType::YesNo) return;
    switch (answer) {
      case rate::Answer::Yes:
        remote::Analytics::LogEvent("CALL_RateNow_Pressed");
        break;
      case rate::Answer::No:
        remote::Analytics::LogEvent("CALL_RateNOTNow_Pressed");
        break;
      case rate::Answer::Close:
        remote::Analytics::LogEvent("CALL_RateClose_Pressed");
        break;
      case rate::Answer::Later:
      case rate::Answer::Send:
        break;
    }
  };
}
