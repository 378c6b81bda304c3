#pragma once
// The main menu's controller: its panels, the cash display, the weapon shop, the
// start of a level and the routing of the menu's buttons to the music, rating,
// store-link, advertising and analytics services.
//
// Every public operation is the action of a control of "mainMenuScene"; which
// control calls which is wired in scenes/main_menu_scene.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/load_operation.h"
#include "platform/engine/object.h"
#include "platform/engine/sequence.h"
#include "platform/engine/ui/ui.h"
#include "progress/weapons_info.h"

class MainMenuNew : public engine::Component {
 public:
  // [SECTION] Scene references
  // Panels.
  engine::ObjectRef menuCanvas, levelCanvas, weaponCanvas, settingsPanel, moreGamesPopup, crossPromoPopup,
      closeBtnPopup, exitPopup, msgPopup, loadingPanel;
  // Buttons (their objects).
  engine::ObjectRef playScene, backButton, quitButton;
  // Texts.
  engine::Ref<engine::ui::Text> cashtext, msgHeading, msgDescription, rewardMsg;
  // The free-cash button; its child text is its label.
  engine::ObjectRef btnWatchRewardedAd;
  // Weapon shop.
  engine::Ref<engine::ui::Text> weaponName;
  engine::Ref<engine::ui::Image> displayImage;
  engine::ObjectRef weaponPrice;  // price tag; its child text shows the price
  engine::ObjectRef buyButton;
  engine::Ref<engine::ui::Image> equipBtn;  // the equip button's image, tinted
  engine::Ref<engine::ui::Text> equipBtnText;
  // The shop's weapon button images, one per catalogue position, in catalogue order.
  std::vector<engine::Ref<engine::ui::Image>> buttonImages;

  // [SECTION] State
  int32_t cash = 0;            // copy of the stored cash, refreshed every frame
  int32_t rewardedCoins = 50;  // the free-cash amount
  bool isQuitting = false;     // the exit popup opened while a cross-promotion is on
  // Set by the level: open the level list / the weapon shop as soon as the menu starts.
  static bool isNextPressed;
  static bool isWeaponPressed;

  std::shared_ptr<WeaponsInfo> weaponsInfo;
  const Weapon* selectedWeapon = nullptr;  // the weapon the shop shows; none at first
  engine::Color myGreenColor{1.0f};        // equip button of the equipped weapon
  engine::Color myBrownColor{1.0f};        // equip button of an owned weapon not equipped

  // Texts of the shop.
  static constexpr const char* kEquipped = "EQUIPED";
  static constexpr const char* kEquip = "EQUIP";

  // [SECTION] Lifecycle
  void Start() override;
  void Update() override;

  // [SECTION] Main menu
  void openLevelCanvas();
  void openWeaponCanvas();
  void Game();
  void startGame();
  void settingsBtn(bool value);
  void Quit();
  void YesButton();
  void NoButton();
  void showPopMsg(const std::string& heading, const std::string& description);
  void OKButton();
  void hideMsg();
  void MusicChangeState();
  void PlayClick();
  void Rateus();
  void MoreGamesBtnClick();
  void CloseMoreGamePopupCross();
  void OpenCrossPromoGameUrl();
  void OpenMoreGames();
  void LogClickPromoImage();
  void LogClickMoreGamesBtn();
  void LogClickCrossPromo();
  void ShowVideoAd();

  // [SECTION] Weapon shop
  void WeaponBtn_OnClick(const Weapon* weapon);
  void defaultWeapon();
  void SelectWeapon(const Weapon* weapon);
  void BuyWeaponBtn_OnClick();
  // The purchase: false when the cash does not cover the price, or when the store
  // could not keep the purchase (then nothing of it is kept).
  bool BuyWeapon(const Weapon* weapon);
  void equipWeapon();
  void RewardCoins();
  // The equipped weapon as the level plays it: weapon 0 when the stored position lies
  // outside the catalogue.
  int32_t EquippedPosition() const;
  const Weapon* EquippedWeapon() const;

  // Shown when the store cannot keep a purchase (the cash is then unchanged).
  static constexpr const char* kPurchaseNotSaved = "The purchase could not be saved. Please try again";

 private:
  enum class Purchase { Done, NotEnoughCash, NotSaved };
  Purchase TryBuy(const Weapon* weapon);
  int32_t PositionOf(const Weapon* weapon) const;
  void LoadPanels();
  engine::Co LoadLevel();
  std::shared_ptr<engine::LoadOperation> asyncOperation;
};
