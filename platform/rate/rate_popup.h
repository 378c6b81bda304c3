#pragma once
// The rate-game popup plugin: shows its popup when its own display conditions are
// met, or at once when forced, and opens the game's store page. The game extends its
// show-if-due action and its open-store action through the two hooks below.
//
// Display conditions (ShowIfDue). The plugin counts app launches itself: the first
// ShowIfDue of a run counts that run as one launch. The popup is due
//   - never once the player chose to rate ("RateGamePopup.NeverShow" = 1);
//   - otherwise, before its first showing, from launch `firstShowLaunch` on (default 3);
//   - after a showing, again `launchesBetweenShows` launches later (default 3).
// So with the defaults it appears on the 3rd, 6th, 9th, ... launch, at the first
// ShowIfDue of that launch, and at most once per launch. Its counters live in the
// settings store under its own keys, "RateGamePopup.*". A forced show does not move
// them.
//
// For now the popup is recorded (visible, counters, the shown event); its window and
// buttons are added with the engagement work.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine/event.h"

namespace rate {

class RateGamePopup {
 public:
  static RateGamePopup& Instance();

  // Stored keys of the plugin.
  static constexpr const char* kLaunchesKey = "RateGamePopup.Launches";                // launches counted
  static constexpr const char* kLastShownLaunchKey = "RateGamePopup.LastShownLaunch";  // 0: never shown
  static constexpr const char* kNeverShowKey = "RateGamePopup.NeverShow";              // 1: never again

  struct Settings {
    int32_t firstShowLaunch = 3;       // first showing on this launch or a later one
    int32_t launchesBetweenShows = 3;  // launches from one showing to the next
  };
  Settings settings;

  // Shows the popup now when its display conditions are met, with no close handler;
  // otherwise nothing is shown. Returns whether it was shown.
  bool ShowIfDue();
  // Shows the popup now, bypassing the display conditions, with no close handler.
  void ForceShow();
  // Opens the game's store page (the link `storePageUrl` gives) and writes the link to
  // the log. With no link, nothing is opened and the log says so.
  void OpenStorePage();

  // The game's extensions. Kept by Reset: they are wiring, not recorded state.
  std::function<std::string()> storePageUrl;  // the store page OpenStorePage opens
  std::function<void()> beforeShowIfDue;      // runs when ShowIfDue is about to show

  bool visible = false;
  int32_t timesShown = 0;   // this run
  int32_t timesForced = 0;  // this run
  engine::Event<> shown;    // raised on every show

  // Clears the recorded state and starts a new run (the next ShowIfDue counts a launch).
  void Reset();

 private:
  void Show(const char* logLine);
  int32_t launch_ = 0;       // this run's launch number; 0 until counted
  int32_t shownLaunch_ = 0;  // the launch ShowIfDue last showed the popup in
};

}  // namespace rate
