// "mainMenuScene" (build index 1): the main menu, the level list, the weapon shop,
// the settings, the popups and the loading panel, laid out at 1280 x 720.
//
// Root objects, back to front (sort order in brackets):
//   MenuManager            MainMenuNew, the controller of every panel below
//   Background     [0]     backdrop and title
//   MenuCanvas     [1]     main panel: PlayButton (level list), WeaponsButton (shop), Rate, MoreGames
//   LevelCanvas    [1]     level list (LevelScene): 20 buttons a page, page controls, StartButton
//   WeaponCanvas   [1]     weapon shop: one button per weapon, picture, price, buy, equip, free cash
//   TopBar         [5]     cash balance, settings, back and exit buttons
//   CrossPromo     [2]     the cross-promotion side popup
//   SettingsPanel  [8]     controls, sound, graphics and privacy; the menu loader's reload
//   MoreGamesPopup, ExitPopup, MsgPopup [9]
//   LoadingPanel   [10]    shown while the mission scene loads
//   LoadingScreen  [11] + LoadingManager   the menu loader's screen and progress bar
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "ads/ad_buttons.h"
#include "ads/monetization_manager.h"
#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "engagement/privacy_policy_btn.h"
#include "engagement/rate_manager.h"
#include "engagement/rate_us_handler.h"
#include "engagement/share_controller.h"
#include "menus/level_button.h"
#include "menus/level_scene.h"
#include "menus/loading_manager.h"
#include "menus/main_menu_new.h"
#include "menus/toggle_music.h"
#include "menus/toggle_volume.h"
#include "platform/ads/networks.h"
#include "platform/engine/app.h"
#include "platform/engine/assets.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/render/render_scale.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/input/input.h"
#include "platform/kit/balance.h"
#include "progress/prefs.h"
#include "progress/weapons_info.h"
#include "scenes/menu_ui.h"
#include "scenes/scenes.h"
#include "services/app_store_config.h"
#include "services/cross_promo_rmt_popup.h"

namespace scenes {
namespace {

using namespace menu_ui;
using engine::ObjectRef;
using engine::Ref;

// Plays the click for handlers that work on the scene directly, such as paging, Back and the
// popup's Tab. It is silent while no SoundController has registered itself in the static Sound.
void Click() {
  if (SoundController::Sound) SoundController::Sound->Click();
}

// [SECTION] Scene-side helpers (wiring, not game rules)

// The shop opened straight from a level shows the equipped weapon, like the shop
// button does, so buy and equip always have a weapon to act on.
class ShopShowsEquipped : public engine::Component {
 public:
  Ref<MainMenuNew> menu;
  void OnEnable() override {
    // A weapon that is already selected is kept, so this fills the gap only when the shop appears
    // with nothing chosen. The catalogue and Prefs must exist before EquippedWeapon is asked; if
    // either is missing, the shop stays without a selection.
    if (!menu || menu->selectedWeapon || !menu->weaponsInfo || !Prefs::Instance()) return;
    // A null result is accepted and leaves the selection empty, in which case WeaponStatsView does
    // not touch its rows.
    if (const Weapon* equipped = menu->EquippedWeapon()) menu->SelectWeapon(equipped);
  }
};

// The statistics of the weapon the shop shows, with bars against the best of the catalogue.
class WeaponStatsView : public engine::Component {
 public:
  Ref<MainMenuNew> menu;
  struct Row {
    Ref<ui::Text> value;
    Ref<ui::Image> bar;
  };
  Row damage, magazine, ammo, accuracy;
  void Update() override {
    const Weapon* w = menu ? menu->selectedWeapon : nullptr;
    auto info = menu ? menu->weaponsInfo : nullptr;
    if (!w || !info || info->weapons.empty()) return;
    float maxDamage = 1, maxMag = 1, maxAmmo = 1, maxSpread = 0.0001f;
    for (auto& e : info->weapons) {
      maxDamage = std::max(maxDamage, ShotDamage(*e));
      maxMag = std::max(maxMag, static_cast<float>(e->magazineSize));
      maxAmmo = std::max(maxAmmo, static_cast<float>(e->ammo));
      maxSpread = std::max(maxSpread, e->inaccuracy);
    }
    Set(damage, std::to_string(static_cast<int>(ShotDamage(*w))), ShotDamage(*w) / maxDamage);
    Set(magazine, std::to_string(w->magazineSize), static_cast<float>(w->magazineSize) / maxMag);
    Set(ammo, std::to_string(w->ammo), static_cast<float>(w->ammo) / maxAmmo);
    int accuracyPercent =
        static_cast<int>(std::clamp(100.0f * (1.0f - w->inaccuracy / (maxSpread * 1.1f)), 0.0f, 100.0f));
    Set(accuracy, std::to_string(accuracyPercent), static_cast<float>(accuracyPercent) / 100.0f);
  }

 private:
  // What one pull of the trigger deals when every pellet hits: the catalogue's damage
  // is per pellet, and a shotgun fires several.
  float ShotDamage(const Weapon& w) {
    if (!balance_) {
      try {
        balance_ = kit::Balance::LoadPackaged();
      } catch (const engine::ResourceError&) {
        return w.damage;
      }
    }
    return w.damage * static_cast<float>(balance_->HandlingFor(w.assetName).projectiles);
  }
  std::shared_ptr<kit::Balance> balance_;
  static void Set(Row& r, const std::string& text, float fill) {
    if (r.value) r.value->text = text;
    if (r.bar) r.bar->fillAmount = std::clamp(fill, 0.05f, 1.0f);
  }
};

// Page controls: "previous" dims on the first page, "next" on the last (the one that
// holds level 2147483647).
class PageControls : public engine::Component {
 public:
  Ref<LevelScene> list;
  Ref<ui::Button> prev;
  Ref<ui::Button> next;
  void Update() override {
    if (!list) return;
    bool first = list->m_currentLevelIndex <= 0;
    bool last = list->m_currentLevelIndex >= list->LastPage();
    if (first)
      list->DisablePrevLevelButton();
    else
      list->EnablePrevLevelButton();
    if (last)
      list->DisableNextLevelButton();
    else
      list->EnableNextLevelButton();
    if (prev) prev->interactable = !first;
    if (next) next->interactable = !last;
  }
};

// [SECTION] Builders

// Level buttons are 150 x 96; their number label, below the lock icon's corner.
constexpr float kLevelLabelSize = 40.0f;
// Used both for the label's rectangle and for LevelScene::labelWidth, so the width text is shrunk
// to and the width it is drawn in stay equal. It leaves 7 units on either side of a 150 wide
// button.
constexpr float kLevelLabelWidth = 136.0f;

ui::Image& PopupWindow(Object& root, Vec2 size, const std::string& title) {
  Backdrop(root);
  auto& window = Panel("Window", root, kCenter, {0, 0}, size, palette::kPanel, 22.0f);
  Panel("TitleBar", window.object(), kTop, {0, -36}, {size.x, 72}, palette::kPanelLight, 22.0f);
  Label("Title", window.object(), title, kTop, {0, -36}, {size.x - 40, 60},
        {34, palette::kAccent, ui::TextAlign::Center, true});
  return window;
}

void BuildBackground() {
  auto& bg = Canvas("Background", 0);
  auto& fill = Fill("Backdrop", bg).AddComponent<ui::Image>();
  // A light tint: the generated arena picture stays visible behind the menu.
  fill.color = Hex("#6A7480FF");
  fill.sprite = "Menu/Background";
  // 1600 is wider than the 1280 layout, so the band runs 160 units past both sides and its ends
  // stay out of view.
  auto& band = Panel("Band", bg, kTop, {0, -150}, {1600, 300}, Hex("#26323FFF"), 0.0f);
  band.opacity = 0.6f;
  Label("Version", bg, "v0.1", kBottomRight, {-60, 24}, {100, 30},
        {18, palette::kTextDim, ui::TextAlign::Right, false});
}

Object& BuildMainPanel(Ref<MainMenuNew> menu) {
  auto& c = Canvas("MenuCanvas", 1);
  Label("Title", c, "TARVION", kTop, {0, -120}, {900, 110},
        {92, palette::kText, ui::TextAlign::Center, true});
  Label("Subtitle", c, "SPECIAL OPERATIONS", kTop, {0, -190}, {900, 40},
        {28, palette::kAccent, ui::TextAlign::Center, true});
  MakeButton(
      "PlayButton", c, "PLAY", kCenter, {0, 20}, {380, 100}, palette::kGreen,
      [menu] {
        Click();
        menu->openLevelCanvas();
      },
      44.0f);
  MakeButton(
      "WeaponsButton", c, "WEAPONS", kCenter, {0, -100}, {380, 84}, palette::kSteel,
      [menu] {
        menu->openWeaponCanvas();
        menu->defaultWeapon();
      },
      34.0f);
  MakeButton(
      "RateButton", c, "RATE US", kCenter, {-200, -225}, {240, 70}, palette::kPanelLight,
      [menu] { menu->Rateus(); }, 26.0f);
  auto& share = c.AddComponent<ShareController>();
  Ref<ShareController> shareRef(share);
  MakeButton(
      "ShareButton", c, "SHARE", kCenter, {0, -225}, {140, 70}, palette::kPanelLight,
      [shareRef] { shareRef->ShareApp(); }, 24.0f);
  MakeButton(
      "MoreGamesButton", c, "MORE GAMES", kCenter, {200, -225}, {240, 70}, palette::kPanelLight,
      [menu] {
        menu->LogClickMoreGamesBtn();
        menu->MoreGamesBtnClick();
      },
      26.0f);
  return c;
}

Object& BuildLevelList(Ref<MainMenuNew> menu) {
  auto& c = Canvas("LevelCanvas", 1);
  c.SetActive(false);
  Label("Title", c, "SELECT LEVEL", kTop, {0, -118}, {700, 60},
        {44, palette::kText, ui::TextAlign::Center, true});
  Label("PageLabel", c, "PAGE", kTop, {-60, -160}, {100, 36},
        {24, palette::kTextDim, ui::TextAlign::Right, true});
  auto& header = Label("PageText", c, "0", kTop, {40, -160}, {80, 36},
                       {26, palette::kAccent, ui::TextAlign::Left, true});

  auto& list = c.AddComponent<LevelScene>();
  list.levelText = header;
  list.labelFontSize = kLevelLabelSize;
  list.labelWidth = kLevelLabelWidth;
  // The grid sits on a dark panel: a locked button is drawn faded, and over the bright
  // arena its number would be lost.
  auto& grid = Panel("Levels", c, kCenter, {0, -40}, {870, 428}, palette::kPanel, 20.0f).object();
  for (int j = 0; j < 20; ++j) {
    int col = j % 5, row = j / 5;
    char name[16];
    std::snprintf(name, sizeof name, "Level%02d", j + 1);
    auto& b = MakeButton(name, grid, "", kCenter, {(col - 2) * 172.0f, (1.5f - row) * 104.0f}, {150, 96},
                         palette::kSteel);
    auto& o = b.object();
    auto& pulse = o.AddComponent<ui::Animator>();
    pulse.states["Pulse"] = {0.9f, true};
    pulse.Play("Pulse");
    pulse.SetEnabled(false);
    auto& lb = o.AddComponent<LevelButton>();
    // The number sits under the lock's corner, so the lock never covers a digit; long
    // numbers shrink to the label's width (LevelScene::labelWidth).
    auto& label = Label("Label", o, std::to_string(j + 1), kCenter, {0, -16}, {kLevelLabelWidth, 50},
                        {kLevelLabelSize, palette::kText, ui::TextAlign::Center, true});
    auto& lock = Panel("Lock", o, kTopRight, {-22, -22}, {30, 30}, Hex("#1A1F26FF"), 8.0f, "icon_lock");
    Ref<LevelButton> self(lb);
    b.onClick.Subscribe([self, menu] {
      self->LevelSelected();
      menu->Game();
    });
    list.levelTextx[j] = label;
    list.levelLockedx[j] = lock;
    list.levelButtonx[j] = b;
  }
  Ref<LevelScene> pages(list);
  auto& prev = MakeButton(
      "PrevButton", c, "<", kCenter, {-540, -40}, {90, 120}, palette::kPanelLight,
      [pages] {
        Click();
        pages->ShowPreviousLevels();
      },
      48.0f);
  auto& next = MakeButton(
      "NextButton", c, ">", kCenter, {540, -40}, {90, 120}, palette::kPanelLight,
      [pages] {
        Click();
        pages->ShowNextLevels();
      },
      48.0f);
  list.prevLevelButton = prev.object();
  list.nextLevelButton = next.object();
  auto& controls = c.AddComponent<PageControls>();
  controls.list = list;
  controls.prev = prev;
  controls.next = next;
  auto& start = MakeButton(
      "StartButton", c, "START", kBottom, {0, 54}, {340, 86}, palette::kGreen, [menu] { menu->startGame(); },
      40.0f);
  menu->playScene = start.object();
  return c;
}

Object& BuildShop(Ref<MainMenuNew> menu, const std::shared_ptr<WeaponsInfo>& catalogue) {
  auto& c = Canvas("WeaponCanvas", 1);
  c.SetActive(false);
  c.AddComponent<ShopShowsEquipped>().menu = menu;
  Label("Title", c, "WEAPONS", kTop, {0, -118}, {700, 60}, {44, palette::kText, ui::TextAlign::Center, true});

  // The weapon buttons, one per catalogue entry, in catalogue order.
  auto& listPanel = Panel("WeaponList", c, kCenter, {-390, -40}, {380, 500}, palette::kPanel, 20.0f);
  if (catalogue) {
    float step = 76.0f;
    for (size_t i = 0; i < catalogue->weapons.size(); ++i) {
      const Weapon* w = catalogue->weapons[i].get();
      auto& b = MakeButton("Weapon" + std::to_string(i), listPanel.object(), "", kTop,
                           {0, -48.0f - step * static_cast<float>(i)}, {350, 66}, Hex("#FFFFFFFF"));
      auto& o = b.object();
      Panel("Plate", o, kCenter, {0, 0}, {342, 58}, palette::kPanelLight, 12.0f);
      // The name gets the room right of the icon, short of the plate's rounded edge, so the
      // longest one ("MARKSMAN RIFLE") fits at full size.
      Panel("Icon", o, kCenter, {-120, 0}, {96, 44}, Hex("#FFFFFFFF"), 0.0f, w->weaponImage);
      Label("Name", o, w->weaponName, kCenter, {45, 0}, {226, 50},
            {22, palette::kText, ui::TextAlign::Left, true});
      menu->buttonImages.push_back(o.GetComponent<ui::Image>());
      b.onClick.Subscribe([menu, w] { menu->WeaponBtn_OnClick(w); });
    }
  }

  // The shown weapon.
  auto& display = Panel("Display", c, kCenter, {210, -40}, {700, 500}, palette::kPanel, 20.0f);
  auto& d = display.object();
  menu->weaponName = Label("WeaponName", d, "", kTop, {0, -42}, {640, 56},
                           {40, palette::kAccent, ui::TextAlign::Center, true});
  menu->displayImage = Panel("WeaponImage", d, kTop, {0, -170}, {560, 190}, Hex("#FFFFFFFF"), 0.0f);

  auto& stats = d.AddComponent<WeaponStatsView>();
  stats.menu = menu;
  const char* names[] = {"Damage", "Magazine", "Ammo", "Accuracy"};
  WeaponStatsView::Row* rows[] = {&stats.damage, &stats.magazine, &stats.ammo, &stats.accuracy};
  for (int i = 0; i < 4; ++i) {
    float y = -290.0f - 36.0f * static_cast<float>(i);
    std::string upper = names[i];
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    auto& row = Rect(std::string(names[i]) + "Stat", d, kTop, {0, y}, {600, 30});
    Label("Name", row, upper, {0.0f, 0.5f}, {80, 0}, {160, 30},
          {20, palette::kTextDim, ui::TextAlign::Left, true});
    Panel("Track", row, {0.0f, 0.5f}, {340, 0}, {300, 12}, Hex("#0E1217FF"), 6.0f);
    auto& bar = Panel("Bar", row, {0.0f, 0.5f}, {340, 0}, {300, 12}, palette::kAccent, 6.0f);
    bar.fillAmount = 0.5f;
    rows[i]->bar = bar;
    rows[i]->value = Label("Value", row, "", {1.0f, 0.5f}, {-40, 0}, {80, 30},
                           {22, palette::kText, ui::TextAlign::Right, true});
  }

  auto& price = Rect("PriceTag", d, kBottom, {-150, 52}, {220, 64});
  Panel("Coin", price, {0.0f, 0.5f}, {26, 0}, {36, 36}, palette::kAccent, 18.0f, "icon_coin");
  Label("Text", price, "0", {0.0f, 0.5f}, {130, 0}, {150, 56},
        {36, palette::kAccent, ui::TextAlign::Left, true});
  menu->weaponPrice = price;
  auto& buy = MakeButton(
      "BuyButton", d, "BUY", kBottom, {150, 52}, {240, 72}, palette::kGreen,
      [menu] { menu->BuyWeaponBtn_OnClick(); }, 34.0f);
  menu->buyButton = buy.object();
  auto& equip = MakeButton("EquipButton", d, "", kBottom, {0, 52}, {300, 72}, Hex("#8E833FFF"),
                           [menu] { menu->equipWeapon(); });
  menu->equipBtn = equip.object().GetComponent<ui::Image>();
  menu->equipBtnText =
      FillLabel("Text", equip.object(), "EQUIP", {34, palette::kText, ui::TextAlign::Center, true});
  equip.object().SetActive(false);

  // The free-cash offer: shown by the ad manager only while a rewarded ad is ready. It sits
  // in the top row beside SETTINGS and the cash it pays into, above the panels and clear
  // of the version label.
  auto& freeCash = MakeButton("FreeCashButton", c, "", kTopRight, {-630, -46}, {240, 60}, Hex("#B5651DFF"));
  FillLabel("Label", freeCash.object(), "Get Free 50", {24, palette::kText, ui::TextAlign::Center, true});
  freeCash.object().SetActive(false);
  menu->btnWatchRewardedAd = freeCash.object();
  // Shows the offer while a rewarded ad is ready; a press plays it and pays on completion.
  c.AddComponent<BtnShowRewarded>().rewardCoinsStoreBtn = freeCash;
  auto& reward = Label("RewardMsg", c, "REWARDED SUCCESSFULLY!!!", kBottom, {0, 40}, {600, 40},
                       {26, palette::kAccent, ui::TextAlign::Center, true});
  reward.object().SetActive(false);
  menu->rewardMsg = reward;
  return c;
}

void BuildTopBar(Ref<MainMenuNew> menu, Object& levelCanvas, Object& weaponCanvas, Object& mainPanel) {
  auto& c = Canvas("TopBar", 5);
  auto& cash = Panel("CashPanel", c, kTopRight, {-160, -46}, {260, 60}, palette::kPanelLight, 30.0f);
  Panel("Coin", cash.object(), {0.0f, 0.5f}, {34, 0}, {40, 40}, palette::kAccent, 20.0f, "icon_coin");
  menu->cashtext = Label("CashText", cash.object(), "0", {0.0f, 0.5f}, {150, 0}, {180, 50},
                         {32, palette::kText, ui::TextAlign::Left, true});
  MakeButton(
      "SettingsButton", c, "SETTINGS", kTopRight, {-400, -46}, {190, 60}, palette::kPanelLight,
      [menu] { menu->settingsBtn(true); }, 24.0f);
  ObjectRef list(levelCanvas), shop(weaponCanvas), main(mainPanel);
  auto& back = MakeButton(
      "BackButton", c, "BACK", kTopLeft, {110, -46}, {180, 60}, palette::kPanelLight,
      [menu, list, shop, main] {
        Click();
        list->SetActive(false);
        shop->SetActive(false);
        if (menu->playScene) menu->playScene->SetActive(false);
        main->SetActive(true);
        menu->backButton->SetActive(false);
        menu->quitButton->SetActive(engine::Application::canQuit());
      },
      26.0f);
  back.object().SetActive(false);
  auto& quit = MakeButton(
      "QuitButton", c, "EXIT", kTopLeft, {110, -46}, {180, 60}, palette::kRed, [menu] { menu->Quit(); },
      26.0f);
  quit.object().SetActive(engine::Application::canQuit());  // hidden in a browser tab
  menu->backButton = back.object();
  menu->quitButton = quit.object();
}

void BuildCrossPromo(Ref<MainMenuNew> menu) {
  auto& c = Canvas("CrossPromo", 2);
  auto& popup = Panel("Popup", c, kCenter, {-370, 0}, {340, 300}, palette::kPanel, 20.0f);
  auto& p = popup.object();
  p.transform().localPosition = engine::Vec3(-370, 0, 0);
  auto& title = Label("Title", p, "MORE GAMES", kTop, {0, -30}, {300, 40},
                      {28, palette::kAccent, ui::TextAlign::Center, true});
  auto& picture = MakeButton("Image", p, "", kCenter, {0, 0}, {310, 160}, palette::kPanelLight, [menu] {
    menu->LogClickPromoImage();
    menu->OpenCrossPromoGameUrl();
  });
  // Built-in content until a promoted picture is cached: a star on the panel colour.
  auto& pictureImage = *picture.object().GetComponent<ui::Image>();
  pictureImage.sprite = "icon_star";
  auto& filler = p.AddComponent<CrossPromoRmtPopup>();
  filler.uiNameText = title;
  filler.promoImage = pictureImage;
  // The corner tab brings the popup to the centre (AppStoreConfig.DoMoreGamePopupCross).
  MakeButton(
      "Tab", p, "+", kBottomLeft, {34, 36}, {44, 44}, palette::kAccent,
      [] {
        Click();
        if (AppStoreConfig::instance) AppStoreConfig::instance->DoMoreGamePopupCross();
      },
      30.0f);
  MakeButton(
      "PlayButton", p, "PLAY NOW", kBottom, {0, 36}, {220, 52}, palette::kGreen,
      [menu] {
        menu->LogClickCrossPromo();
        menu->OpenCrossPromoGameUrl();
      },
      24.0f);
  auto& close = MakeButton(
      "CloseButton", p, "X", kTopRight, {-6, -6}, {48, 48}, palette::kRed,
      [menu] { menu->CloseMoreGamePopupCross(); }, 26.0f);
  close.object().SetActive(false);
  p.SetActive(false);
  menu->crossPromoPopup = p;
  menu->closeBtnPopup = close.object();
  // The long-lived store links object keeps handles: they read as none once this scene goes.
  if (AppStoreConfig::instance) {
    AppStoreConfig::instance->crossPromoPopupRmt = p;
    AppStoreConfig::instance->closeBtnPopup = close.object();
  }
}

// The look settings in the Settings panel: look speed (the stored aim sensitivity),
// inverted vertical look and the aim assist. Each change is stored at once, and the
// mission scene reads them every frame. The controls show what is stored.
class LookSettingsView : public engine::Component {
 public:
  Ref<ui::Slider> speed;
  Ref<ui::Image> speedBar;
  Ref<ui::Text> speedValue, invertText, assistText;
  void Update() override {
    Prefs* prefs = Prefs::Instance();
    if (!prefs) return;
    if (speed) {
      float v = std::clamp(prefs->AimSensitivity(), Prefs::kMinSensitivity, Prefs::kMaxSensitivity);
      if (!(std::abs(speed->value - v) < 1e-4f)) speed->value = v;  // no change event: nothing moved
      if (speedBar) speedBar->fillAmount = std::clamp(speed->normalizedValue(), 0.02f, 1.0f);
      char text[16];
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
      if (speedValue) speedValue->text = text;
    }
    if (invertText) invertText->text = prefs->InvertLook() ? "ON" : "OFF";
    if (assistText) assistText->text = prefs->AimAssistOn(input::Input::ShowTouchControls()) ? "ON" : "OFF";
  }
};

// The Settings panel's layout: two columns of rows, each a label on the left of its
// control, under a small heading; the privacy links and the panel's own buttons below.
namespace settings_layout {
constexpr float kLeft = -250, kRight = 265;         // column centres
constexpr float kLabelDx = -120, kControlDx = 110;  // label and control, from a column's centre
constexpr float kHeading = 185, kRow = 62;          // first heading's height; one row's step
constexpr float Row(int i) {
  return kHeading - 58 - static_cast<float>(i) * kRow;
}
const TextStyle kHeadingStyle{22, palette::kAccent, ui::TextAlign::Left, true};
const TextStyle kLabelStyle{24, palette::kText, ui::TextAlign::Left, true};
}  // namespace settings_layout

// A heading over a column.
void SettingsHeading(Object& w, const char* name, const char* text, float column, float y) {
  using namespace settings_layout;
  Label(name, w, text, kCenter, {column - 20, y}, {420, 36}, kHeadingStyle);
}

// A label and an ON/OFF switch in a row; returns the switch's text.
ui::Text& SettingsSwitch(Object& w, Ref<MainMenuNew> menu, const std::string& name, const char* text,
                         float column, float y, std::function<void()> flip) {
  using namespace settings_layout;
  Label(name + "Label", w, text, kCenter, {column + kLabelDx, y}, {220, 46}, kLabelStyle);
  auto& b =
      MakeButton(name + "Button", w, "", kCenter, {column + kControlDx, y}, {160, 50}, Hex("#263C16FF"));
  b.onClick.Subscribe([menu, flip] {
    menu->PlayClick();
    flip();
  });
  return FillLabel("Text", b.object(), "", {26, palette::kText, ui::TextAlign::Center, true});
}

void BuildLookSettings(Object& w, Ref<MainMenuNew> menu) {
  using namespace settings_layout;
  auto& view = w.AddComponent<LookSettingsView>();
  SettingsHeading(w, "ControlsHeading", "CONTROLS", kLeft, kHeading);
  // Look speed: a slider from the slowest to the fastest the store keeps.
  Label("LookSpeedLabel", w, "LOOK SPEED", kCenter, {kLeft + kLabelDx, Row(0)}, {220, 46}, kLabelStyle);
  auto& track = Panel("LookSpeedSlider", w, kCenter, {kLeft + kControlDx - 10, Row(0)}, {180, 22},
                      Hex("#0E1217FF"), 11.0f);
  auto& slider = track.object().AddComponent<ui::Slider>();
  slider.minValue = Prefs::kMinSensitivity;
  slider.maxValue = Prefs::kMaxSensitivity;
  slider.value = Prefs::Instance() ? Prefs::Instance()->AimSensitivity() : 1.0f;
  slider.onValueChanged.Subscribe([](float v) {
    if (Prefs* prefs = Prefs::Instance()) prefs->AimSensitivity(std::round(v * 10.0f) / 10.0f);
  });
  auto& bar = Panel("Fill", track.object(), {0.0f, 0.5f}, {90, 0}, {180, 22}, palette::kAccent, 11.0f);
  view.speed = slider;
  view.speedBar = bar;
  view.speedValue = Label("LookSpeedValue", w, "", kCenter, {kLeft + kControlDx + 115, Row(0)}, {50, 46},
                          {24, palette::kText, ui::TextAlign::Right, true});
  view.invertText = SettingsSwitch(w, menu, "InvertLook", "INVERT LOOK", kLeft, Row(1), [] {
    if (Prefs* prefs = Prefs::Instance()) prefs->InvertLook(!prefs->InvertLook());
  });
  view.assistText = SettingsSwitch(w, menu, "AimAssist", "AIM ASSIST", kLeft, Row(2), [] {
    if (Prefs* prefs = Prefs::Instance())
      prefs->AimAssist(!prefs->AimAssistOn(input::Input::ShowTouchControls()));
  });
}

// The graphics settings: the 3D view's size (automatic from the frame time, or a fixed
// share of the window) and frames at up to 60 a second. Both are stored at once; the
// front end reads the view's size within half a second and the frame rate at once.
class GraphicsSettingsView : public engine::Component {
 public:
  Ref<ui::Text> qualityText, fpsText;
  // AUTO, then the fixed shares from the sharpest down.
  static constexpr int kChoices[] = {0, 100, 75, 50};
  static void NextQuality() {
    int now = engine::Settings::GetInt(engine::render::kRenderScaleKey, 0);
    size_t at = 0;
    for (size_t i = 0; i < std::size(kChoices); ++i)
      if (kChoices[i] == now) at = i;
    engine::Settings::SetInt(engine::render::kRenderScaleKey, kChoices[(at + 1) % std::size(kChoices)]);
  }
  static void FlipFrameRate() {
    bool on = !engine::Application::highFrameRate();
    engine::Settings::SetInt(engine::Application::kHighFrameRateKey, on ? 1 : 0);
    engine::Application::SetHighFrameRate(on);
  }
  void Update() override {
    int q = engine::Settings::GetInt(engine::render::kRenderScaleKey, 0);
    if (qualityText) qualityText->text = q == 0 ? "AUTO" : std::to_string(q) + "%";
    if (fpsText) fpsText->text = engine::Application::highFrameRate() ? "ON" : "OFF";
  }
};

void BuildGraphicsSettings(Object& w, Ref<MainMenuNew> menu, float y) {
  using namespace settings_layout;
  auto& view = w.AddComponent<GraphicsSettingsView>();
  SettingsHeading(w, "GraphicsHeading", "GRAPHICS", kRight, y);
  view.qualityText =
      SettingsSwitch(w, menu, "Quality", "3D DETAIL", kRight, y - 58, GraphicsSettingsView::NextQuality);
  view.fpsText = SettingsSwitch(w, menu, "HighFrameRate", "60 FPS", kRight, y - 58 - kRow,
                                GraphicsSettingsView::FlipFrameRate);
}

void BuildSettings(Ref<MainMenuNew> menu) {
  using namespace settings_layout;
  auto& c = Canvas("SettingsPanel", 8);
  auto& w = PopupWindow(c, {1000, 600}, "SETTINGS").object();
  BuildLookSettings(w, menu);
  SettingsHeading(w, "SoundHeading", "SOUND", kRight, kHeading);
  Label("MusicLabel", w, "MUSIC", kCenter, {kRight + kLabelDx, Row(0)}, {220, 46}, kLabelStyle);
  auto& music =
      MakeButton("MusicButton", w, "", kCenter, {kRight + kControlDx, Row(0)}, {160, 50}, Hex("#263C16FF"));
  auto& musicSwitch = music.object().AddComponent<ToggleMusic>();
  musicSwitch.musicTxt =
      FillLabel("Text", music.object(), "ON", {26, palette::kText, ui::TextAlign::Center, true});
  musicSwitch.MusicImg = music.object().GetComponent<ui::Image>();
  Ref<ToggleMusic> musicRef(musicSwitch);
  music.onClick.Subscribe([menu, musicRef] {
    menu->PlayClick();
    musicRef->toggleMusicCmd();
  });
  Label("SoundLabel", w, "SOUND", kCenter, {kRight + kLabelDx, Row(1)}, {220, 46}, kLabelStyle);
  auto& sound =
      MakeButton("SoundButton", w, "", kCenter, {kRight + kControlDx, Row(1)}, {160, 50}, Hex("#263C16FF"));
  auto& soundSwitch = sound.object().AddComponent<ToggleVolume>();
  soundSwitch.SoundTxt =
      FillLabel("Text", sound.object(), "ON", {26, palette::kText, ui::TextAlign::Center, true});
  soundSwitch.SoundImg = sound.object().GetComponent<ui::Image>();
  Ref<ToggleVolume> soundRef(soundSwitch);
  sound.onClick.Subscribe([menu, soundRef] {
    menu->PlayClick();
    soundRef->toggleVolume();
  });
  BuildGraphicsSettings(w, menu, Row(2) - 20);
  // The privacy links, under the controls.
  SettingsHeading(w, "PrivacyHeading", "PRIVACY", kLeft, Row(3) - 20);
  auto& privacy = w.AddComponent<PrivacyPolicyBtn>();
  Ref<PrivacyPolicyBtn> privacyRef(privacy);
  MakeButton(
      "PrivacyButton", w, "PRIVACY POLICY", kCenter, {kLeft - 125, Row(3) - 78}, {210, 50},
      palette::kPanelLight, [privacyRef] { privacyRef->OpenPrivacyPolicyUrl(); }, 20.0f);
  // The consent form again: a new answer is kept and applies to AdMob and the banners at once.
  MakeButton(
      "PrivacyChoicesButton", w, "PRIVACY CHOICES", kCenter, {kLeft + 105, Row(3) - 78}, {230, 50},
      palette::kPanelLight,
      [menu] {
        menu->PlayClick();
        ads::Networks::Current().consent->ShowPrivacyOptionsForm([](std::optional<ads::AdError>) {
          engine::MainThread::Post([] {
            if (MonetizationManager* m = MonetizationManager::instance.get()) m->admob().ConsentChanged();
          });
        });
      },
      20.0f);
  // The menu loader, started again from here (its screen steps the bar once a second).
  MakeButton(
      "ReloadButton", w, "RELOAD MENU", kBottom, {-130, 50}, {220, 64}, palette::kPanelLight,
      [menu] {
        menu->PlayClick();
        if (auto* loader = engine::FindComponent<LoadingManager>()) loader->LoadScreenExample();
      },
      22.0f);
  MakeButton(
      "CloseButton", w, "CLOSE", kBottom, {130, 50}, {220, 64}, palette::kSteel,
      [menu] { menu->settingsBtn(false); }, 28.0f);
  menu->settingsPanel = c;
}

void BuildPopups(Ref<MainMenuNew> menu) {
  {
    auto& c = Canvas("MoreGamesPopup", 9);
    auto& w = PopupWindow(c, {600, 340}, "MORE GAMES").object();
    Label("Text", w, "Try the other games of our studio!", kCenter, {0, 20}, {540, 80}, {28, palette::kText});
    ObjectRef self(c);
    MakeButton(
        "OpenButton", w, "OPEN", kBottom, {-130, 56}, {220, 68}, palette::kGreen,
        [menu] { menu->OpenMoreGames(); }, 28.0f);
    MakeButton(
        "CloseButton", w, "CLOSE", kBottom, {130, 56}, {220, 68}, palette::kSteel,
        [self] {
          Click();
          self->SetActive(false);
        },
        28.0f);
    c.SetActive(false);
    menu->moreGamesPopup = c;
  }
  {
    auto& c = Canvas("ExitPopup", 9);
    auto& w = PopupWindow(c, {600, 340}, "EXIT GAME").object();
    auto& anim = w.AddComponent<ui::Animator>();
    anim.states["RatePopupIn"] = {0.3f, false};
    Label("Text", w, "Do you really want to quit?", kCenter, {0, 20}, {540, 80}, {30, palette::kText});
    MakeButton(
        "YesButton", w, "YES", kBottom, {-130, 56}, {220, 68}, palette::kRed, [menu] { menu->YesButton(); },
        30.0f);
    MakeButton(
        "NoButton", w, "NO", kBottom, {130, 56}, {220, 68}, palette::kGreen, [menu] { menu->NoButton(); },
        30.0f);
    c.SetActive(false);
    menu->exitPopup = c;
  }
  {
    auto& c = Canvas("MsgPopup", 9);
    auto& w = PopupWindow(c, {620, 340}, "").object();
    menu->msgHeading = w.Find("Title")->GetComponent<ui::Text>();
    menu->msgDescription = Label("Description", w, "", kCenter, {0, 20}, {560, 110}, {30, palette::kText});
    MakeButton(
        "OKButton", w, "OK", kBottom, {0, 56}, {220, 68}, palette::kGreen, [menu] { menu->OKButton(); },
        30.0f);
    c.SetActive(false);
    menu->msgPopup = c;
  }
}

void BuildLoading(Ref<MainMenuNew> menu) {
  {
    // Shown while the mission scene loads behind it.
    auto& c = Canvas("LoadingPanel", 10);
    Fill("Backdrop", c).AddComponent<ui::Image>().color = palette::kNight;
    Label("Text", c, "LOADING...", kCenter, {0, 20}, {600, 80},
          {56, palette::kText, ui::TextAlign::Center, true});
    Label("Tip", c, "Eliminate every enemy to win the level", kCenter, {0, -50}, {900, 40},
          {26, palette::kTextDim});
    c.SetActive(false);
    menu->loadingPanel = c;
  }
  {
    // The menu loader's screen: a progress bar that steps once a second. Its loader
    // starts only from a control (LoadingManager.LoadScreenExample): starting it on
    // its own here would load this scene again and again.
    auto& c = Canvas("LoadingScreen", 11);
    Fill("Backdrop", c).AddComponent<ui::Image>().color = palette::kNight;
    Label("Title", c, "TARVION", kCenter, {0, 80}, {900, 110},
          {92, palette::kText, ui::TextAlign::Center, true});
    Label("Text", c, "LOADING", kCenter, {0, -40}, {600, 50},
          {30, palette::kTextDim, ui::TextAlign::Center, true});
    auto& bar = Rect("ProgressBar", c, kCenter, {0, -110}, {720, 26});
    auto& track = bar.AddComponent<ui::Image>();
    track.color = Hex("#0E1217FF");
    track.cornerRadius = 13.0f;
    auto& slider = bar.AddComponent<ui::Slider>();
    // The slider serves as a display: it takes no input, and its value comes from the loader.
    slider.interactable = false;
    auto& fill = Fill("Fill", bar).AddComponent<ui::Image>();
    fill.color = palette::kAccent;
    fill.cornerRadius = 13.0f;
    fill.fillAmount = 0.0f;
    Ref<ui::Image> fillRef(fill);
    // The slider has no fill of its own here, so this copies its value to the bar unscaled: 0.25
    // fills a quarter. The loader should therefore keep the value between 0 and 1.
    slider.onValueChanged.Subscribe([fillRef](float v) {
      if (fillRef) fillRef->fillAmount = v;
    });
    c.SetActive(false);

    // The loader has its own root object because the screen's canvas is switched off. That object
    // stays active while the component is disabled, so the Reload button can find it and call it
    // directly.
    auto& loaderObj = engine::CreateObject("LoadingManager");
    auto& loader = loaderObj.AddComponent<LoadingManager>();
    loader.loadingScreenObj = c;
    loader.slider = slider;
    loader.SetEnabled(false);
  }
}

// The game's own rate-us popup: RateManager instantiates this canvas when it is due.
Object& BuildRateUsCanvas() {
  auto& c = Canvas("RateUsCanvas", 12);
  auto& w = PopupWindow(c, {600, 360}, "RATE US").object();
  auto& anim = w.AddComponent<ui::Animator>();
  anim.states["RatePopupIn"] = {0.3f, false};
  anim.states["RatePopupOut"] = {0.25f, false};
  Label("Text", w, "Do you enjoy Tarvion? Give us five stars!", kCenter, {0, 30}, {540, 90},
        {28, palette::kText});
  auto& yes =
      MakeButton("RateNowButton", w, "RATE NOW", kBottom, {-130, 60}, {230, 70}, palette::kGreen, {}, 28.0f);
  auto& later =
      MakeButton("LaterButton", w, "LATER", kBottom, {130, 60}, {230, 70}, palette::kSteel, {}, 28.0f);
  auto& handler = c.AddComponent<RateUsHandler>();
  handler.yesBtn = yes;
  handler.laterBtn = later;
  handler.animator = anim;
  return c;
}

void BuildRateManager() {
  auto& o = engine::CreateObject("RateManager");
  auto& manager = o.AddComponent<RateManager>();
  manager.rateUsCanvasPrefab = {"RateUsCanvas", []() -> Object& { return BuildRateUsCanvas(); }};
}

}  // namespace

void BuildMainMenuScene() {
  // Comes before the first object is created, so a catalogue naming a weapon the mission does not
  // know throws while the scene is still empty.
  auto catalogue = CheckWeaponCatalogue();

  auto& manager = engine::CreateObject("MenuManager");
  auto& menuComponent = manager.AddComponent<MainMenuNew>();
  // The controller exists before its panels because the builders store widgets in it and capture
  // it in their handlers. Its fields stay unset until the matching builder has run.
  Ref<MainMenuNew> menu(menuComponent);

  BuildBackground();
  auto& mainPanel = BuildMainPanel(menu);
  menu->menuCanvas = mainPanel;
  auto& levelCanvas = BuildLevelList(menu);
  menu->levelCanvas = levelCanvas;
  auto& weaponCanvas = BuildShop(menu, catalogue);
  menu->weaponCanvas = weaponCanvas;
  BuildCrossPromo(menu);
  // Has to follow the main panel, the level list and the shop, whose canvases it takes as
  // arguments for the Back button.
  BuildTopBar(menu, levelCanvas, weaponCanvas, mainPanel);
  BuildSettings(menu);
  BuildPopups(menu);
  BuildLoading(menu);
  BuildRateManager();
}

}  // namespace scenes
