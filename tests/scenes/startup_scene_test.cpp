// The start-up scene: the long-lived objects are made there once for the whole run,
// and an offline launch reaches the main menu as soon as the fetch has failed, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ads/monetization_manager.h"
#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "menus/main_menu_new.h"
#include "platform/engine/app.h"
#include "platform/engine/assets.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "progress/prefs.h"
#include "scenes/scenes.h"
#include "services/app_store_config.h"
#include "services/remote_config_fb.h"
#include "support/fresh_process.h"

namespace {
namespace fs = std::filesystem;

struct Launch {
  fs::path dir;
  std::unique_ptr<engine::Runtime> rt;
  double menuAt = -1;  // real time of the first frame in the menu
  Launch() {
    dir = fs::temp_directory_path() / ("tarvion-startup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine::Application::SetDataDir(dir.string());
    test::ResetProcessState();
    rt = std::make_unique<engine::Runtime>();
    scenes::RegisterAll(*rt);
    rt->LoadScene(0);
  }
  ~Launch() {
    engine::Workers::WaitIdle();
    rt.reset();
    engine::Log::SetEnabled(true);
    remote::RemoteConfig::ResetDefaultInstance();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Frames of 1/60 s; background work finishes within the frame it started in.
  void Run(double seconds) {
    double until = rt->realtime() + seconds;
    while (rt->realtime() < until - 1e-9) {
      rt->Frame(1.0 / 60);
      engine::Workers::WaitIdle();
      if (menuAt < 0 && rt->GetActiveScene().name == scenes::kMainMenu) menuAt = rt->realtime();
    }
  }
  // Runs frames until the start-up has begun loading the menu, for at most 5 s.
  bool RunUntilTheMenuLoadBegins() {
    auto begun = [&] {
      for (auto* rc : rt->FindComponents<RemoteConfigFB>())
        if (rc->menuLoadBegun()) return true;
      return false;
    };
    while (!begun() && rt->realtime() < 5.0) Run(1.0 / 60);
    return begun();
  }
  int Count(const std::string& name) const {
    int n = 0;
    rt->ForEachObject([&](engine::Object& o) { n += o.name() == name && !o.destroyPending(); });
    return n;
  }
};

TEST(StartupScene, OfflineLaunchReachesTheMenuOnceWithoutWaitingForTheFallback) {
  Launch l;
  EXPECT_EQ(l.rt->GetActiveScene().buildIndex, 0);
  l.Run(5.0);
  ASSERT_GT(l.menuAt, 0.0);
  EXPECT_LT(l.menuAt, 6.0);  // the failed fetch, not the 6 s fallback, started the load
  engine::Object* manager = l.rt->FindByPath("MenuManager");
  ASSERT_NE(manager, nullptr);
  engine::ObjectRef firstMenu(manager);
  l.Run(8.0);  // past the fallback: its late sequence must not load the menu again
  EXPECT_EQ(l.rt->GetActiveScene().name, scenes::kMainMenu);
  EXPECT_TRUE(firstMenu);
  EXPECT_EQ(l.Count("MenuManager"), 1);
}

// The waits before the menu keep to their own clock: one long frame after they begin (a
// slow device preparing the menu) makes the menu no later than it was due.
TEST(StartupScene, ALongFrameDuringTheWaitsBeforeTheMenuDoesNotDelayIt) {
  double due = -1;
  for (double longFrame : {0.0, 1.2}) {
    Launch l;
    ASSERT_TRUE(l.RunUntilTheMenuLoadBegins());
    if (longFrame > 0) {
      l.rt->Frame(longFrame);
      engine::Workers::WaitIdle();
    }
    l.Run(5.0);
    ASSERT_GT(l.menuAt, 0.0);
    if (due < 0) {
      due = l.menuAt;
    } else {
      EXPECT_LE(l.menuAt, due + 2.5 / 60) << "the long frame delayed the menu";
    }
  }
}

// The menu is switched to at the end of the frame in which the last wait before it falls
// due, 2 s after the waits began, not a frame later.
TEST(StartupScene, TheMenuComesInTheFrameTheLastWaitFallsDueIn) {
  Launch l;
  ASSERT_TRUE(l.RunUntilTheMenuLoadBegins());
  const double due = l.rt->time() + 2.0;
  l.Run(3.0);
  ASSERT_GT(l.menuAt, 0.0);
  EXPECT_GE(l.menuAt, due - 1e-6);
  EXPECT_LT(l.menuAt, due + 0.5 / 60) << "the switch came a frame after the last wait";
}

TEST(StartupScene, LongLivedObjectsAreMadeOnceAndSurviveEverySceneLoad) {
  Launch l;
  l.Run(0.1);
  Prefs* prefs = Prefs::Instance();
  ASSERT_NE(prefs, nullptr);
  ASSERT_TRUE(MusicController::Music);
  ASSERT_TRUE(SoundController::Sound);
  ASSERT_TRUE(MonetizationManager::instance);
  ASSERT_TRUE(AppStoreConfig::instance);
  MusicController* music = MusicController::Music.get();
  l.Run(4.0);
  ASSERT_EQ(l.rt->GetActiveScene().name, scenes::kMainMenu);
  // Back to the start-up scene (as a relaunch inside the same run would): no copies.
  l.rt->LoadScene(0);
  l.Run(0.1);
  l.rt->LoadScene(scenes::kMainMenu);
  l.Run(0.1);
  EXPECT_EQ(Prefs::Instance(), prefs);
  EXPECT_EQ(MusicController::Music.get(), music);
  for (auto* name : {"Prefs", "MusicController", "SoundController", "MonetizationManager", "AppStoreConfig"})
    EXPECT_EQ(l.Count(name), 1) << name;
  EXPECT_TRUE(prefs->object().persistent());
  // A later copy placed in a scene destroys itself.
  l.rt->RegisterScene({"WithCopies", 7, [] {
                         engine::CreateObject("MusicController").AddComponent<MusicController>();
                         engine::CreateObject("Prefs").AddComponent<Prefs>();
                       }});
  engine::Scenes::LoadSceneAsync("WithCopies");  // switches inside a frame
  l.Run(0.2);
  ASSERT_EQ(l.rt->GetActiveScene().name, "WithCopies");
  EXPECT_EQ(l.Count("Prefs"), 1);
  EXPECT_EQ(Prefs::Instance(), prefs);
  EXPECT_EQ(l.Count("MusicController"), 1);
  EXPECT_EQ(MusicController::Music.get(), music);
}

TEST(StartupScene, ShowsASplashAndNoMenuLoaderOfItsOwn) {
  Launch l;
  l.Run(0.05);
  EXPECT_NE(l.rt->FindByPath("Splash/Title"), nullptr);
  EXPECT_NE(l.rt->FindByPath("RemoteConfig"), nullptr);
  EXPECT_EQ(l.rt->FindByPath("LoadingManager"), nullptr);
}

// A catalogue the mission cannot use stops the launch at once, whatever is wrong with
// it; a missing one used to open the menu with an empty shop.
TEST(StartupScene, AnUnusableCatalogueStopsTheLaunch) {
  const std::string entry =
      R"("weaponName":"W","weaponImage":"","price":0,"damage":1,"ammo":10,"magazineSize":5,"inaccuracy":0)";
  struct Case {
    const char* name;
    std::string json;  // "" = no catalogue file
    std::string problem;
  } cases[] = {
      {"missing", "", "the weapon catalogue is missing"},
      {"malformed", "{\"$type\": ", "malformed JSON"},
      {"unknown weapon",
       R"({"$type":"WeaponsInfo","weapons":[{"assetName":"Pistol",)" + entry +
           R"(},{"assetName":"Railgun",)" + entry + "}]}",
       "weapons[1].assetName: \"Railgun\" is not a weapon of the mission"},
  };
  std::string saved = engine::Assets::Root();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path root = fs::temp_directory_path() / ("tarvion-catalogue-" + std::to_string(::getpid()));
    fs::create_directories(root / "Data/Weapons");
    if (!c.json.empty()) std::ofstream(root / "Data/Weapons/WeaponsInfo.json") << c.json;
    fs::create_directories(root / "Data/Kit");
    fs::copy_file(fs::path(saved) / "Data/Kit/Balance.json", root / "Data/Kit/Balance.json",
                  fs::copy_options::overwrite_existing);
    engine::Assets::SetRoot(root.string());
    engine::SetCurrentStore(engine::MakeMemoryStore());
    {
      engine::Runtime rt;
      scenes::RegisterAll(rt);
      try {
        rt.LoadScene(0);
        ADD_FAILURE() << "the launch went on";
      } catch (const engine::ResourceError& e) {
        EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
      }
    }
    engine::Assets::SetRoot(saved);
    fs::remove_all(root);
  }
}

}  // namespace

namespace {

TEST(StartupScene, TheAdManagersFirstFrameReadsTheLocalDefaultsOnAFirstLaunch) {
  engine::DeploymentConfig::Install(
      engine::DeploymentConfig::FromSources("", {"remoteConfig.defaults.adMobOrUnityFactr=3"}));
  {
    Launch l;
    auto& ads = *MonetizationManager::instance;
    ads.hasFirstInterAd = false;
    l.Run(1.0 / 60);  // the first frame: long before the 0.4 s registration
    EXPECT_TRUE(ads.hasFirstInterAd);
    EXPECT_EQ(ads.adMobOrUnityFactr, 3.0);
  }
  engine::DeploymentConfig::Reset();
}

}  // namespace
