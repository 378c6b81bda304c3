// Player placement and the in-level weapon loadout in the real mission scene.
#include <algorithm>
#include <string>
#include <vector>

#include "game/level_fixture.h"
#include "game/level_rules.h"
#include "platform/engine/log.h"
#include "platform/kit/arena.h"

namespace {

using namespace scenes::level_paths;

// Collects log lines while it lives.
struct LogCapture {
  // Declared before id, so the vector already exists when the constructor registers a sink that
  // appends to it.
  std::vector<std::string> lines;
  int id;
  // The sink holds this object's address, so a capture has to stay where it was built, and its
  // destructor must take the sink out again.
  LogCapture() : id(engine::Log::AddSink([this](std::string_view l) { lines.emplace_back(l); })) {}
  ~LogCapture() { engine::Log::RemoveSink(id); }
  // Matches whole lines only; a message with extra text around it does not count.
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
};

// Fills only the fields the loadout tests look at; the others keep Weapon's defaults.
std::shared_ptr<Weapon> Entry(const std::string& assetName, float damage, int32_t magazine, int32_t ammo,
                              float inaccuracy = 0.05f) {
  auto w = std::make_shared<Weapon>();
  w->assetName = assetName;
  w->damage = damage;
  w->magazineSize = magazine;
  w->ammo = ammo;
  w->inaccuracy = inaccuracy;
  return w;
}

class PlacementLoadoutTest : public LevelFixture {
 protected:
  // Before the first frame: the controller has woken with the packaged catalogue;
  // a test catalogue replaces it for the first-frame set-up.
  void UseCatalogue(std::vector<std::shared_ptr<Weapon>> weapons) {
    auto info = std::make_shared<WeaponsInfo>();
    info->weapons = std::move(weapons);
    // Only the controller's pointer changes. Kit weapons already built from the packaged catalogue
    // keep their values until the first-frame set-up writes over them.
    gc().weaponsInfo = info;
  }
};

TEST_F(PlacementLoadoutTest, PlayerStartsOnTheLevelsMarkerAndMarkersGoAfterFiveRealSeconds) {
  LogCapture log;
  Load(2);
  // Chosen during the load, before any frame; the same 14 picks the expected marker from the arena
  // data below.
  EXPECT_EQ(GameController::positionIndex, 14);
  EXPECT_EQ(log.Count("CURRENT LEVEL_______2"), 1);
  EXPECT_EQ(log.Count("RESTO CURRENT LEVEL_______2"), 1);
  Frames(1);
  Harmless();
  auto arena = kit::Arena::Load("Maps/arena");
  engine::Vec3 marker = arena->playerPositions[14];
  engine::Vec3 feet = player().Feet();
  EXPECT_NEAR(feet.x, marker.x, 1e-3);
  EXPECT_NEAR(feet.z, marker.z, 1e-3);
  engine::ObjectRef first = gc().playerPosition[0];
  rt.SetTimeScale(0.0f);  // a pause does not hold the removal back
  // With the frame already run this makes about 4.92 s, short of five; the next 0.2 s takes it to
  // about 5.12 s.
  Seconds(4.9);
  EXPECT_TRUE(first);
  Seconds(0.2);
  for (auto& m : gc().playerPosition) EXPECT_FALSE(m);
  // The list keeps its 24 entries; only the objects behind them are gone.
  EXPECT_EQ(gc().playerPosition.size(), 24u);
}

TEST_F(PlacementLoadoutTest, EquippedWeaponStatisticsGoIntoItsKitWeapon) {
  // The kit's damage is a whole number and the fraction is cut off, not rounded: 12.9 becomes 12
  // and 0.99 becomes 0.
  struct Case {
    int32_t selected;
    const char* kitName;
    float damage;
    int32_t kitDamage;
  } cases[] = {{1, "SMG", 12.9f, 12}, {2, "Shotgun", 0.99f, 0}};
  for (const auto& c : cases) {
    LogCapture log;
    Prefs::Instance()->SelectedWeapon(c.selected);
    Load(1);
    // Only the selected entry takes the case's damage. The other keeps 16 or 14, so values taken
    // from the wrong entry would show.
    UseCatalogue({Entry("Pistol", 20, 12, 60), Entry("SMG", c.selected == 1 ? c.damage : 16, 30, 90, 0.07f),
                  Entry("Shotgun", c.selected == 2 ? c.damage : 14, 30, 90, 0.07f)});
    Frames(1);
    Harmless();
    EXPECT_EQ(log.Count(std::string("SELECTED WEAPON________") + c.kitName), 1);
    kit::WeaponBehavior& w = kitWeapon(c.kitName);
    // The magazine size fills all three bullet fields, so the weapon starts loaded, and the 90
    // rounds of ammo are not reduced for it.
    EXPECT_EQ(w.bulletsLeft, 30);
    EXPECT_EQ(w.bulletsPerClip, 30);
    EXPECT_EQ(w.bulletsToReload, 30);
    EXPECT_EQ(w.ammo, 90);
    EXPECT_EQ(w.damage, c.kitDamage);
    EXPECT_EQ(w.shotSpread, 0.07f);
    Seconds(0.5);  // the select-weapon sequence
    EXPECT_EQ(player().weapons->ActiveWeapon(), &w);
    Frames(1);
    // The doubled backslash is a C++ escape; the label holds a single one between magazine and
    // ammo.
    EXPECT_EQ(text(kAmmoText).text, "30 \\ 90");
  }
}

TEST_F(PlacementLoadoutTest, StoredWeaponOutsideTheCatalogueUsesWeaponZero) {
  // One value past the end of the two-entry catalogue and one below zero, to cover both sides of
  // the range check.
  for (int32_t stored : {99, -1}) {
    LogCapture log;
    Prefs::Instance()->SelectedWeapon(stored);
    Load(1);
    UseCatalogue({Entry("Pistol", 20, 12, 60), Entry("SMG", 16, 30, 150)});
    Frames(1);
    Seconds(0.5);
    Harmless();
    EXPECT_EQ(player().weapons->ActiveWeapon()->object().name(), "Pistol");
    EXPECT_EQ(kitWeapon("Pistol").ammo, 60);
    EXPECT_EQ(log.Count("SelectedWeapon " + std::to_string(stored) +
                        " is not in the weapon catalogue; using weapon 0"),
              1);
    // The fallback goes through the ordinary selection, so it is logged like a chosen weapon.
    EXPECT_EQ(log.Count("SELECTED WEAPON________Pistol"), 1);
    EXPECT_EQ(engine::Settings::GetInt("SelectedWeapon"), stored);  // not rewritten
  }
}

TEST_F(PlacementLoadoutTest, EntryWithoutAKitWeaponLoadsAndSelectsNothing) {
  Prefs::Instance()->SelectedWeapon(1);
  Load(1);
  UseCatalogue({Entry("Pistol", 20, 12, 60), Entry("Railgun", 99, 3, 3)});
  int32_t authored = WeaponsInfo::LoadCatalogue()->weapons[1]->ammo;  // the scene authors its kit SMG from it
  Frames(1);
  Seconds(0.5);
  EXPECT_EQ(player().weapons->ActiveWeapon()->object().name(), "Pistol");  // the start weapon stays
  // Entry 1 is the Railgun, and its ammo of 3 must not land in the kit weapon at the same
  // position: matching goes by name, not by index.
  EXPECT_EQ(kitWeapon("SMG").ammo, authored);
  EXPECT_EQ(gc().GetWeaponBehavior("Railgun"), nullptr);
  EXPECT_EQ(gc().GetWeaponBehavior("pistol"), nullptr);  // names match exactly
}

TEST_F(PlacementLoadoutTest, OnlyOwnedWeaponsTakePartInSwitching) {
  Prefs::Instance()->SetHasWeaponStatus(2, true);  // weapons 0 (from the start) and 2 of 4
  Load(1);
  UseCatalogue({Entry("Pistol", 20, 12, 60), Entry("SMG", 16, 30, 150), Entry("Shotgun", 14, 8, 48),
                Entry("AssaultRifle", 28, 30, 180)});
  auto& order = gc().fpsPlayerScript->GetComponent<kit::WeaponsComponent>()->weaponOrder;
  // The checks below reach slot 4: position 0 plus the four catalogue weapons.
  ASSERT_GE(order.size(), 5u);
  auto slot = [&](size_t i) { return order[i]->GetComponent<kit::WeaponBehavior>(); };
  slot(0)->cycleSelect = true;  // position 0 keeps whatever the scene gave it
  // Every flag is raised first, so a false found below must have been written by the set-up.
  for (size_t i = 1; i < order.size(); ++i) slot(i)->cycleSelect = true;
  Frames(1);
  EXPECT_TRUE(slot(0)->cycleSelect);
  // Catalogue weapon i sits in slot i + 1, so owning weapons 0 and 2 leaves slots 1 and 3
  // selectable and clears 2 and 4.
  EXPECT_TRUE(slot(1)->cycleSelect);
  EXPECT_FALSE(slot(2)->cycleSelect);
  EXPECT_TRUE(slot(3)->cycleSelect);
  EXPECT_FALSE(slot(4)->cycleSelect);

  // A kit weapon list of length 1: nothing changes.
  kit::PlayerDef def;
  def.name = "Solo";
  kit::WeaponDef only;
  only.name = "Only";
  only.cycleSelect = true;
  def.weapons = {only};
  auto& solo = kit::MakePlayer(def, engine::Vec3(0, 0, 0));
  gc().player = solo.GetComponent<kit::Player>();
  // Called directly, as the first-frame set-up is already over. The only weapon sits at position
  // 0, which the loadout leaves alone, and there is no slot 1 for catalogue weapon 0.
  gc().GetPrefsStoreSelectionWeapons();
  EXPECT_TRUE(solo.GetComponent<kit::WeaponsComponent>()
                  ->weaponOrder[0]
                  ->GetComponent<kit::WeaponBehavior>()
                  ->cycleSelect);
}

TEST_F(PlacementLoadoutTest, SceneWeaponsMatchTheCatalogue) {
  Load(1);
  Frames(1);
  auto catalogue = WeaponsInfo::LoadCatalogue();
  auto& order = gc().fpsPlayerScript->GetComponent<kit::WeaponsComponent>()->weaponOrder;
  // One more than the catalogue because position 0 is not one of its weapons. The exact size also
  // keeps order[i + 1] in range.
  ASSERT_EQ(order.size(), catalogue->weapons.size() + 1);
  for (size_t i = 0; i < catalogue->weapons.size(); ++i)
    EXPECT_EQ(order[i + 1]->name(), catalogue->weapons[i]->assetName);
  EXPECT_EQ(gc().GetWeaponBehavior(catalogue->weapons[0]->assetName),
            order[1]->GetComponent<kit::WeaponBehavior>());
}

}  // namespace
