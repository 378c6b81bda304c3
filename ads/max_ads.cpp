/*
 * Keeps one AppLovin MAX interstitial loaded and shows it on request. Initialisation leads to
 * event subscription and a first load; after that the events drive the cycle, with a hidden or
 * undisplayed ad loading the next and a failed load scheduling a retry. Event work goes through
 * the manager's hand-over to the main thread.
 */
#include "ads/max_ads.h"

#include <algorithm>
#include <cmath>

#include "platform/ads/networks.h"
#include "platform/engine/arith.h"
#include "platform/engine/config.h"
#include "platform/engine/sequence.h"

namespace ads {

namespace {
Networks& Net() {
  return Networks::Current();
}
}  // namespace

void MaxAdapter::InitializeApplovin(HandOver post) {
  auto& max = *Net().max;
  max.OnSdkInitializedEvent = [this, post](const max::SdkConfiguration&) {
    post([this, post] {
      // Show returns false until this is set, so no ad is asked for before the SDK has reported
      // back.
      initialized_ = true;
      InitializeInterstitialAds(post);
    });
  };
  max.SetSdkKey(engine::DeploymentConfig::Current().ads.appLovin.sdkKey);
  max.SetUserId(s_.userIdAL);
  max.InitializeSdk();
}

void MaxAdapter::InitializeInterstitialAds(HandOver post) {
  auto& ev = Net().max->Interstitial;
  // Wraps a member function so that an event from any thread runs it on the main thread, and only
  // while the manager exists.
  auto on = [this, post](void (MaxAdapter::*f)()) { post([this, f] { (this->*f)(); }); };
  ev.OnAdLoadedEvent = [on](const std::string&, const max::AdInfo&) {
    on(&MaxAdapter::OnInterstitialLoadedEvent);
  };
  ev.OnAdLoadFailedEvent = [on](const std::string&, const max::ErrorInfo&) {
    on(&MaxAdapter::OnInterstitialLoadFailedEvent);
  };
  ev.OnAdDisplayedEvent = [](const std::string&, const max::AdInfo&) {};
  ev.OnAdClickedEvent = [](const std::string&, const max::AdInfo&) {};
  ev.OnAdHiddenEvent = [on](const std::string&, const max::AdInfo&) {
    on(&MaxAdapter::OnInterstitialHiddenEvent);
  };
  ev.OnAdDisplayFailedEvent = [on](const std::string&, const max::ErrorInfo&, const max::AdInfo&) {
    on(&MaxAdapter::OnInterstitialAdFailedToDisplayEvent);
  };
  // The load comes after the handlers are in place, so its result cannot arrive unheard.
  LoadInterstitial();
}

void MaxAdapter::LoadInterstitial() {
  Net().max->LoadInterstitial(s_.adUnitIdALInter);
}

void MaxAdapter::OnInterstitialLoadedEvent() {
  retryAttempt_ = 0;
}

void MaxAdapter::OnInterstitialLoadFailedEvent() {
  // The count rises before the power is taken: the first failure gives 2 to the power 1, so 2 s,
  // and the seventh is capped at 6 and still waits 64 s.
  retryAttempt_ = engine::SatAdd(retryAttempt_, 1);
  double delay = std::pow(2.0, std::min(6, retryAttempt_));
  // Game time: a paused game holds the retry back.
  engine::Invoke(
      owner_, [this] { LoadInterstitial(); }, static_cast<float>(delay));
}

void MaxAdapter::OnInterstitialHiddenEvent() {
  host_.FullScreenEnded();
  host_.AdEnded();
  LoadInterstitial();
}

void MaxAdapter::OnInterstitialAdFailedToDisplayEvent() {
  // AdEnded is not called here, so an ad that failed to display does not restart the pacing gap.
  host_.FullScreenEnded();
  LoadInterstitial();
}

bool MaxAdapter::Show() {
  if (!initialized_ || !Net().max->IsInterstitialReady(s_.adUnitIdALInter)) return false;
  host_.BeginShow();
  Net().max->ShowInterstitial(s_.adUnitIdALInter);
  return true;
}

}  // namespace ads
