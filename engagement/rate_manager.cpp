/*
 * Decides at scene start whether the rate-us canvas appears, and carries out its two buttons.
 * Start schedules the check, which compares the stored RateUsCounter with a static count that
 * outlives scenes; a match instantiates the canvas and drives it through RateUsHandler. The button
 * handlers come back here from that canvas and end by hiding it.
 */
#include "engagement/rate_manager.h"

#include "common/sound_controller.h"
#include "engagement/rate_us_handler.h"
#include "platform/engine/app.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "progress/prefs.h"
#include "services/app_store_config.h"

engine::Ref<RateManager> RateManager::instance;
int32_t RateManager::showRateUsAfter = 0;

void RateManager::OnCreate() {
  if (!instance) {
    instance = this;
  } else if (instance.get() != this) {
    engine::Destroy(&object());
  }
}

void RateManager::Start() {
  auto* prefs = Prefs::Instance();
  if (!prefs || !rateUsCanvasPrefab) {
    engine::LogError("RateManager: no progress store or no rate-us popup template; the popup is off");
    return;
  }
  if (!prefs->IsFirstGame()) {  // "IsFirstGame" is not 1
    engine::Invoke(
        *this, [this] { ShowRateUsIfNeeded(); }, 1.5f);
    return;
  }
  // The very first launch: no popup in this run.
  prefs->IsFirstGame(false);
  // IsFirstGame is already false for the next scene start of this run, so the raised count is what
  // holds the popup back: a stored counter of 0 no longer equals 1.
  ++showRateUsAfter;
}

void RateManager::ShowRateUsIfNeeded() {
  auto* prefs = Prefs::Instance();
  if (!prefs || prefs->RateUsCounter() != showRateUsAfter) return;
  if (prefs->IsRateDone()) return;
  engine::Instantiate(rateUsCanvasPrefab);
  // The handler registers itself when its canvas is created, so the canvas has to be instantiated
  // before this lookup.
  if (auto* handler = RateUsHandler::Instance()) {
    handler->Initialize();
    handler->Show();
  }
  ++showRateUsAfter;
}

void RateManager::OpenRatingPage() {
  // The target store's rating page: a build for another store never sends the player
  // to Google Play.
  if (AppStoreConfig::instance) engine::Application::OpenURL(AppStoreConfig::instance->GetRateAppUrl());
}

void RateManager::RatePopupYesBtn_OnClick() {
  if (SoundController::Sound) SoundController::Sound->Click();
  OpenRatingPage();
  // Stored on the press itself, whether or not the player goes on to rate; later checks then
  // return early.
  if (auto* prefs = Prefs::Instance()) prefs->IsRateDone(true);
  if (auto* handler = RateUsHandler::Instance()) handler->Hide();
}

void RateManager::RatePopupLaterBtn_OnClick() {
  if (SoundController::Sound) SoundController::Sound->Click();
  if (auto* handler = RateUsHandler::Instance()) handler->Hide();
}
