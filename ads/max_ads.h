#pragma once
// The AppLovin MAX adapter: its initialisation, its one interstitial unit and the
// retry of a failed load (2, 4, ... 64 s of game time, reset by a fill).
#include <cstdint>

#include "ads/ad_host.h"
#include "platform/engine/object.h"

namespace ads {

class MaxAdapter {
 public:
  MaxAdapter(const AdSettings& settings, AdHost& host, engine::Component& owner)
      : s_(settings), host_(host), owner_(owner) {}

  // Sets the SDK key (never logged) and the user, and starts the SDK; once it reports
  // back, the interstitial's events are subscribed and its first load starts.
  void InitializeApplovin(HandOver post);
  void InitializeInterstitialAds(HandOver post);
  void LoadInterstitial();
  void OnInterstitialLoadedEvent();
  void OnInterstitialLoadFailedEvent();
  void OnInterstitialHiddenEvent();
  void OnInterstitialAdFailedToDisplayEvent();
  // Shows the interstitial when the SDK is up and has one ready.
  bool Show();

  bool initialized() const { return initialized_; }
  int32_t retryAttempt() const { return retryAttempt_; }

 private:
  const AdSettings& s_;
  AdHost& host_;
  engine::Component& owner_;
  bool initialized_ = false;
  int32_t retryAttempt_ = 0;
};

}  // namespace ads
