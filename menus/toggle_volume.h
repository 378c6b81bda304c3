#pragma once
// The settings screen's sound switch: the global listener volume (0 or 1) from the
// stored "isVolumeOff", with an "ON"/"OFF" label and a green or red tint. The music
// ignores the listener volume, so it is not affected.
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/ui/color_utility.h"
#include "platform/engine/ui/ui.h"

class ToggleVolume : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> SoundTxt;
  engine::Ref<engine::ui::Image> SoundImg;
  engine::Color myGreenColor = engine::ui::ColorUtility::Parse("#263C16FF");
  engine::Color myRedColor = engine::ui::ColorUtility::Parse("#640000FF");
  // Key of the stored sound switch (1 = sound off).
  std::string isVolumeOff = "isVolumeOff";

  void Start() override;
  void OnEnable() override;
  // Volume, label and tint from the stored switch.
  void VerifyColorBtn();
  // The button's click: flips the sound switch (no click sound).
  void toggleVolume();
};
