/*
 * Tests the weapon list in two ways: queries on lists built in memory, and loading of the
 * catalogue from JSON through the asset system. The query tests compare shared pointers, so a
 * weapon with equal fields but another address does not pass. The file tests point the asset root
 * at a temporary directory, write one catalogue at a time and match the error text of the load.
 * Asset root and cache are shared by the whole process, which is why the fixture restores the root
 * and clears the cache before a load.
 */
#include "progress/weapons_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/engine/assets.h"

namespace {

std::shared_ptr<Weapon> W(float damage, int32_t ammo, int32_t mag, float inaccuracy) {
  auto w = std::make_shared<Weapon>();
  w->damage = damage;
  w->ammo = ammo;
  w->magazineSize = mag;
  w->inaccuracy = inaccuracy;
  return w;
}

TEST(WeaponsInfo, BestQueriesKeepTheLowestPositionOnATie) {
  WeaponsInfo info;
  // Positions 1 and 2 tie in all four measures, so returning the later twin would fail. Accuracy
  // is best where inaccuracy is lowest, here 0.01.
  info.weapons = {W(10, 50, 8, 0.05f), W(30, 90, 30, 0.01f), W(30, 90, 30, 0.01f), W(5, 10, 5, 0.2f)};
  EXPECT_EQ(info.BestDamageWeapon(), info.weapons[1]);
  EXPECT_EQ(info.BestAmmoWeapon(), info.weapons[1]);
  EXPECT_EQ(info.BestMagazineWeapon(), info.weapons[1]);
  EXPECT_EQ(info.BestAccuracyWeapon(), info.weapons[1]);

  WeaponsInfo one;
  // A weapon whose fields are all zero must still win a list of one; a search that starts from a
  // best of 0 and wants something greater would find nothing. An empty list gives null.
  one.weapons = {W(0, 0, 0, 0)};
  for (auto q : {&WeaponsInfo::BestDamageWeapon, &WeaponsInfo::BestAmmoWeapon,
                 &WeaponsInfo::BestMagazineWeapon, &WeaponsInfo::BestAccuracyWeapon}) {
    EXPECT_EQ((one.*q)(), one.weapons[0]);
    EXPECT_EQ((WeaponsInfo{}.*q)(), nullptr);
  }
}

TEST(WeaponsInfo, IndexOfIsByIdentity) {
  WeaponsInfo info;
  info.weapons = {W(1, 1, 1, 1), W(2, 2, 2, 2)};
  auto twin = W(2, 2, 2, 2);  // equal fields, another asset
  EXPECT_EQ(info.IndexOf(info.weapons[1]), 1);
  EXPECT_EQ(info.IndexOf(twin), -1);
  EXPECT_EQ(info.IndexOf(nullptr), -1);
  info.weapons.push_back(info.weapons[0]);  // the first entry wins
  // Position 2 holds the same pointer as position 0, so the search from the front answers 0.
  EXPECT_EQ(info.IndexOf(info.weapons[2]), 0);
}

TEST(WeaponsInfo, NewWeaponDefaults) {
  Weapon w;
  EXPECT_EQ(w.weaponName, "New Weapon");
  EXPECT_EQ(w.weaponImage, "");
  EXPECT_EQ(w.weaponModel, "");
  EXPECT_EQ(w.price, 0);
  EXPECT_EQ(w.damage, 0.0f);
  EXPECT_EQ(w.ammo, 0);
  EXPECT_EQ(w.magazineSize, 0);
  EXPECT_EQ(w.inaccuracy, 0.0f);
}

TEST(WeaponsInfo, PackagedCatalogue) {
  engine::Assets::SetRoot(engine::Assets::Root());  // fresh cache
  auto info = WeaponsInfo::LoadCatalogue();
  // An assert, not an expect, because the lines below index into the list.
  ASSERT_GE(info->weapons.size(), 5u);
  EXPECT_EQ(info->weapons[0]->price, 0);  // the free starting weapon
  for (size_t i = 1; i < info->weapons.size(); ++i) {
    // Prices must rise strictly, so two weapons at the same price fail too; with the first at 0,
    // the others all cost something.
    EXPECT_GT(info->weapons[i]->price, info->weapons[i - 1]->price) << i;
    EXPECT_FALSE(info->weapons[i]->assetName.empty());
    EXPECT_FALSE(info->weapons[i]->weaponImage.empty());
  }
  EXPECT_EQ(WeaponsInfo::LoadCatalogue(), info);  // cached: the same asset
}

class CatalogueFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("tarvion-catalogue-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root / "Data/Weapons");
    // Saved before the switch, and put back in TearDown before the directory is deleted, so the
    // root does not stay on a removed path.
    saved = engine::Assets::Root();
    engine::Assets::SetRoot(root.string());
  }
  void TearDown() override {
    engine::Assets::SetRoot(saved);
    std::filesystem::remove_all(root);
  }
  // The stream is a temporary: it closes at the end of the statement, so the text is on disk
  // before the next load. Opening it again replaces the previous case's content.
  void Write(const std::string& text) { std::ofstream(root / "Data/Weapons/WeaponsInfo.json") << text; }
  // Returns the message of a failed load, or an empty string on success. The cache is cleared
  // first, since a catalogue cached earlier would hide the file just written. Exceptions of other
  // types pass through and fail the test.
  std::string ErrorOf() {
    engine::Assets::ClearCache();
    try {
      WeaponsInfo::LoadCatalogue();
    } catch (const engine::ResourceError& e) {
      return e.what();
    }
    return "";
  }
  std::filesystem::path root;
  std::string saved;
};

TEST_F(CatalogueFileTest, MissingOrBadCatalogueNamesTheFileAndTheProblem) {
  // Registering a second type lets the wrong-type case get past the type lookup and fail because
  // the asset is not a WeaponsInfo.
  engine::Assets::RegisterType("OtherTestAsset", [](const nlohmann::json&, const std::string&) {
    return std::make_shared<engine::Asset>();
  });
  // Nothing has been written yet, so this load meets a missing file.
  EXPECT_NE(ErrorOf().find("Data/Weapons/WeaponsInfo.json: the weapon catalogue is missing"),
            std::string::npos);

  // Kept without its braces so that a case can append a field. An appended "price":-500 repeats a
  // key already present, and the expected errors rely on the later value taking effect.
  const std::string entry =
      R"("assetName":"Pistol","weaponName":"PISTOL","weaponImage":"Weapons/Pistol","price":0,)"
      R"("damage":12.5,"ammo":60,"magazineSize":12,"inaccuracy":0.03)";
  std::string many;
  // One more than the limit of 256. The names W0 to W256 differ and the values are in range, so
  // the count is the one thing wrong.
  for (int i = 0; i < 257; ++i)
    many +=
        std::string(i ? "," : "") + R"({"assetName":"W)" + std::to_string(i) +
        R"(","weaponName":"W","weaponImage":"","price":0,"damage":1,"ammo":1,"magazineSize":1,"inaccuracy":0})";
  struct Case {
    // Two numbers are chosen for narrowing: 4294967296 is 2^32 and would wrap to 0 in 32 bits, and
    // 1e39 is above the largest float. The 100000 open brackets are never closed, yet the depth
    // must be reported, so the limit has to act during parsing and not after it.
    std::string json;
    std::string problem;
  } cases[] = {
      {"{\"$type\":\"WeaponsInfo\",\"weapons\":[", "malformed JSON"},
      {R"({"$type":"OtherTestAsset","weapons":[]})", "not a WeaponsInfo asset"},
      {R"({"$type":"WeaponsInfo"})", "weapons: missing or not a list"},
      {R"({"$type":"WeaponsInfo","weapons":[]})", "weapons: the list is empty"},
      {R"({"$type":"WeaponsInfo","weapons":[7]})", "weapons[0]: not an object"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(},{"assetName":"SMG"}]})",
       "weapons[1].weaponName: missing or not a text"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"price":"free"}]})",
       "weapons[0].price: missing or not an integer"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"ammo":4294967296}]})",
       "weapons[0].ammo: outside the 32-bit integer range"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"damage":"high"}]})",
       "weapons[0].damage: missing or not a number"},
      // Values no weapon can have: a negative price paid the player for buying.
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"price":-500}]})",
       "weapons[0].price: -500 is outside 0..2147483647"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"ammo":0}]})",
       "weapons[0].ammo: 0 is outside 1.."},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"magazineSize":-1}]})",
       "weapons[0].magazineSize: -1 is outside 1..10000"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"damage":0}]})",
       "weapons[0].damage: must be above 0 to 1e+06"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"damage":1e39}]})",
       "weapons[0].damage: must be"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(,"inaccuracy":-0.1}]})",
       "weapons[0].inaccuracy: must be from 0 to 1"},
      {R"({"$type":"WeaponsInfo","weapons":[{)" + entry + "},{" + entry + R"(}]})",
       "weapons[1].assetName: \"Pistol\" is already used by weapons[0]"},
      {R"({"$type":"WeaponsInfo","weapons":[)" + many + "]}", "weapons: lists 257 weapons; at most 256"},
      {"{\"$type\":\"WeaponsInfo\",\"weapons\":" + std::string(100000, '[') + "}", "nested deeper than 64"},
  };
  for (const auto& c : cases) {
    Write(c.json);
    std::string err = ErrorOf();
    EXPECT_NE(err.find("Data/Weapons/WeaponsInfo.json: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.problem), std::string::npos) << c.json << "\n -> " << err;
  }

  // The unchanged entry loads without error, which shows that the cases built on it failed because
  // of what they added.
  Write(R"({"$type":"WeaponsInfo","weapons":[{)" + entry + R"(}]})");
  EXPECT_EQ(ErrorOf(), "");
  auto info = WeaponsInfo::LoadCatalogue();
  EXPECT_EQ(info->weapons[0]->assetName, "Pistol");
  EXPECT_EQ(info->weapons[0]->damage, 12.5f);
  // The entry has no weaponModel, so that field is optional and stays empty, unlike weaponName,
  // whose absence is an error above.
  EXPECT_EQ(info->weapons[0]->weaponModel, "");
}

}  // namespace
