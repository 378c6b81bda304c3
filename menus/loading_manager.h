#pragma once
// The menu loader: shows a loading screen with a progress bar while the main menu
// scene loads in the background, then switches to it.
//
// Waits are in game time. The bar moves once per second; a load that is ready at
// once still takes 2 + 1 + 1 = 4 s before the switch is allowed.
#include <memory>

#include "platform/engine/load_operation.h"
#include "platform/engine/object.h"
#include "platform/engine/sequence.h"
#include "platform/engine/ui/ui.h"

class LoadingManager : public engine::Component {
 public:
  engine::ObjectRef loadingScreenObj;      // the loading screen
  engine::Ref<engine::ui::Slider> slider;  // progress bar, 0..1

  // Starts the loading-screen sequence and keeps the screen from sleeping.
  void Start() override;
  // Starts the loading-screen sequence again (a control's action).
  void LoadScreenExample();

  // The device setting for "never dim the screen".
  static constexpr int kNeverSleep = -1;

 private:
  engine::Co LoadingScreen();
  std::shared_ptr<engine::LoadOperation> async;
};

// The start-up menu: caps the frame rate and opens its cross-promotion popup.
class LoadingMenuManager : public engine::Component {
 public:
  engine::ObjectRef crossPromoPopUp;

  void OnCreate() override;  // target frame rate 30
  void Start() override {}
  // Shows the cross-promotion popup and plays "RatePopupIn" on its first animator.
  void OpenCrossPromo();
};
