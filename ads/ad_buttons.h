#pragma once
// The two rewarded-offer buttons.
//
// BtnShowRewarded sits on the shop screen (on an object that stays active) and shows the
// free-cash button exactly while a rewarded ad is ready on either network.
// DoubleCoinsWinBtn sits on the level-won screen: its button doubles the reward through a
// rewarded ad (the manager pays `rewrdDoubleCoins` when the ad earns it), and it shows
// the payment on the frame after.
#include <cstdint>

#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

class BtnShowRewarded : public engine::Component {
 public:
  engine::Ref<engine::ui::Button> rewardCoinsStoreBtn;

  void Start() override;
  void OnEnable() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Event<>::Token click_ = 0;
};

class DoubleCoinsWinBtn : public engine::Component {
 public:
  engine::Ref<engine::ui::Button> rewardCoinsLvlCompleteBtn;
  int32_t rewrdDoubleCoins = 50;
  engine::Ref<engine::ui::Text> totalCash;
  engine::Ref<engine::ui::Text> rewardedMsg;

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void RewrdCoinsDoublePrize();

 private:
  engine::Event<>::Token click_ = 0;
};
