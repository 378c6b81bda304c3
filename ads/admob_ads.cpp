/*
 * Runs AdMob from consent to the end of each ad. The consent answer gates initialisation, which
 * then starts delayed loads of the full-screen ads; each loaded ad is stored, gets its handlers,
 * is shown once and is replaced by a new request when it closes or fails to open. Network
 * callbacks hand their work to the main thread through post_, so slots, banners and the host are
 * touched there. Banners follow a separate path that asks for consent again at each load and show.
 */
#include "ads/admob_ads.h"

#include "common/wait_script.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"

namespace ads {

using engine::Log;

namespace {
Networks& Net() {
  return Networks::Current();
}
}  // namespace

// [SECTION] Consent and start-up

void AdMobAdapter::ConfigureAdmob() {
  ump::ConsentRequestParameters request;
  request.tagForUnderAgeOfConsent = false;
  // The callback holds a bare this, which is valid only inside the posted work, since post drops
  // that work once the manager is gone. Nothing outside the post call may touch a member.
  Net().consent->Update(request, [this, post = post_](std::optional<AdError> error) {
    post([this, error] { OnConsentInfoUpdated(error); });
  });
}

void AdMobAdapter::OnConsentInfoUpdated(std::optional<AdError> consentError) {
  if (consentError) {
    LogError(consentError->ToString());
    return;
  }
  Net().consent->LoadAndShowConsentFormIfRequired([this, post = post_](std::optional<AdError> formError) {
    post([this, post, formError] {
      if (formError) {
        LogError(formError->ToString());
        return;
      }
      // A form that finished without an error does not mean consent was given, so the consent
      // state is asked before AdMob starts.
      if (!Net().consent->CanRequestAds()) return;
      StartAdmob();
    });
  });
}

void AdMobAdapter::StartAdmob() {
  // Both the consent form and a later privacy change can lead here. The flag is set before
  // Initialize is called, so a second call cannot initialise twice while the first is still under
  // way.
  if (started_) return;
  started_ = true;
  Net().admob->Initialize([this, post = post_] {
    post([this] {
      WaitScript::WaitSecs(owner_, 0.3f, [this] {
        Request(Slot::Menu);
        Request(Slot::InGame);
      });
      WaitScript::WaitSecs(owner_, 0.7f, [this] { RequestRewardBasedVideo(); });
    });
  });
}

void AdMobAdapter::ConsentChanged() {
  if (MayRequest()) {
    StartAdmob();
    return;  // a banner on the screen loads when it is next shown
  }
  // Declined: no banner stays up, and none loads until consent allows ads again.
  for (Banner* b : {&inGame_, &loading_})
    if (b->view) b->view->Hide();
}

bool AdMobAdapter::MayRequest() const {
  return Net().consent->CanRequestAds();
}

// The lambda's shared pointer keeps the ad alive after its slot has been emptied, until Destroy
// has run.
void AdMobAdapter::RetireAd(std::shared_ptr<admob::FullScreenAd> ad) {
  if (ad) engine::MainThread::Post([ad] { ad->Destroy(); });
}

// [SECTION] Interstitials

// The two slots load and re-load the same way; only the unit differs.
void AdMobAdapter::Request(Slot slot) {
  // The slot is emptied before the new load begins, so ShowInterstitial returns false until the
  // load is adopted. A failed load leaves the slot empty.
  auto& held = slots_[static_cast<int>(slot)];
  if (held) RetireAd(std::move(held));
  held.reset();
  Log::Write("Loading the interstitial ad.");
  const std::string& unit = s_.IsTestAdver       ? s_._testIntersitialIdAd
                            : slot == Slot::Menu ? s_.adUnitIdInterstitial
                                                 : s_.adUnitIdInGameInterstitial;
  Net().admob->LoadInterstitial(
      unit, admob::AdRequest{},
      [this, slot, post = post_](std::shared_ptr<admob::InterstitialAd> ad, std::optional<AdError> error) {
        post([this, slot, ad, error] {
          if (!ad || error) {
            LogError("interstitial ad failed to load an ad with error : " + (error ? error->ToString() : ""));
            return;
          }
          Log::Write("Interstitial ad loaded.");
          Adopt(slot, ad);
        });
      });
}

// Storing the ad and setting its handlers happen in one piece of main-thread work, so no show can
// come between them and miss the end event.
void AdMobAdapter::Adopt(Slot slot, const std::shared_ptr<admob::InterstitialAd>& ad) {
  slots_[static_cast<int>(slot)] = ad;
  RegisterInterstitialEnd(ad, slot);
}

void AdMobAdapter::RegisterInterstitialEnd(const std::shared_ptr<admob::InterstitialAd>& ad, Slot slot) {
  // Closing and failing to open both free the screen, write the pacing stamp and load the next ad
  // for the same slot. Without FullScreenEnded the manager would refuse other ads until its guard
  // time ran out.
  ad->OnAdFullScreenContentClosed = [this, slot, post = post_] {
    post([this, slot] {
      host_.FullScreenEnded();
      host_.AdEnded();
      Request(slot);
      Log::Write("Interstitial ad full screen content closed.");
    });
  };
  ad->OnAdFullScreenContentFailed = [this, slot, post = post_](const AdError& e) {
    post([this, slot, e] {
      host_.FullScreenEnded();
      host_.AdEnded();
      Request(slot);
      LogError("Interstitial ad failed to open full screen content with error : " + e.ToString());
    });
  };
}

bool AdMobAdapter::ShowInterstitial() {
  auto& ad = slots_[static_cast<int>(Slot::Menu)];
  // An ad can be held and yet no longer be showable, so CanShowAd is asked as well. Returning
  // false lets the caller try another network, and BeginShow must not run in that case.
  if (!ad || !ad->CanShowAd()) return false;
  host_.BeginShow();
  ad->Show();
  return true;
}

// [SECTION] Rewarded

void AdMobAdapter::RequestRewardBasedVideo() {
  if (rewarded_) RetireAd(std::move(rewarded_));
  rewarded_.reset();
  Log::Write("Loading the rewarded ad.");
  const std::string& unit = s_.IsTestAdver ? s_._testRewardIdAd : s_.adUnitIdRewarded;
  Net().admob->LoadRewarded(
      unit, admob::AdRequest{},
      [this, post = post_](std::shared_ptr<admob::RewardedAd> ad, std::optional<AdError> error) {
        post([this, ad, error] {
          if (!ad || error) {
            LogError("Rewarded ad failed to load an ad with error : " + (error ? error->ToString() : ""));
            return;
          }
          Log::Write("Rewarded ad loaded with response : " + ad->GetResponseInfo());
          rewarded_ = ad;
          RegisterRewardEventHandlers(ad);
        });
      });
}

void AdMobAdapter::RegisterRewardEventHandlers(const std::shared_ptr<admob::RewardedAd>& ad) {
  auto post = post_;
  // The handlers that only log capture post alone; the closed and failed handlers also need this
  // to reach the host and request the next ad.
  ad->OnAdPaid = [post](const admob::AdValue& v) {
    post([v] { Log::Write("Rewarded ad paid " + std::to_string(v.value) + " " + v.currencyCode + "."); });
  };
  ad->OnAdImpressionRecorded = [post] { post([] { Log::Write("Rewarded ad recorded an impression."); }); };
  ad->OnAdClicked = [post] { post([] { Log::Write("Rewarded ad was clicked."); }); };
  ad->OnAdFullScreenContentOpened = [post] {
    post([] { Log::Write("Rewarded ad full screen content opened."); });
  };
  ad->OnAdFullScreenContentClosed = [this, post] {
    post([this] {
      host_.FullScreenEnded();
      host_.AdEnded();
      RequestRewardBasedVideo();
      Log::Write("Rewarded ad full screen content closed.");
    });
  };
  ad->OnAdFullScreenContentFailed = [this, post](const AdError& e) {
    post([this, e] {
      host_.FullScreenEnded();
      host_.AdEnded();
      RequestRewardBasedVideo();
      LogError("Rewarded ad failed to open full screen content with error : " + e.ToString());
    });
  };
}

bool AdMobAdapter::isRewardedLoaded() const {
  return rewarded_ && rewarded_->CanShowAd();
}

// The caller must have checked isRewardedLoaded first, because rewarded_ is dereferenced here
// without a test.
void AdMobAdapter::ShowRewarded(std::function<void()> earned) {
  host_.BeginShow();
  // One record per show: the reward pays once, even after the closed handler has
  // replaced the ad.
  auto paid = std::make_shared<bool>(false);
  rewarded_->Show([post = post_, paid, earned = std::move(earned)](const admob::Reward&) {
    post([paid, earned] {
      if (*paid) return;
      *paid = true;
      earned();
    });
  });
}

// [SECTION] Banners

void AdMobAdapter::RequestBanner(Banner& b, const std::string& unit, admob::AdSize size) {
  // A new request destroys the previous view first, so a banner never holds two. Without consent
  // the view is still created but stays unloaded, and ShowBanner loads it later.
  if (b.view) b.view->Destroy();
  b.view =
      Net().admob->CreateBanner(s_.IsTestAdver ? s_._testBannerIdAd : unit, size, admob::AdPosition::Top);
  b.loaded = false;
  if (MayRequest()) {
    b.view->LoadAd(admob::AdRequest{});
    b.loaded = true;
  }
}

void AdMobAdapter::ShowBanner(Banner& shown, Banner& hidden) {
  // The other banner is hidden before any early return, so it goes down even when the wanted one
  // has no view or may not be shown.
  if (hidden.view) hidden.view->Hide();
  if (!shown.view) return;
  // One loaded under a consent since withdrawn stays down.
  if (shown.loaded && !MayRequest()) return;
  // A banner made before the player consented is loaded once consent allows it.
  if (!shown.loaded && MayRequest()) {
    shown.view->LoadAd(admob::AdRequest{});
    shown.loaded = true;
  }
  shown.view->Show();
}

void AdMobAdapter::RequestInGameBanner() {
  RequestBanner(inGame_, s_.adUnitIdInGameBanner, inGameSize_);
}
void AdMobAdapter::RequestLoadingBanner() {
  RequestBanner(loading_, s_.adUnitIdLoadingBanner, loadingSize_);
}
void AdMobAdapter::ShowInGameBanner() {
  ShowBanner(inGame_, loading_);
}
void AdMobAdapter::ShowLoadingBanner() {
  ShowBanner(loading_, inGame_);
}
// Despite the name, the view is only hidden and stays loaded, so ShowInGameBanner can bring it
// back without a new request. A view is destroyed only when RequestBanner replaces it.
void AdMobAdapter::DestroyInGameBanner() {
  if (inGame_.view) inGame_.view->Hide();
}
void AdMobAdapter::DestroyLoadingBanner() {
  if (loading_.view) loading_.view->Hide();
}

}  // namespace ads
