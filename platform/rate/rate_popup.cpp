#include "platform/rate/rate_popup.h"

#include "platform/engine/log.h"

namespace rate {

RateGamePopup& RateGamePopup::Instance() {
  static RateGamePopup popup;
  return popup;
}

void RateGamePopup::ForceShow() {
  ++timesForced;
  ++timesShown;
  visible = true;
  engine::Log::Write("[RateGamePopup] popup shown (forced)");
  shown.Raise();
}

void RateGamePopup::Reset() {
  visible = false;
  timesShown = 0;
  timesForced = 0;
  shown.Clear();
}

}  // namespace rate
