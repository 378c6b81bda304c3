#pragma once
// The AdMob adapter: Google's consent step before AdMob starts, the two interstitial
// slots (the menu's and the level's; only the menu's is ever shown), the rewarded ad,
// and the two banners (the in-game strip and the loading rectangle, never both shown).
// Test units replace the real ones when the settings' test switch is on.
#include <functional>
#include <memory>
#include <optional>

#include "ads/ad_host.h"
#include "platform/ads/networks.h"
#include "platform/engine/object.h"

namespace ads {

class AdMobAdapter {
 public:
  enum class Slot { Menu, InGame };

  AdMobAdapter(const AdSettings& settings, AdHost& host, engine::Component& owner, HandOver post)
      : s_(settings), host_(host), owner_(owner), post_(std::move(post)) {}

  // [SECTION] Consent and start-up: consent first; AdMob starts only when it allows ads,
  // then asks for both interstitials 0.3 s and the rewarded ad 0.7 s after.
  void ConfigureAdmob();
  void OnConsentInfoUpdated(std::optional<AdError> consentError);
  bool MayRequest() const;
  // The player gave a new answer in the privacy options: AdMob starts now if it may and
  // has not yet; after a decline the banners go.
  void ConsentChanged();

  // [SECTION] Interstitials
  void Request(Slot slot);
  // Takes `ad` as the slot's ad and subscribes its end events.
  void Adopt(Slot slot, const std::shared_ptr<admob::InterstitialAd>& ad);
  void RegisterInterstitialEnd(const std::shared_ptr<admob::InterstitialAd>& ad, Slot slot);
  // Shows the menu slot's ad when it can be shown.
  bool ShowInterstitial();
  const std::shared_ptr<admob::InterstitialAd>& interstitial(Slot slot) const {
    return slots_[static_cast<int>(slot)];
  }

  // [SECTION] Rewarded
  void RequestRewardBasedVideo();
  void RegisterRewardEventHandlers(const std::shared_ptr<admob::RewardedAd>& ad);
  bool isRewardedLoaded() const;
  // Shows the rewarded ad; `earned` runs on the main thread at most once for this show,
  // whether "reward earned" comes before or after "closed", or more than once.
  void ShowRewarded(std::function<void()> earned);
  const std::shared_ptr<admob::RewardedAd>& rewarded() const { return rewarded_; }

  // [SECTION] Banners
  void RequestInGameBanner();
  void ShowInGameBanner();
  void DestroyInGameBanner();
  void RequestLoadingBanner();
  void ShowLoadingBanner();
  void DestroyLoadingBanner();
  const std::shared_ptr<admob::BannerView>& inGameBannerView() const { return inGame_.view; }
  const std::shared_ptr<admob::BannerView>& loadingBannerView() const { return loading_.view; }

 private:
  struct Banner {
    std::shared_ptr<admob::BannerView> view;
    bool loaded = false;
  };
  void RequestBanner(Banner& b, const std::string& unit, admob::AdSize size);
  void ShowBanner(Banner& shown, Banner& hidden);
  // The old ad may be the one whose closed handler is running further up: it is destroyed
  // after that handler returns, at the dispatcher's next drain.
  void StartAdmob();
  bool started_ = false;
  static void RetireAd(std::shared_ptr<admob::FullScreenAd> ad);

  const AdSettings& s_;
  AdHost& host_;
  engine::Component& owner_;
  HandOver post_;
  std::shared_ptr<admob::InterstitialAd> slots_[2];
  std::shared_ptr<admob::RewardedAd> rewarded_;
  Banner inGame_, loading_;
  admob::AdSize inGameSize_ =
      admob::AdSize::GetLandscapeAnchoredAdaptiveBannerAdSizeWithWidth(admob::AdSize::FullWidth);
  admob::AdSize loadingSize_ = admob::AdSize::MediumRectangle();
};

}  // namespace ads
