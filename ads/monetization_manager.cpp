#include "ads/monetization_manager.h"

#include "platform/engine/log.h"
#include "platform/engine/single_instance.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/remote_config.h"

engine::Ref<MonetizationManager> MonetizationManager::instance;

void MonetizationManager::Awake() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;  // a later copy, now gone
  // The rate-game popup hides the in-level banner before it shows itself when due.
  rate::RateGamePopup::Instance().beforeShowIfDue = [] {
    if (instance) instance->DestroyInGameBanner();
  };
}

void MonetizationManager::Start() {
  if (instance.get() != this) return;  // a later copy, destroyed at creation
  hasFirstInterAd = remote::RemoteConfig::DefaultInstance()->GetValue("hasFirstInterAd").BooleanValue();
}

void MonetizationManager::RequestInGameBanner() {
  if (inGameBannerView) return;
  // The banner lives under the manager, so it survives scene loads with it; hidden until shown.
  auto& banner = engine::CreateObject("InGameBanner", &gameObject());
  banner.SetActive(false);
  inGameBannerView = banner;
  engine::Log::Write("[MonetizationManager] in-game banner requested");
}

void MonetizationManager::ShowInGameBanner() {
  if (!inGameBannerView) {
    engine::Log::Write("[MonetizationManager] no in-game banner to show");
    return;
  }
  inGameBannerView->SetActive(true);
  ++bannerShows;
  engine::Log::Write("[MonetizationManager] in-game banner shown");
}

void MonetizationManager::DestroyInGameBanner() {
  if (!inGameBannerView) return;
  engine::Destroy(inGameBannerView);
  inGameBannerView = {};
  engine::Log::Write("[MonetizationManager] in-game banner destroyed");
}

void MonetizationManager::ShowInGamentersticialAd() {
  ++interstitialRequests;
  engine::Log::Write("[MonetizationManager] interstitial requested; no ad network is running yet");
}

void MonetizationManager::ShowIntersticialAd() {
  ++menuInterstitialRequests;
  engine::Log::Write("[MonetizationManager] menu interstitial requested; no ad network is running yet");
}
