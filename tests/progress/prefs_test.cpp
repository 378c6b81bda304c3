#include "progress/prefs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/engine/runtime.h"
#include "platform/engine/store.h"

using engine::Settings;

namespace {

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::SetCurrentStore(engine::MakeMemoryStore()); }
  Prefs& MakePrefs(const char* name = "Prefs", float defaultSensi = 0.0f) {
    auto& o = engine::CreateObject(name);
    auto& p = o.AddComponent<Prefs>();
    p.defaultSensi = defaultSensi;
    return p;
  }
  engine::Runtime rt;
};

TEST_F(PrefsTest, FreshInstallDefaults) {
  Prefs& p = MakePrefs("Prefs", 2.5f);
  EXPECT_EQ(Prefs::Instance(), &p);
  EXPECT_EQ(p.CurrentCash(), 0);
  EXPECT_EQ(p.SelectedWeapon(), 0);
  EXPECT_TRUE(p.HasWeapon(0));
  EXPECT_FALSE(p.HasWeapon(1));
  EXPECT_TRUE(p.IsFirstGame());
  EXPECT_FALSE(p.IsRateDone());
  EXPECT_EQ(p.RateUsCounter(), 0);
  EXPECT_EQ(p.AimSensitivity(), 2.5f);
  // Nothing is written at start-up.
  EXPECT_TRUE(engine::CurrentStore().All().empty());
}

TEST_F(PrefsTest, PropertiesGoStraightToTheirKeys) {
  Prefs& p = MakePrefs();
  p.CurrentCash(-40);  // no clamping
  p.SelectedWeapon(3);
  p.AimSensitivity(0.75f);
  p.RateUsCounter(7);
  p.IsRateDone(true);
  p.IsFirstGame(false);
  EXPECT_EQ(Settings::GetInt("Cash"), -40);
  EXPECT_EQ(Settings::GetInt("SelectedWeapon"), 3);
  EXPECT_EQ(Settings::GetFloat("AimSensitivity"), 0.75f);
  EXPECT_EQ(Settings::GetInt("RateUsCounter"), 7);
  EXPECT_EQ(Settings::GetInt("IsRateDone"), 1);
  EXPECT_EQ(Settings::GetInt("IsFirstGame"), 0);
  // No cached copy: a direct write is seen at once.
  Settings::SetInt("Cash", 12);
  EXPECT_EQ(p.CurrentCash(), 12);
}

TEST_F(PrefsTest, WeaponOwnershipKeys) {
  Prefs& p = MakePrefs();
  p.SetHasWeaponStatus(0, false);  // a stored 0 overrides the built-in ownership of weapon 0
  EXPECT_FALSE(p.HasWeapon(0));
  EXPECT_EQ(Settings::GetInt("HasWeaponNumber0", 9), 0);

  p.SetHasWeaponStatus(12, true);
  EXPECT_EQ(Settings::GetInt("HasWeaponNumber12"), 1);
  EXPECT_TRUE(p.HasWeapon(12));
  EXPECT_FALSE(p.HasWeapon(1));  // "HasWeaponNumber1" is its own key
  p.SetHasWeaponStatus(1, true);
  p.SetHasWeaponStatus(12, false);
  EXPECT_TRUE(p.HasWeapon(1));
  EXPECT_FALSE(p.HasWeapon(12));
}

TEST_F(PrefsTest, BooleansAreTrueOnlyForExactlyOne) {
  Prefs& p = MakePrefs();
  struct Case {
    int32_t stored;
    bool expected;
  } cases[] = {{1, true}, {2, false}, {0, false}, {-1, false}};
  for (auto c : cases) {
    Settings::SetInt("IsRateDone", c.stored);
    Settings::SetInt("IsFirstGame", c.stored);
    Settings::SetInt("HasWeaponNumber3", c.stored);
    EXPECT_EQ(p.IsRateDone(), c.expected) << c.stored;
    EXPECT_EQ(p.IsFirstGame(), c.expected) << c.stored;
    EXPECT_EQ(p.HasWeapon(3), c.expected) << c.stored;
  }
}

// Loads a scene from inside a frame, as the game does.
struct SceneSwitcher : engine::Component {
  std::string scene;
  void Update() override {
    if (!scene.empty()) engine::Scenes::LoadScene(std::exchange(scene, ""));
  }
};

TEST_F(PrefsTest, DuplicateInALaterSceneDestroysItsOwnObject) {
  rt.RegisterScene({"First", 0, [] { engine::CreateObject("Prefs").AddComponent<Prefs>(); }});
  rt.RegisterScene({"Later", 1, [] {
                      engine::CreateObject("Prefs").AddComponent<Prefs>();
                      engine::CreateObject("Marker");
                    }});
  rt.LoadScene("First");
  Prefs* first = Prefs::Instance();
  ASSERT_NE(first, nullptr);
  first->CurrentCash(55);
  engine::ObjectRef firstObj = first->object();
  auto& switcher = engine::CreateObject("Switcher").AddComponent<SceneSwitcher>();
  engine::KeepAcrossScenes(switcher.object());
  switcher.scene = "Later";
  rt.Frame(1.0 / 60);
  rt.Frame(1.0 / 60);
  ASSERT_NE(rt.FindByPath("Marker"), nullptr);  // the later scene is loaded
  int stores = 0;
  rt.ForEachObject([&](engine::Object& o) { stores += o.GetComponent<Prefs>() != nullptr; });
  EXPECT_EQ(stores, 1);
  ASSERT_TRUE(firstObj);
  EXPECT_TRUE(firstObj->persistent());
  EXPECT_EQ(Prefs::Instance(), first);
  EXPECT_EQ(Prefs::Instance()->CurrentCash(), 55);
}

}  // namespace
