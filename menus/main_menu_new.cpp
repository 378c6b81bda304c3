/*
 * Turns the menu's button presses into panel switches, ad and analytics calls, level loading and
 * weapon purchases. Start loads the weapon catalogue and opens the level list or the shop when a
 * static flag asks for it, while Update keeps the cash label and the promotion popup current. The
 * shop revolves around selectedWeapon: SelectWeapon sets it, and buying and equipping then act on
 * it. They work through its catalogue position, which is also the index into buttonImages and the
 * number under which ownership and the equipped weapon are stored.
 */
#include "menus/main_menu_new.h"

#include <string>

#include "ads/monetization_manager.h"
#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "platform/engine/app.h"
#include "platform/engine/arith.h"
#include "platform/engine/assets.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/color_utility.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "progress/prefs.h"
#include "services/app_store_config.h"

using engine::ui::ColorUtility;
using engine::ui::Image;
using engine::ui::Text;

// Both flags are static, so a request made in a level outlives that scene. The matching open
// function clears its flag, so each request opens its panel once.
bool MainMenuNew::isNextPressed = false;
bool MainMenuNew::isWeaponPressed = false;

namespace {
// [SECTION] Helpers
void Click() {
  SoundController::Sound->Click();
}
void LogEvent(const std::string& name) {
  remote::Analytics::LogEvent(name);
}
// An unset reference is skipped, so callers need not check whether the scene provides the object.
void Show(const engine::ObjectRef& o, bool on) {
  if (o) o->SetActive(on);
}
// Local position of a widget: its transform, and the centre of its rect when the rect
// is anchored at a single point.
void MoveTo(engine::Object& o, engine::Vec3 local) {
  o.transform().localPosition = local;
  if (auto* rect = o.GetComponent<engine::ui::RectTransform>(); rect && rect->anchorMin == rect->anchorMax) {
    // The size is taken before the offsets change and half of it is laid on each side of the
    // target. A 200 x 100 rect moved to (-370, 0) gets the offsets (-470, -50) and (-270, 50).
    engine::Vec2 size = rect->offsetMax - rect->offsetMin;
    rect->offsetMin = engine::Vec2(local.x, local.y) - size * 0.5f;
    rect->offsetMax = engine::Vec2(local.x, local.y) + size * 0.5f;
  }
}
}  // namespace

// [SECTION] Lifecycle

void MainMenuNew::Start() {
  // SelectWeapon tints the equip button with these two colours, so they have to be parsed before a
  // weapon is shown.
  myGreenColor = ColorUtility::Parse("#263C16FF");
  myBrownColor = ColorUtility::Parse("#8E833FFF");
  MonetizationManager::instance->DestroyInGameBanner();
  MusicController::Music->BG_menu();
  MusicController::Music->fullVolume();
  // While the catalogue is null, PositionOf answers -1: SelectWeapon then shows a weapon as not
  // owned, and buying or equipping it does nothing.
  weaponsInfo = engine::Assets::Load<WeaponsInfo>(WeaponsInfo::kResourcePath);
  Show(playScene, false);
  Show(settingsPanel, false);
  cash = Prefs::Instance()->CurrentCash();
  engine::Time::SetTimeScale(1.0f);
  if (isNextPressed) openLevelCanvas();
  if (isWeaponPressed) openWeaponCanvas();
  // The rate-game popup decides itself whether it is due.
  if (AppStoreConfig::instance->storeToPublish != AppStoreToPublish::Oppo)
    rate::RateGamePopup::Instance().ShowIfDue();
  if (btnWatchRewardedAd)
    if (auto* label = btnWatchRewardedAd->GetComponentInChildren<Text>(true))
      label->text = "Get Free " + std::to_string(rewardedCoins);
}

void MainMenuNew::Update() {
  cash = Prefs::Instance()->CurrentCash();
  if (cashtext) cashtext->text = std::to_string(cash);
  auto& store = *AppStoreConfig::instance;
  // This is decided again every frame, so the popup appears by itself once requestIsDone turns
  // true. Showing or hiding it from another method would last only until the next Update.
  Show(crossPromoPopup, store._mustPromoteNewGame && store.requestIsDone && !isQuitting);
}

// [SECTION] Main menu

void MainMenuNew::openLevelCanvas() {
  Show(levelCanvas, true);
  Show(menuCanvas, false);
  Show(backButton, true);
  Show(quitButton, false);
  isNextPressed = false;
}

void MainMenuNew::openWeaponCanvas() {
  Show(weaponCanvas, true);
  Show(menuCanvas, false);
  Show(backButton, true);
  Show(quitButton, false);
  isWeaponPressed = false;
}

void MainMenuNew::Game() {
  Click();
  Show(playScene, true);
}

void MainMenuNew::startGame() {
  auto& ads = *MonetizationManager::instance;
  // Whether or not this ad is asked for, the level load below starts in the same call.
  if (AppStoreConfig::instance->storeToPublish != AppStoreToPublish::Xiaomi && ads.hasFirstInterAd) {
    ads.ShowInGamentersticialAd();
    ads.FirstInterstitialAsked();
  }
  Click();
  Show(playScene, false);
  Show(levelCanvas, false);
  LoadPanels();
}

void MainMenuNew::LoadPanels() {
  Show(loadingPanel, true);
  engine::StartSequence(*this, LoadLevel());
}

engine::Co MainMenuNew::LoadLevel() {
  asyncOperation = engine::Scenes::LoadSceneAsync("Level_SPAWN");
  asyncOperation->activationAllowed = false;
  // Real time: the level loads behind a full-screen ad too, while the game clock stands.
  co_await engine::WaitRealTime(0.001f);
  // Allowing activation does not leave the loop at once. It runs on until isDone(), which keeps
  // the loading panel up during the activation as well.
  while (!asyncOperation->isDone()) {
    // A held load reports exactly 0.9f once it has finished loading.
    if (asyncOperation->progress() == 0.9f) asyncOperation->activationAllowed = true;
    co_await engine::NextFrame();
  }
  Show(loadingPanel, false);
}

void MainMenuNew::settingsBtn(bool value) {
  Click();
  Show(settingsPanel, value);
}

void MainMenuNew::Quit() {
  Click();
  // Makes the next Update hide the promotion popup, so it is not up together with the exit popup.
  if (AppStoreConfig::instance->_mustPromoteNewGame) isQuitting = true;
  Show(exitPopup, true);
  if (exitPopup)
    if (auto* anim = exitPopup->GetComponentInChildren<engine::ui::Animator>(true)) anim->Play("RatePopupIn");
}

void MainMenuNew::YesButton() {
  engine::Application::Quit();
}

void MainMenuNew::NoButton() {
  Show(exitPopup, false);
}

void MainMenuNew::showPopMsg(const std::string& heading, const std::string& description) {
  if (msgHeading) msgHeading->text = heading;
  if (msgDescription) msgDescription->text = description;
  Show(msgPopup, true);
}

void MainMenuNew::OKButton() {
  Show(msgPopup, false);
}

void MainMenuNew::hideMsg() {
  if (rewardMsg) rewardMsg->object().SetActive(false);
}

void MainMenuNew::MusicChangeState() {
  Click();
  MusicController::Music->changeState();
}

void MainMenuNew::PlayClick() {
  Click();
}

void MainMenuNew::Rateus() {
  Click();
  LogEvent("CALL_RateBtn_Pressed");
  rate::RateGamePopup::Instance().OpenStorePage();
}

void MainMenuNew::MoreGamesBtnClick() {
  Click();
  // The popup must be visible at this moment to be brought to the origin with its close button;
  // otherwise the separate more-games popup opens instead.
  if (crossPromoPopup && crossPromoPopup->activeInTree()) {
    MoveTo(*crossPromoPopup, engine::Vec3(0, 0, 0));
    Show(closeBtnPopup, true);
  } else {
    Show(moreGamesPopup, true);
  }
}

void MainMenuNew::CloseMoreGamePopupCross() {
  // The popup is only moved back to x = -370, not hidden, because its visibility belongs to
  // Update.
  if (crossPromoPopup) MoveTo(*crossPromoPopup, engine::Vec3(-370, 0, 0));
  Show(closeBtnPopup, false);
}

void MainMenuNew::OpenCrossPromoGameUrl() {
  LogEvent("CALL_CPRmt_Click");
  Click();
  AppStoreConfig::OpenPromotedGame();
}

void MainMenuNew::OpenMoreGames() {
  Click();
  std::string url = AppStoreConfig::instance->GetMoreGamesUrl();
  engine::Application::OpenURL(url);
  engine::Log::Write(url);
}

void MainMenuNew::LogClickPromoImage() {
  LogEvent("CALL_PromoImage_Click");
  engine::Log::Write("CALL_PromoImage_Click");
}

void MainMenuNew::LogClickMoreGamesBtn() {
  LogEvent("CALL_MoreBtn_Click");
  engine::Log::Write("CALL_MoreBtn_Click");
}

void MainMenuNew::LogClickCrossPromo() {
  LogEvent("CALL_InterAd_Click");
  engine::Log::Write("CALL_InterAd_Click");
}

void MainMenuNew::ShowVideoAd() {
  MonetizationManager::instance->ShowIntersticialAd();
}

// [SECTION] Weapon shop

int32_t MainMenuNew::PositionOf(const Weapon* weapon) const {
  // A negative result means "no catalogue position". Callers test for it before they use the value
  // as an index or store anything under it.
  if (!weapon || !weaponsInfo) return -1;
  return weaponsInfo->IndexOf(weapon);
}

void MainMenuNew::WeaponBtn_OnClick(const Weapon* weapon) {
  Click();
  SelectWeapon(weapon);
}

int32_t MainMenuNew::EquippedPosition() const {
  int32_t equipped = Prefs::Instance()->SelectedWeapon();
  // A stored position outside the catalogue plays weapon 0 in the level; the shop agrees.
  if (!weaponsInfo || equipped < 0 || static_cast<size_t>(equipped) >= weaponsInfo->weapons.size()) return 0;
  return equipped;
}

const Weapon* MainMenuNew::EquippedWeapon() const {
  // The check for an empty catalogue is needed because EquippedPosition falls back to 0, which is
  // not a valid index there.
  if (!weaponsInfo || weaponsInfo->weapons.empty()) return nullptr;
  return weaponsInfo->weapons[static_cast<size_t>(EquippedPosition())].get();
}

void MainMenuNew::defaultWeapon() {
  Click();
  selectedWeapon = EquippedWeapon();
  WeaponBtn_OnClick(selectedWeapon);
}

void MainMenuNew::SelectWeapon(const Weapon* weapon) {
  // All buttons are reset first, so the previous choice does not stay red, even when the new
  // weapon is null or has no button.
  for (auto& img : buttonImages)
    if (img) img->color = engine::Color(1.0f);
  selectedWeapon = weapon;
  if (!weapon) return;
  if (displayImage) displayImage->sprite = weapon->weaponImage;
  if (weaponName) weaponName->text = weapon->weaponName;
  int32_t position = PositionOf(weapon);
  // The button list comes from the scene and may be shorter than the catalogue: with 5 images,
  // position 6 marks nothing but its weapon is still shown.
  if (position >= 0 && static_cast<size_t>(position) < buttonImages.size())
    if (auto* img = buttonImages[static_cast<size_t>(position)].get()) img->color = engine::Color(1, 0, 0, 1);
  auto& prefs = *Prefs::Instance();
  if (position >= 0 && prefs.HasWeapon(position)) {
    Show(buyButton, false);
    Show(weaponPrice, false);
    if (equipBtn) equipBtn->object().SetActive(true);
    // Compares with EquippedPosition rather than the raw stored number. With 99 stored and 10
    // weapons in the catalogue, an owned weapon 0 therefore reads as equipped, as it does in the
    // level.
    bool equipped = EquippedPosition() == position;
    if (equipBtn) equipBtn->color = equipped ? myGreenColor : myBrownColor;
    if (equipBtnText) equipBtnText->text = equipped ? kEquipped : kEquip;
  } else {
    if (weaponPrice)
      if (auto* label = weaponPrice->GetComponentInChildren<Text>(true))
        label->text = std::to_string(weapon->price);
    Show(buyButton, true);
    Show(weaponPrice, true);
    if (equipBtn) equipBtn->object().SetActive(false);
  }
}

void MainMenuNew::BuyWeaponBtn_OnClick() {
  Click();
  int32_t position = PositionOf(selectedWeapon);
  // Nothing is shown yet (or the shown weapon is not in the catalogue): nothing to buy.
  if (position < 0) return;
  // Pressing the button again for a weapon already owned must not charge for it a second time.
  if (Prefs::Instance()->HasWeapon(position)) return;
  // Only Done goes on to change the buttons. After either failure the price and the buy button
  // stay as they are, so the player can try again.
  switch (TryBuy(selectedWeapon)) {
    case Purchase::NotEnoughCash:
      showPopMsg("INFO!", "You need more cash");
      return;
    case Purchase::NotSaved:
      showPopMsg("INFO!", kPurchaseNotSaved);
      return;
    case Purchase::Done:
      break;
  }
  // Shows the weapon as owned but not equipped; equipWeapon, called last, corrects tint and text
  // if the store accepts the choice.
  Show(buyButton, false);
  Show(weaponPrice, false);
  if (equipBtn) {
    equipBtn->object().SetActive(true);
    equipBtn->color = myBrownColor;
  }
  if (equipBtnText) equipBtnText->text = kEquip;
  // "ASSAULT RIFLE" is logged as CALL_BuyWeapon_ASSAULT_RIFLE: a valid event name.
  std::string event = remote::Analytics::FitName("CALL_BuyWeapon_", selectedWeapon->weaponName);
  LogEvent(event);
  engine::Log::Write(event);
  equipWeapon();
}

bool MainMenuNew::BuyWeapon(const Weapon* weapon) {
  return TryBuy(weapon) == Purchase::Done;
}

MainMenuNew::Purchase MainMenuNew::TryBuy(const Weapon* weapon) {
  int32_t position = PositionOf(weapon);
  // Without a position there is no ownership key to write, so the purchase is refused before any
  // cash is touched.
  if (position < 0) return Purchase::NotSaved;
  auto& prefs = *Prefs::Instance();
  int32_t balance = prefs.CurrentCash();
  // The price may use up the whole balance: 500 cash buys a weapon priced 500, while 499 does not.
  if (balance < weapon->price) return Purchase::NotEnoughCash;
  // Ownership and the new balance land together or not at all: a crash or a failed
  // write never leaves a weapon paid for and not owned, or owned and not paid for.
  bool kept = Prefs::SpendCash(weapon->price,
                               [&] { return engine::Settings::SetInt(prefs.HasWeaponKey(position), 1); });
  return kept ? Purchase::Done : Purchase::NotSaved;
}

void MainMenuNew::equipWeapon() {
  int32_t position = PositionOf(selectedWeapon);
  if (position < 0) return;  // nothing shown yet: a position of -1 is never stored
  auto& prefs = *Prefs::Instance();
  // With an argument SelectedWeapon stores the position, and without one it reads it back; the
  // comparison below relies on that second read.
  prefs.SelectedWeapon(position);
  // The button follows what the store kept: a refused write leaves "EQUIP".
  bool equipped = prefs.SelectedWeapon() == position;
  if (equipBtn) equipBtn->color = equipped ? myGreenColor : myBrownColor;
  if (equipBtnText) equipBtnText->text = equipped ? kEquipped : kEquip;
}

void MainMenuNew::RewardCoins() {
  // Pays the same field that Start wrote into the button's label, so changing it after Start would
  // make the label and the payout differ. Update shows the new total on its next run.
  Prefs::AddCash(rewardedCoins);
  Show(btnWatchRewardedAd, false);
  showPopMsg("CONGRATULATIONS!", "Your reward have been added successfully");
}
