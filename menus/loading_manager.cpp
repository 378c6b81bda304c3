/*
 * Runs the loading screen as a sequence that starts a held background load, polls it and then
 * releases it. A second component sets the frame rate and opens a popup.
 */
#include "menus/loading_manager.h"

#include "platform/engine/app.h"
#include "platform/engine/runtime.h"

void LoadingManager::Start() {
  engine::StartSequence(*this, LoadingScreen());
  engine::Application::SetSleepTimeout(kNeverSleep);
}

void LoadingManager::LoadScreenExample() {
  engine::StartSequence(*this, LoadingScreen());
}

engine::Co LoadingManager::LoadingScreen() {
  if (loadingScreenObj) loadingScreenObj->SetActive(true);
  async = engine::Scenes::LoadSceneAsync("mainMenuScene");
  // The hold is set before the first wait, so a fast load cannot switch scenes while the bar is
  // still filling.
  async->activationAllowed = false;
  co_await engine::WaitGameTime(2.0f);
  while (!async->isDone()) {
    if (slider) slider->SetValue(async->progress());
    co_await engine::WaitGameTime(1.0f);
    // A held load reports exactly 0.9f once it has finished loading.
    if (async->progress() == 0.9f) {
      if (slider) slider->SetValue(1.0f);
      co_await engine::WaitGameTime(1.0f);
      // Releasing the hold lets the load finish; the loop ends on a later pass, once isDone() is
      // true.
      async->activationAllowed = true;
    }
    co_await engine::NextFrame();
  }
}

void LoadingMenuManager::OnCreate() {
  engine::Application::SetTargetFrameRate(30);
}

void LoadingMenuManager::OpenCrossPromo() {
  if (!crossPromoPopUp) return;
  crossPromoPopUp->SetActive(true);
  if (auto* anim = crossPromoPopUp->GetComponentInChildren<engine::ui::Animator>(true))
    anim->Play("RatePopupIn");
}
