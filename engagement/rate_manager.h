#pragma once
// The game's own rate-us popup: RateManager decides when its scene starts whether to
// show it; the popup is an instantiated canvas carrying a RateUsHandler.
//
// It shows at most once per process run, 1.5 s (game time) after the first start of a
// RateManager in that run, never in the run of the very first launch, and never again
// once the player chose to rate ("IsRateDone"). The per-run count lives only in the process.
#include <cstdint>

#include "platform/engine/object.h"
#include "platform/engine/template.h"

class RateManager : public engine::Component {
 public:
  static RateManager* Instance() { return instance.get(); }

  // The rate-us canvas template; its root (or a child) carries a RateUsHandler. Scene data.
  engine::Template rateUsCanvasPrefab;

  void OnCreate() override;
  void Start() override;

  void ShowRateUsIfNeeded();
  // Opens this build's rating page (the target store's, as the rate-game popup does).
  void OpenRatingPage();
  void RatePopupYesBtn_OnClick();
  void RatePopupLaterBtn_OnClick();

  // The value "RateUsCounter" must equal for the popup to show; 0 at process start.
  static int32_t showRateUsAfter;

 private:
  static engine::Ref<RateManager> instance;
};
