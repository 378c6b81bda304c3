#include "platform/rate/rate_popup.h"

#include "platform/engine/app.h"
#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "platform/engine/store.h"

namespace rate {

RateGamePopup& RateGamePopup::Instance() {
  static RateGamePopup popup;
  return popup;
}

bool RateGamePopup::ShowIfDue() {
  auto& store = engine::CurrentStore();
  if (launch_ == 0) {
    // The first call of a run counts the launch. A write that fails leaves the stored
    // count behind, but this run still goes by its own number.
    launch_ = engine::SatAdd(store.GetInt(kLaunchesKey, 0), 1);
    store.SetInt(kLaunchesKey, launch_);
  }
  if (shownLaunch_ == launch_) return false;  // at most once per launch, even if the store refused
  if (store.GetInt(kNeverShowKey, 0) == 1) return false;
  int32_t last = store.GetInt(kLastShownLaunchKey, 0);
  bool due = last <= 0 ? launch_ >= settings.firstShowLaunch
                       : engine::SatSub(launch_, last) >= settings.launchesBetweenShows;
  if (!due) return false;
  shownLaunch_ = launch_;
  store.SetInt(kLastShownLaunchKey, launch_);
  if (beforeShowIfDue) beforeShowIfDue();
  Show("[RateGamePopup] popup shown");
  return true;
}

void RateGamePopup::ForceShow() {
  ++timesForced;
  Show("[RateGamePopup] popup shown (forced)");
}

void RateGamePopup::Show(const char* logLine) {
  ++timesShown;
  visible = true;
  engine::Log::Write(logLine);
  shown.Raise();
}

void RateGamePopup::OpenStorePage() {
  std::string url = storePageUrl ? storePageUrl() : std::string();
  if (url.empty()) {
    engine::Log::Write("[RateGamePopup] no store page to open");
    return;
  }
  engine::Application::OpenURL(url);
  engine::Log::Write(url);
}

void RateGamePopup::Reset() {
  visible = false;
  timesShown = 0;
  timesForced = 0;
  shown.Clear();
  launch_ = 0;
  shownLaunch_ = 0;
}

}  // namespace rate
