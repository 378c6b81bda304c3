#pragma once
// The rate-game popup plugin: shows its popup when its own display conditions are
// met, or at once when forced. The game extends its show action, its open-store
// action and its buttons through the events below.
//
// For now it records the shows; the popup object and the display conditions are
// added with the engagement work.
#include <cstdint>

#include "platform/engine/event.h"

namespace rate {

class RateGamePopup {
 public:
  static RateGamePopup& Instance();

  // Shows the popup now, bypassing the display conditions, with no close handler.
  void ForceShow();

  bool visible = false;
  int32_t timesShown = 0;   // this run
  int32_t timesForced = 0;  // this run
  engine::Event<> shown;    // raised on every show

  // Clears the recorded state (tests and new runs).
  void Reset();
};

}  // namespace rate
