/*
 * Checks that the player's saved values go through Prefs to named keys in the current settings
 * store and come back by the same rules. A fixture test begins with an empty memory store, then
 * reads through either the Prefs component or Settings, so that both views of a key must agree.
 * Cash changes are tested as a unit with the writes of the event that caused them. The last test
 * loads two scenes that both create a Prefs and expects the first to survive as the instance.
 */
#include "progress/prefs.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "support/refusing_store.h"

using engine::Settings;

namespace {

class PrefsTest : public ::testing::Test {
 protected:
  // A new store per test keeps keys written by one test from showing up as saved values in the
  // next.
  void SetUp() override { engine::SetCurrentStore(engine::MakeMemoryStore()); }
  // The default is assigned after AddComponent has returned, so a value that Prefs copied while
  // being attached would miss it.
  Prefs& MakePrefs(const char* name = "Prefs", float defaultSensi = 0.0f) {
    auto& o = engine::CreateObject(name);
    auto& p = o.AddComponent<Prefs>();
    p.defaultSensi = defaultSensi;
    return p;
  }
  engine::Runtime rt;
};

// With no keys stored, weapon 0 counts as owned, the first-game flag is true and the sensitivity
// comes from the component's field.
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

// Every change of cash: it stops at the 32-bit limits, a spend the balance does not cover
// writes nothing, and the event's other writes land with it or not at all.
TEST_F(PrefsTest, CashChangesSaturateAndLandTogetherWithTheirEvent) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  // Saturation example: kMax - 10 plus 50 would pass the limit by 40, so the balance becomes kMax
  // and the call still reports success. A negative spend is refused, since taking away -5 from 100
  // would otherwise pay out 5.
  struct Case {
    const char* name;
    int32_t stored;
    bool spend;
    int32_t amount;
    bool withKept;  // what the event's own writes return
    bool kept;
    int32_t after;
  } cases[] = {
      {"Add", 100, false, 50, true, true, 150},
      {"AddStopsAtTheTop", kMax - 10, false, 50, true, true, kMax},
      {"NegativeAddStopsAtTheBottom", kMin + 10, false, -50, true, true, kMin},
      {"SpendAll", 100, true, 100, true, true, 0},
      {"SpendMoreThanHeld", 99, true, 100, true, false, 99},
      {"SpendNegative", 100, true, -5, true, false, 100},
      {"AddWhoseEventFails", 100, false, 50, false, false, 100},
      {"SpendWhoseEventFails", 100, true, 50, false, false, 100},
  };
  for (const auto& c : cases) {
    Settings::SetInt("Cash", c.stored);
    // Clears the key left by the previous case, so that HasKey below speaks for this case alone.
    Settings::DeleteKey("Event");
    // The write comes before the && on purpose: in the failing cases Event has already been stored
    // when the callback returns false, so the key's absence afterwards shows a rollback and not a
    // skipped write.
    auto with = [&] { return Settings::SetInt("Event", 1) && c.withKept; };
    EXPECT_EQ(c.spend ? Prefs::SpendCash(c.amount, with) : Prefs::AddCash(c.amount, with), c.kept) << c.name;
    EXPECT_EQ(Settings::GetInt("Cash"), c.after) << c.name;
    EXPECT_EQ(Settings::HasKey("Event"), c.kept) << c.name;
  }
  // A refused cash write undoes the event's writes too.
  engine::SetCurrentStore(std::make_unique<test::RefusingStore>("Cash"));
  // The event's key is not the refused one, so it must be gone whichever of the two is written
  // first.
  EXPECT_FALSE(Prefs::AddCash(5, [] { return Settings::SetInt("Event", 1); }));
  EXPECT_FALSE(Settings::HasKey("Event"));
}

TEST_F(PrefsTest, WeaponOwnershipKeys) {
  Prefs& p = MakePrefs();
  p.SetHasWeaponStatus(0, false);  // a stored 0 overrides the built-in ownership of weapon 0
  EXPECT_FALSE(p.HasWeapon(0));
  // The fallback of 9 tells a stored 0 from a missing key, which would read as 9.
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

// A stored 2 or -1 reads as false, so the getters compare with 1 and do not test for non-zero. For
// IsFirstGame this also shows that its true default applies to a missing key, not to an odd value.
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
    // The exchange empties the name before the load is requested, so later updates do not ask for
    // the scene again.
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
  // Held as an ObjectRef so that the check after the scene change can ask whether the object still
  // exists, which a raw pointer could not answer.
  engine::ObjectRef firstObj = first->object();
  auto& switcher = engine::CreateObject("Switcher").AddComponent<SceneSwitcher>();
  engine::KeepAcrossScenes(switcher.object());
  switcher.scene = "Later";
  // The first frame's Update asks for the scene; the second leaves room for work put off to a
  // later frame, such as a deferred load or destruction.
  rt.Frame(1.0 / 60);
  rt.Frame(1.0 / 60);
  // Marker is created after the second Prefs, so finding it proves that the duplicate was made and
  // the count below is not 1 merely for lack of one.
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
