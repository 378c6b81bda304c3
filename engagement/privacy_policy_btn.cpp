/*
 * Plays the click, then opens the configured privacy-policy page; the address is read on each
 * press, and an empty one is logged and opens nothing.
 */
#include "engagement/privacy_policy_btn.h"

#include "common/sound_controller.h"
#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/log.h"

void PrivacyPolicyBtn::OpenPrivacyPolicyUrl() {
  if (SoundController::Sound) SoundController::Sound->Click();
  const std::string& url = engine::DeploymentConfig::Current().privacyPolicyUrl;
  if (url.empty()) {
    engine::Log::Write("PrivacyPolicyBtn: no privacy-policy address in the deployment settings");
    return;
  }
  engine::Application::OpenURL(url);
}
