// The weapon shop of the main menu scene: showing, buying and equipping weapons.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/engine/ui/color_utility.h"
#include "platform/kit/balance.h"
#include "progress/weapons_info.h"
#include "scenes/menu_fixture.h"

using engine::Settings;
using engine::ui::ColorUtility;
using menus_test::MenuFixture;

namespace {

// Equip button tint while the weapon on display is the equipped one; the tests pair it with the
// label EQUIPED.
const engine::Color kGreen = ColorUtility::Parse("#263C16FF");
// Equip button tint for a weapon that is owned but not equipped; the tests pair it with the label
// EQUIP.
const engine::Color kBrown = ColorUtility::Parse("#8E833FFF");
// Marks the list button of the weapon on display. RedButtons compares it exactly, so a slightly
// different red is reported as a failure.
const engine::Color kRed(1, 0, 0, 1);
const engine::Color kWhite(1, 1, 1, 1);

// The second weapon's price in the packaged catalogue.
int32_t SmgPrice() {
  // Reading the price from the catalogue keeps the purchase cases right when the price changes.
  // Index 1 is also the list button number and the number in the key HasWeaponNumber1.
  return WeaponsInfo::LoadCatalogue()->weapons[1]->price;
}

// The shop as the player sees it.
struct Shop : MenuFixture {
  using MenuFixture::MenuFixture;
  // Takes the player's route into the shop, menu first and then its weapons button. Tests that
  // need a menu whose shop has shown nothing, or one that opens the shop by itself, call OpenMenu
  // directly.
  void Open() {
    OpenMenu();
    EXPECT_TRUE(Press("MenuCanvas/WeaponsButton"));
  }
  // The number counts from 0 like the catalogue: Weapon(1) gives
  // "WeaponCanvas/WeaponList/Weapon1", the SMG.
  std::string Weapon(int i) const { return "WeaponCanvas/WeaponList/Weapon" + std::to_string(i); }
  bool Select(int i) const { return Press(Weapon(i)); }
  // Collects the positions of the highlighted list buttons in rising order, so one weapon on
  // display gives a vector such as {1}. A button that is neither red nor white fails the test
  // here.
  std::vector<int> RedButtons() const {
    std::vector<int> red;
    for (int i = 0; i < 6; ++i) {
      auto c = At(Weapon(i)).GetComponent<engine::ui::Image>()->color;
      if (c == kRed)
        red.push_back(i);
      else
        EXPECT_EQ(c, kWhite) << "weapon button " << i;
    }
    return red;
  }
  engine::Color EquipTint() const {
    return At("WeaponCanvas/Display/EquipButton").GetComponent<engine::ui::Image>()->color;
  }
  std::string EquipLabel() const { return TextAt("WeaponCanvas/Display/EquipButton/Text"); }
  // Asks Prefs instead of reading the stored key, so the answer is the one the game's own code
  // gets.
  bool Owned(int i) const { return Prefs::Instance()->HasWeapon(i); }
};

// Nothing is seeded, so the shop has to work from its defaults. An owned weapon shows the equip
// button, an unowned one shows the buy button with its price, and the two never appear together.
TEST(WeaponShop, FreshInstallShowsTheStarterEquippedAndTheNextForSale) {
  Shop s;
  s.Open();
  EXPECT_TRUE(s.Active("WeaponCanvas"));
  EXPECT_EQ(s.TextAt("WeaponCanvas/Display/WeaponName"), "PISTOL");
  EXPECT_EQ(s.At("WeaponCanvas/Display/WeaponImage").GetComponent<engine::ui::Image>()->sprite,
            "Weapons/Pistol");
  EXPECT_TRUE(s.Active("WeaponCanvas/Display/EquipButton"));
  EXPECT_EQ(s.EquipLabel(), "EQUIPED");
  EXPECT_EQ(s.EquipTint(), kGreen);
  EXPECT_FALSE(s.Active("WeaponCanvas/Display/BuyButton"));
  EXPECT_FALSE(s.Active("WeaponCanvas/Display/PriceTag"));
  EXPECT_EQ(s.RedButtons(), std::vector<int>{0});

  // Selecting is enough to switch the display and move the highlight from button 0 to button 1;
  // nothing is bought by it.
  EXPECT_TRUE(s.Select(1));
  EXPECT_EQ(s.TextAt("WeaponCanvas/Display/WeaponName"), "SMG");
  EXPECT_EQ(s.TextAt("WeaponCanvas/Display/PriceTag/Text"), std::to_string(SmgPrice()));
  EXPECT_TRUE(s.Active("WeaponCanvas/Display/BuyButton"));
  EXPECT_TRUE(s.Active("WeaponCanvas/Display/PriceTag"));
  EXPECT_FALSE(s.Active("WeaponCanvas/Display/EquipButton"));
  EXPECT_EQ(s.RedButtons(), std::vector<int>{1});
}

// One attempt to buy the SMG. The starting cash is the price plus overPrice, so -1 leaves the
// player one short.
struct BuyCase {
  const char* name;
  int32_t overPrice;       // cash above the SMG's price (below it when negative)
  const char* failingKey;  // a write the store refuses, or nullptr
  bool bought;
  const char* message;  // the popup's description, or nullptr for none
};

// Has no members because each case seeds different cash and so builds its own Shop inside the
// test.
class WeaponShopPurchase : public ::testing::TestWithParam<BuyCase> {};

// A purchase must take full effect or none: cash, ownership, the equipped weapon, the event and
// the popup are checked together in both branches.
TEST_P(WeaponShopPurchase, BuysOnlyWhenPaidForAndKept) {
  const BuyCase& c = GetParam();
  const int32_t cash = SmgPrice() + c.overPrice;
  // The callback seeds the cash before Open shows the menu. It captures cash by reference, which
  // holds because cash is declared before s and outlives it.
  Shop s([&] { Settings::SetInt("Cash", cash); });
  s.Open();
  // The refusal is armed only after the cash has been seeded. Armed earlier, the "Cash" case would
  // refuse the test's own set-up write instead of the purchase's.
  if (c.failingKey) s.store->failKeys.insert(c.failingKey);
  ASSERT_TRUE(s.Select(1));  // SMG
  EXPECT_TRUE(s.Press("WeaponCanvas/Display/BuyButton"));
  // A frame passes before the labels and events are read, so the checks see the shop after an
  // update.
  s.Frames(1);
  std::vector<std::string> events = remote::Analytics::SessionEvents();
  if (c.bought) {
    // The default of -1 tells a missing key from an empty purse: ExactPrice really does leave 0.
    EXPECT_EQ(Settings::GetInt("Cash", -1), cash - SmgPrice());
    EXPECT_TRUE(s.Owned(1));
    // Buying also equips, without a press on the equip button.
    EXPECT_EQ(Prefs::Instance()->SelectedWeapon(), 1);
    EXPECT_EQ(s.EquipLabel(), "EQUIPED");
    EXPECT_EQ(s.EquipTint(), kGreen);
    EXPECT_FALSE(s.Active("WeaponCanvas/Display/BuyButton"));
    EXPECT_FALSE(s.Active("MsgPopup"));
    EXPECT_EQ(std::count(events.begin(), events.end(), "CALL_BuyWeapon_SMG"), 1);
    EXPECT_EQ(s.TextAt("TopBar/CashPanel/CashText"), std::to_string(cash - SmgPrice()));
  } else {
    // The old amount must still be stored whichever of the two writes was refused, so the player
    // never pays for a weapon that was not kept.
    EXPECT_EQ(Settings::GetInt("Cash", -1), cash);
    EXPECT_FALSE(s.Owned(1));
    EXPECT_EQ(Prefs::Instance()->SelectedWeapon(), 0);
    // The weapon stays on sale after a failure, so the player can try again.
    EXPECT_TRUE(s.Active("WeaponCanvas/Display/BuyButton"));
    EXPECT_FALSE(s.Active("WeaponCanvas/Display/EquipButton"));
    EXPECT_TRUE(s.Active("MsgPopup"));
    EXPECT_EQ(s.TextAt("MsgPopup/Window/Title"), "INFO!");
    EXPECT_EQ(s.TextAt("MsgPopup/Window/Description"), c.message);
    EXPECT_EQ(std::count(events.begin(), events.end(), "CALL_BuyWeapon_SMG"), 0);
  }
}

// The name of each case becomes the end of the test's name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cash, WeaponShopPurchase,
    ::testing::Values(BuyCase{"ExactPrice", 0, nullptr, true, nullptr},
                      BuyCase{"MoreThanThePrice", 600, nullptr, true, nullptr},
                      BuyCase{"OneShort", -1, nullptr, false, "You need more cash"},
                      // The ownership is written first: a refused cash write must take it back.
                      BuyCase{"CashWriteRefused", 0, "Cash", false, MainMenuNew::kPurchaseNotSaved},
                      BuyCase{"OwnershipWriteRefused", 0, "HasWeaponNumber1", false,
                              MainMenuNew::kPurchaseNotSaved}),
    [](const auto& i) { return std::string(i.param.name); });

// Buying weapon 1 equips it, which leaves weapon 0 owned but not equipped. That is the one state
// with the brown EQUIP button, and pressing it must turn the display green at once.
TEST(WeaponShop, AfterAPurchaseTheOldWeaponShowsBrownEquipUntilEquipped) {
  Shop s([] { Settings::SetInt("Cash", SmgPrice()); });
  s.Open();
  s.Select(1);
  s.Press("WeaponCanvas/Display/BuyButton");
  s.Select(0);
  EXPECT_EQ(s.EquipLabel(), "EQUIP");
  EXPECT_EQ(s.EquipTint(), kBrown);
  EXPECT_TRUE(s.Press("WeaponCanvas/Display/EquipButton"));
  EXPECT_EQ(Prefs::Instance()->SelectedWeapon(), 0);
  EXPECT_EQ(s.EquipLabel(), "EQUIPED");
  EXPECT_EQ(s.EquipTint(), kGreen);
}

// Display names with a blank ("ASSAULT RIFLE") still give a valid event name, so the
// purchase reaches the queue and not only the log.
TEST(WeaponShop, EveryPurchaseOfTheCatalogueIsLoggedAsAValidEvent) {
  // Enough for all five purchases in a row, so no press is turned down for lack of cash.
  Shop s([] { Settings::SetInt("Cash", 1000000); });
  s.Open();
  // In catalogue order from position 1. The blank in a display name becomes an underscore, so
  // "ASSAULT RIFLE" ends up as CALL_BuyWeapon_ASSAULT_RIFLE.
  const char* expected[] = {"CALL_BuyWeapon_SMG", "CALL_BuyWeapon_SHOTGUN", "CALL_BuyWeapon_ASSAULT_RIFLE",
                            "CALL_BuyWeapon_MARKSMAN_RIFLE", "CALL_BuyWeapon_LMG"};
  // Starts at 1 because weapon 0 is owned from the beginning and cannot be bought.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(s.Select(i));
    ASSERT_TRUE(s.Press("WeaponCanvas/Display/BuyButton"));
    s.Frames(1);
  }
  std::vector<std::string> stored;
  // rfind with position 0 can match only at the very start, so it works as a prefix test and
  // leaves other stored events out.
  for (auto& e : remote::Analytics::StoredEvents())
    if (e.name.rfind("CALL_BuyWeapon_", 0) == 0) stored.push_back(e.name);
  // Comparing whole vectors also catches a purchase logged twice, left out or stored in another
  // order.
  EXPECT_EQ(stored, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

// The handler is called directly because the buy button is hidden while an owned weapon is on
// display.
TEST(WeaponShop, BuyingAnOwnedWeaponOnlyClicks) {
  Shop s([] { Settings::SetInt("Cash", 5000); });
  s.Open();
  // Opening the shop may already have clicked, so only the difference counts.
  int before = s.Clicks();
  s.Menu().BuyWeaponBtn_OnClick();  // the starter is shown and owned
  EXPECT_EQ(s.Clicks(), before + 1);
  EXPECT_EQ(Settings::GetInt("Cash", 0), 5000);
  EXPECT_FALSE(s.Active("MsgPopup"));
  EXPECT_TRUE(remote::Analytics::SessionEvents().empty());
}

TEST(WeaponShop, BuyAndEquipWithNoWeaponShownDoNothing) {
  Shop s([] { Settings::SetInt("Cash", 5000); });
  s.OpenMenu();  // the shop has shown nothing yet
  ASSERT_EQ(s.Menu().selectedWeapon, nullptr);
  s.Menu().BuyWeaponBtn_OnClick();
  s.Menu().equipWeapon();
  EXPECT_EQ(Settings::GetInt("Cash", 0), 5000);
  // HasKey is used because reading with a default could not tell a stored 0 from no write at all.
  EXPECT_FALSE(Settings::HasKey("SelectedWeapon"));
  EXPECT_FALSE(s.Active("MsgPopup"));
  EXPECT_FALSE(s.Menu().BuyWeapon(nullptr));

  // A weapon that is not in the catalogue has position -1: shown, but never bought or equipped.
  Weapon stranger;
  stranger.weaponName = "STRANGER";
  // A price of 1 against 5000 in cash means that lack of money cannot be what stops the purchase.
  stranger.price = 1;
  s.Menu().SelectWeapon(&stranger);
  EXPECT_TRUE(s.RedButtons().empty());
  s.Menu().BuyWeaponBtn_OnClick();
  s.Menu().equipWeapon();
  EXPECT_EQ(Settings::GetInt("Cash", 0), 5000);
  EXPECT_FALSE(Settings::HasKey("SelectedWeapon"));
  // The key that a write of ownership for position -1 would have created.
  EXPECT_FALSE(Settings::HasKey("HasWeaponNumber-1"));
}

// The static flag makes OpenMenu lead straight to the shop, with no press on the weapons button.
// Ownership is seeded along with the equipped position, so weapon 3 is one the player really has.
TEST(WeaponShop, OpenedFromALevelShowsTheEquippedWeapon) {
  Shop s([] {
    Settings::SetInt("HasWeaponNumber3", 1);
    Settings::SetInt("SelectedWeapon", 3);
  });
  MainMenuNew::isWeaponPressed = true;
  s.OpenMenu();
  ASSERT_TRUE(s.Active("WeaponCanvas"));
  EXPECT_EQ(s.TextAt("WeaponCanvas/Display/WeaponName"), "ASSAULT RIFLE");
  EXPECT_EQ(s.EquipLabel(), "EQUIPED");
  EXPECT_EQ(s.RedButtons(), std::vector<int>{3});
}

// A stored equipped position outside the catalogue (an older build's, or a damaged
// value) plays weapon 0 in the level; the shop shows weapon 0 equipped, not a blank.
TEST(WeaponShop, AStaleEquippedWeaponShowsWeaponZeroAsTheLevelPlaysIt) {
  // The catalogue has positions 0 to 5, so 6 is the first one past its end and -1 the first before
  // it; 99 and the smallest integer lie far outside on either side.
  for (int32_t stale : {6, 99, -1, std::numeric_limits<int32_t>::min()}) {
    for (bool fromLevel : {false, true}) {
      SCOPED_TRACE("SelectedWeapon " + std::to_string(stale) + (fromLevel ? ", opened from a level" : ""));
      Shop s([&] { Settings::SetInt("SelectedWeapon", stale); });
      // Set in both directions, because the flag is static and a true from an earlier pass could
      // otherwise carry over.
      MainMenuNew::isWeaponPressed = fromLevel;
      if (fromLevel)
        s.OpenMenu();
      else
        s.Open();
      ASSERT_TRUE(s.Active("WeaponCanvas"));
      EXPECT_EQ(s.TextAt("WeaponCanvas/Display/WeaponName"), "PISTOL");
      EXPECT_EQ(s.At("WeaponCanvas/Display/WeaponImage").GetComponent<engine::ui::Image>()->sprite,
                "Weapons/Pistol");
      EXPECT_TRUE(s.Active("WeaponCanvas/Display/EquipButton"));
      EXPECT_EQ(s.EquipLabel(), "EQUIPED");
      EXPECT_EQ(s.EquipTint(), kGreen);
      EXPECT_FALSE(s.Active("WeaponCanvas/Display/BuyButton"));
      EXPECT_EQ(s.RedButtons(), std::vector<int>{0});
      EXPECT_EQ(Settings::GetInt("SelectedWeapon", 0), stale);  // showing it stores nothing
      // Weapon 1 is for sale as usual, and weapon 0 shows equipped again afterwards.
      EXPECT_TRUE(s.Select(1));
      EXPECT_TRUE(s.Active("WeaponCanvas/Display/BuyButton"));
      EXPECT_TRUE(s.Select(0));
      EXPECT_EQ(s.EquipLabel(), "EQUIPED");
    }
  }
}

TEST(WeaponShop, FreeCashRewardPaysAndSaysSo) {
  Shop s([] { Settings::SetInt("Cash", 10); });
  s.Open();
  // Shown by hand first, so that finding it hidden afterwards proves that RewardCoins hid it.
  s.At("WeaponCanvas/FreeCashButton").SetActive(true);
  s.Menu().RewardCoins();
  // 10 in cash plus a reward of 50.
  EXPECT_EQ(Settings::GetInt("Cash", 0), 60);
  EXPECT_FALSE(s.Active("WeaponCanvas/FreeCashButton"));
  EXPECT_EQ(s.TextAt("MsgPopup/Window/Title"), "CONGRATULATIONS!");
  EXPECT_EQ(s.TextAt("MsgPopup/Window/Description"), "Your reward have been added successfully");
}

}  // namespace

namespace {

// The catalogue holds damage per projectile and the balance data holds the number of projectiles,
// joined by assetName. The product is cut to a whole number only at the end: 7.5 damage with 3
// pellets shows 22, whereas cutting first would give 21.
TEST(WeaponShop, DamageIsWhatAShotDealsPelletsIncluded) {
  Shop s;
  s.Open();
  auto catalogue = WeaponsInfo::LoadCatalogue();
  auto balance = kit::Balance::LoadPackaged();
  for (size_t i = 0; i < catalogue->weapons.size(); ++i) {
    const auto& w = *catalogue->weapons[i];
    SCOPED_TRACE(w.assetName);
    ASSERT_TRUE(s.Select(static_cast<int>(i)));
    s.Frames(1);
    int pellets = balance->HandlingFor(w.assetName).projectiles;
    EXPECT_EQ(s.TextAt("WeaponCanvas/Display/DamageStat/Value"),
              std::to_string(static_cast<int>(w.damage * static_cast<float>(pellets))));
  }
}

}  // namespace
