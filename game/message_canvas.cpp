/*
 * Shows a scene's briefing once, freezing time and hiding the HUD until a button closes it. Start
 * either opens the popup and pauses, or, when the scene's key is already set, goes through
 * OKButton to close it. Both buttons set the time scale back to 1.
 */
#include "game/message_canvas.h"

#include "ads/monetization_manager.h"
#include "common/sound_controller.h"
#include "menus/main_menu_new.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"

void MessageCanvas::Start() {
  std::string key = ShownKey(engine::Scenes::GetActiveScene().buildIndex);
  if (engine::Settings::GetInt(key, 0) != 0) {
    OKButton();
    return;
  }
  // Stored before the popup opens, so leaving the scene without OK still counts as shown.
  engine::Settings::SetInt(key, 1);
  showPopMsg(heading, description);
  pauseGame();
}

void MessageCanvas::showPopMsg(const std::string& h, const std::string& d) {
  msgHeading->text = h;
  msgDescription->text = d;
  msgPopup->SetActive(true);
}

void MessageCanvas::pauseGame() {
  engine::Time::SetTimeScale(0.0f);
  HUD->SetActive(false);
}

void MessageCanvas::resumeGame() {
  engine::Time::SetTimeScale(1.0f);
  HUD->SetActive(true);
}

void MessageCanvas::OKButton() {
  SoundController::Sound->Click();
  msgPopup->SetActive(false);
  resumeGame();
}

void MessageCanvas::WeaponsButton() {
  SoundController::Sound->Click();
  msgPopup->SetActive(false);
  MainMenuNew::isWeaponPressed = true;
  engine::Time::SetTimeScale(1.0f);
  engine::Scenes::LoadScene("mainMenuScene");
}

void MsgCanvasPopup::OkPressed() {
  SoundController::Sound->Click();
  MsgPopup->SetActive(false);
  // The popup is hidden at once and destroyed a second later, so CoinsPopupClosed can run twice:
  // here and from OnDestroy.
  engine::DestroyAfter(MsgPopup.get(), 1.0f);
  MonetizationManager::instance->CoinsPopupClosed();
}

void MsgCanvasPopup::OnDestroy() {
  // At the end of the run the manager may be gone before the popup.
  if (MonetizationManager::instance) MonetizationManager::instance->CoinsPopupClosed();
}
