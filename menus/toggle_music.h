#pragma once
// The settings screen's music switch: shows "ON"/"OFF" and tints its image green or red
// from the stored "isMusicOff", and flips the music player's switch when clicked.
#include "platform/engine/object.h"
#include "platform/engine/ui/color_utility.h"
#include "platform/engine/ui/ui.h"

class ToggleMusic : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> musicTxt;
  engine::Ref<engine::ui::Image> MusicImg;
  // Parsed again at start from "#263C16FF" and "#640000FF"; these initial values keep
  // the button tinted correctly if it is drawn before its first frame.
  engine::Color myGreenColor = engine::ui::ColorUtility::Parse("#263C16FF");
  engine::Color myRedColor = engine::ui::ColorUtility::Parse("#640000FF");

  void Start() override;
  void OnEnable() override;
  // Label and tint from the stored switch; nothing else changes.
  void VerifyColorBtn();
  // The button's click: flips the music switch (no click sound).
  void toggleMusicCmd();
};
