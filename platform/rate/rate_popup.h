#pragma once
// The rate-game popup plugin: shows its popup when its own display conditions are
// met, or at once when forced, and opens the game's store page. The game extends its
// show-if-due action, its open-store action and its answers through the hooks below.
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
// The popup (drawn when a Runtime is running; root object "RateGamePopup", kept across
// scene loads until answered):
//   YesNo: Window/YesButton (rate now: never again, opens the store page),
//          Window/NoButton, Window/LaterButton, Window/CloseButton.
//   Stars: Window/Star1 ... Window/Star5, Window/SendButton (never again; opens the store
//          page when at least `minStarsForStore` stars were given), Window/CloseButton.
// Closing plays the closing animation, removes the popup, then calls the closed
// notification given to ShowIfDue or ForceShow.
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/event.h"
#include "platform/engine/object.h"

namespace rate {

enum class PopupType { YesNo, Stars };
enum class Answer { Yes, No, Close, Later, Send };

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
    PopupType type = PopupType::YesNo;
    int32_t minStarsForStore = 4;  // star popup: stars (1-5) from which the store page opens
    std::string title = "Enjoying Tarvion?";
    std::string message = "If you like the game, please take a moment to rate it. Thanks for your support!";
  };
  Settings settings;
  // Reads the deployment's "ratePopup" section ({"type": "yesno"|"stars", "minStars",
  // "firstShowLaunch", "launchesBetweenShows", "title", "message"}); absent members keep
  // their defaults. Returns false (settings unchanged) for a section of the wrong shape.
  static bool ParseSettings(const nlohmann::json& section, Settings& out);

  // Shows the popup now when its display conditions are met; otherwise nothing is
  // shown. `closed` runs once the shown popup has gone. Returns whether it was shown.
  bool ShowIfDue(std::function<void()> closed = {});
  // Shows the popup now, bypassing the display conditions.
  void ForceShow(std::function<void()> closed = {});
  // Opens the game's store page (the link `storePageUrl` gives) and writes the link to
  // the log. With no link, nothing is opened and the log says so.
  void OpenStorePage();

  // The effect of one of the popup's buttons (what pressing it does). `stars` is read by Send.
  void Choose(Answer answer, int stars = 0);

  // The game's extensions. Kept by Reset: they are wiring, not recorded state.
  std::function<std::string()> storePageUrl;  // the store page OpenStorePage opens
  std::function<void()> beforeShowIfDue;      // runs when ShowIfDue is about to show
  // Runs after each button's own effect, with the layout it was pressed on (shownType).
  std::function<void(Answer answer)> onAnswered;

  bool visible = false;
  int32_t timesShown = 0;                  // this run
  int32_t timesForced = 0;                 // this run
  int32_t starsChosen = 0;                 // star popup: the stars currently lit
  PopupType shownType = PopupType::YesNo;  // the layout on screen (or last shown)
  engine::Event<> shown;                   // raised on every show
  engine::ObjectRef view;                  // the drawn popup while it is on screen

  // Clears the recorded state and starts a new run (the next ShowIfDue counts a launch).
  void Reset();

 private:
  void Show(const char* logLine, std::function<void()> closed);
  void Close();
  void BuildView();
  void Finish();             // the closing animation has ended
  int32_t launch_ = 0;       // this run's launch number; 0 until counted
  int32_t shownLaunch_ = 0;  // the launch ShowIfDue last showed the popup in
  std::function<void()> closed_;
  bool closing_ = false;
};

}  // namespace rate
