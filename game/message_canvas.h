#pragma once
// The one-time mission briefing of a scene: shown the first time the player enters
// the scene (for the life of the installation), with the game frozen behind it
// until OK; its second button leads straight to the weapon shop.
//
// Stored key: "shownMsg" followed by the active scene's build index ("shownMsg2"),
// 1 once the briefing has been shown.
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

class MessageCanvas : public engine::Component {
 public:
  engine::ObjectRef HUD;       // hidden while the briefing is up
  engine::ObjectRef msgPopup;  // the briefing popup
  engine::Ref<engine::ui::Text> msgHeading;
  engine::Ref<engine::ui::Text> msgDescription;
  std::string heading = "TARGET!";
  std::string description = "Find and Eliminate all the Enemies";

  void Start() override;

  void showPopMsg(const std::string& heading, const std::string& description);
  void pauseGame();
  void resumeGame();
  void OKButton();
  void WeaponsButton();

  static std::string ShownKey(int buildIndex) { return "shownMsg" + std::to_string(buildIndex); }
};

// The OK button of the reward message popup the ad manager creates after a reward.
// The shop reward's guard (isGivingReward) belongs to that one reward: it is cleared
// when the popup goes, by OK or any other way (a scene change destroys it).
class MsgCanvasPopup : public engine::Component {
 public:
  engine::ObjectRef MsgPopup;  // the popup to close
  void OkPressed();
  void OnDestroy() override;
};
