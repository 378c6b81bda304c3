/*
 * Runs the start-up scene on a headless runtime, with a local HTTP server standing in for the
 * configuration service, and checks when the menu scene is built and which values the game then
 * reads. A test picks an endpoint, launches, and steps frames to chosen times around the clean-up
 * delay and the menu fallback. Endpoint and settings must be in place before the launch. The store
 * and the remote configuration instance outlive a runtime, so a second launch sees what the first
 * one left.
 */
#include "services/remote_config_fb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/app.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

using remote::LastFetchStatus;
using remote::RemoteConfig;
using remote::ValueSource;

namespace {

// Both values differ from the defaults (30 against 45, true against false), so a test can tell a
// fetched value from a default one. Other keys, such as jsonCrossURL, are left out and keep their
// defaults.
const char* kTemplate = R"({"parameters": {
  "maxCountToShowAdmob": {"defaultValue": {"value": "30"}},
  "mustPromoteNewGame": {"defaultValue": {"value": "true"}}
}})";

// UnlessFetchPending is for fetches held at the server: waiting for the workers then would block
// the test thread, which is the one that has to call Release().
enum class Settle { Always, UnlessFetchPending };

class RemoteConfigFBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetDataDir(dir.path());
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Log::SetEnabled(true);
    remote::App::SetDependencyStatusForTesting(std::nullopt);
    UseEndpoint("");
  }
  // The server is released first, because WaitIdle() could otherwise sit on a transfer whose
  // handler is still holding its answer. The runtime goes next, and the main-thread queue is
  // emptied after both.
  void TearDown() override {
    server.Release();
    engine::Workers::WaitIdle();
    rt.reset();
    engine::MainThread::Reset();
    engine::Log::SetEnabled(true);
    remote::App::SetDependencyStatusForTesting(std::nullopt);
    RemoteConfig::ResetDefaultInstance();
    engine::DeploymentConfig::Reset();
    engine::Application::SetDataDir("");
  }

  // The shipped deployment settings with another remote-configuration endpoint.
  void UseEndpoint(const std::string& url) {
    auto c = engine::DeploymentConfig::LoadFile(std::string(TARVION_SOURCE_CONFIG) + "/deployment.json");
    c.remoteConfig.endpoint = url;
    engine::DeploymentConfig::Install(c);
    // Dropping the instance after the install keeps one made under the previous settings from
    // being used by the next launch.
    RemoteConfig::ResetDefaultInstance();
  }

  // A new launch: a fresh runtime on the start-up scene (the store and files stay).
  void Launch() {
    // The old runtime is destroyed before the new one is constructed; assigning alone would have
    // both alive for a moment.
    rt.reset();
    rt = std::make_unique<engine::Runtime>();
    rt->RegisterScene(
        {"Startup", 0, [] { engine::CreateObject("RemoteConfig").AddComponent<RemoteConfigFB>(); }});
    // Counting builds reveals a second load of the menu, which the active scene's name alone would
    // not show.
    rt->RegisterScene({"mainMenuScene", 1, [this] { ++menuBuilds; }});
    rt->LoadScene("Startup");
  }

  // Runs headless frames up to `seconds` of real time since launch. Before each frame the
  // worker tasks (dependency check, transfers) finish, so every step lands in a known
  // frame, except a fetch the test holds back at the server.
  void RunTo(double seconds, Settle settle = Settle::Always) {
    // The small tolerance absorbs rounding in the summed 1/60 s steps, so a time just short of the
    // target does not cost an extra frame.
    while (rt->realtime() < seconds - 1e-9) {
      bool pending = RemoteConfig::DefaultInstance()->Info().lastFetchStatus == LastFetchStatus::Pending;
      // Until a fetch is pending the workers are still drained in both modes, so the dependency
      // check finishes in a known frame even when the answer is held.
      if (settle == Settle::Always || !pending) engine::Workers::WaitIdle();
      engine::headless::Advance(*rt, 1.0 / 60.0);
    }
  }

  bool InMenu() const { return rt->GetActiveScene().name == "mainMenuScene"; }

  test::TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
  int menuBuilds = 0;
  // Atomic, like the hit counter, because the handlers run on the server's threads while the test
  // thread uses both.
  std::atomic<bool> holdAnswer{false};
  std::atomic<int> hits{0};
  // Declared last so that it is destroyed first: its handlers use the two members above, and its
  // destructor joins the listening thread before they go.
  test::LocalHttpServer server{[this](httplib::Server& s, test::LocalHttpServer& self) {
    s.Get("/template.json", [this, &self](const httplib::Request&, httplib::Response& r) {
      ++hits;
      if (holdAnswer) self.WaitForRelease();
      r.set_content(kTemplate, "application/json");
    });
    s.Get("/unavailable", [](const httplib::Request&, httplib::Response& r) {
      r.status = 503;
      r.set_content("down for maintenance", "text/plain");
    });
    s.Get("/slow", [&self](const httplib::Request&, httplib::Response& r) {
      self.WaitForRelease();
      r.set_content(kTemplate, "application/json");
    });
    s.Get("/garbage", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html>not a template</html>", "text/html");
    });
  }};
};

}  // namespace

TEST_F(RemoteConfigFBTest, FastFetchLoadsTheMenuOnceWithActivatedValues) {
  UseEndpoint(server.Url("/template.json"));
  Launch();
  RunTo(1.2);
  EXPECT_EQ(hits.load(), 1);
  EXPECT_FALSE(InMenu());
  EXPECT_EQ(rt->asyncLoadCount(), 1u) << "the held menu load has started";
  // A fetch asked for later completes too; its loading sequence stops at the guard.
  rt->FindComponent<RemoteConfigFB>()->FetchFireBase();
  // The start-up scene is still active at 1.2 s, so its component could be found for the second
  // fetch; by 3.0 s both answers are in and the held load has gone through.
  RunTo(3.0);
  EXPECT_EQ(hits.load(), 2);
  EXPECT_TRUE(InMenu());
  // Runs past the fallback at about 6 s, so a single build shows that neither the second fetch nor
  // the fallback loaded the menu again.
  RunTo(7.0);
  EXPECT_EQ(menuBuilds, 1);
  EXPECT_EQ(rt->asyncLoadCount(), 0u);

  auto rc = RemoteConfig::DefaultInstance();
  EXPECT_EQ(rc->Info().lastFetchStatus, LastFetchStatus::Success);
  EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").LongValue(), 30);
  EXPECT_TRUE(rc->GetValue("mustPromoteNewGame").BooleanValue());
  auto link = rc->GetValue("jsonCrossURL");
  EXPECT_EQ(link.source, ValueSource::DefaultValue);
  EXPECT_EQ(link.StringValue(),
            engine::DeploymentConfig::Current().remoteConfig.defaults->at("jsonCrossURL").get<std::string>());
}

TEST_F(RemoteConfigFBTest, OfflineLaunchLoadsTheMenuAtOnceWithTheDefaults) {
  Launch();  // the shipped settings have no endpoint
  RunTo(3.0);
  EXPECT_TRUE(InMenu()) << "a failed fetch does not wait for the fallback";
  EXPECT_EQ(menuBuilds, 1);
  auto rc = RemoteConfig::DefaultInstance();
  EXPECT_EQ(rc->Info().lastFetchStatus, LastFetchStatus::Failure);
  EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").LongValue(), 45);
  EXPECT_TRUE(rc->GetValue("hasFirstInterAd").BooleanValue());
  EXPECT_FALSE(rc->GetValue("mustPromoteNewGame").BooleanValue());
  EXPECT_EQ(rc->GetValue("adMobOrUnityFactr").LongValue(), 1);
  EXPECT_EQ(rc->GetValue("newGamePromotedName").StringValue(), "MORE GAMES");
}

TEST_F(RemoteConfigFBTest, WithNoFetchResultTheMenuLoadsAtTheFallback) {
  for (bool dependenciesMissing : {true, false}) {
    SCOPED_TRACE(dependenciesMissing ? "dependencies missing" : "fetch never answers");
    menuBuilds = 0;
    if (dependenciesMissing) {
      remote::App::SetDependencyStatusForTesting(remote::DependencyStatus::UnavailableMissing);
    } else {
      remote::App::SetDependencyStatusForTesting(std::nullopt);
      holdAnswer = true;
      UseEndpoint(server.Url("/template.json"));
    }
    Launch();
    RunTo(5.9, Settle::UnlessFetchPending);
    EXPECT_FALSE(InMenu());
    EXPECT_EQ(rt->asyncLoadCount(), 0u);
    RunTo(9.0, Settle::UnlessFetchPending);
    EXPECT_TRUE(InMenu());
    EXPECT_EQ(menuBuilds, 1);
    if (dependenciesMissing) {
      // The check never registered anything, but the defaults registered at creation stay.
      EXPECT_EQ(RemoteConfig::DefaultInstance()->GetValue("maxCountToShowAdmob").source,
                ValueSource::DefaultValue);
    }
  }
}

TEST_F(RemoteConfigFBTest, FetchCompletingJustBeforeTheFallbackLoadsTheMenuOnce) {
  holdAnswer = true;
  UseEndpoint(server.Url("/template.json"));
  Launch();
  RunTo(5.85, Settle::UnlessFetchPending);
  server.Release();  // the answer arrives 0.15 s before the fallback fires
  // Finishing the transfer here means its result is ready for the next frame, with the fallback
  // still to come; the run to 9.0 s then covers both triggers.
  engine::Workers::WaitIdle();
  RunTo(9.0);
  EXPECT_TRUE(InMenu());
  EXPECT_EQ(menuBuilds, 1);
  EXPECT_EQ(rt->asyncLoadCount(), 0u) << "a second, held load of the menu was started";
}

TEST_F(RemoteConfigFBTest, FirstLaunchCleansUpOnceAndLaterLaunchesDoNot) {
  auto& store = engine::CurrentStore();
  store.SetString("LastAdViewedTime", "03/14/2025 10:00:00");
  store.SetInt("cash", 500);
  Launch();
  RunTo(0.15);
  EXPECT_TRUE(store.HasKey("LastAdViewedTime")) << "the clean-up waits 0.2 s";
  RunTo(0.3);
  EXPECT_FALSE(store.HasKey("LastAdViewedTime"));
  EXPECT_EQ(store.GetInt("AppWasCleaned", 0), 1);
  EXPECT_EQ(store.GetInt("AppWasCleaned1", 0), 1);
  EXPECT_EQ(store.GetInt("cash", 0), 500);

  // Putting the key back makes its survival meaningful: with the flags from the first launch set,
  // the clean-up must leave it alone.
  store.SetString("LastAdViewedTime", "03/14/2025 11:00:00");
  Launch();
  RunTo(0.3);
  EXPECT_EQ(store.GetString("LastAdViewedTime", ""), "03/14/2025 11:00:00");

  // An installation that only ever ran the first step runs the second one now.
  store.DeleteKey("AppWasCleaned1");
  Launch();
  RunTo(0.3);
  EXPECT_FALSE(store.HasKey("LastAdViewedTime"));
  EXPECT_EQ(store.GetInt("AppWasCleaned1", 0), 1);
}

TEST_F(RemoteConfigFBTest, FirstFrameSwitchesTheLogOffAndResetsTheTimeScale) {
  Launch();
  rt->SetTimeScale(0.0f);
  // Without this check a log that was already off would let the next expectation pass for nothing.
  ASSERT_TRUE(engine::Log::Enabled());
  engine::headless::Advance(*rt, 1.0 / 60.0);
  EXPECT_FALSE(engine::Log::Enabled());
  EXPECT_EQ(rt->timeScale(), 1.0f);
}

TEST(RemoteConfigFBDefaults, NineKeysInOrderFromTheDeploymentSettings) {
  // Covers three outcomes: a usable value replaces the built-in one (60 instead of 45), an absent
  // key keeps it, and the string "yes" for a boolean key is ignored, so true stays.
  nlohmann::json deployed = {{"newGameToBePromotedLink", "https://store.example/a"},
                             {"jsonCrossURL", "https://files.example/uc?export=download&id=x"},
                             {"customShareAppUrl", "http://store.example/share"},
                             {"maxCountToShowAdmob", 60},
                             {"hasFirstInterAd", "yes"}};  // wrong type: the game's own value stays
  auto d = RemoteConfigFB::BuildDefaults(deployed);
  const remote::Defaults want = {
      {"adMobOrUnityFactr", int32_t{1}},
      {"hasFirstInterAd", true},
      {"maxCountToShowAdmob", int32_t{60}},
      {"mustPromoteNewGame", false},
      {"newGameToBePromotedLink", "https://store.example/a"},
      {"jsonCrossURL", "https://files.example/uc?export=download&id=x"},
      {"newGamePromotedName", "MORE GAMES"},
      {"hasCustomShareAppUrl", false},
      {"customShareAppUrl", "http://store.example/share"},
  };
  EXPECT_EQ(d, want);

  auto bare = RemoteConfigFB::BuildDefaults(nlohmann::json::object());
  ASSERT_EQ(bare.size(), 9u);
  // Index 2 is maxCountToShowAdmob and index 4 is newGameToBePromotedLink, in the order listed
  // above; reordering the defaults means changing these too.
  EXPECT_EQ(bare[2].second, remote::Variant(int32_t{45}));
  EXPECT_EQ(bare[4].second, remote::Variant(""));  // no link in code
}

namespace {

struct FailedFetchCase {
  const char* name;
  const char* path;
  const char* reason;  // what the diagnostic line must say
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// otherwise failures print the raw bytes of the parameter.
void PrintTo(const FailedFetchCase& c, std::ostream* os) {
  *os << c.name;
}

class RemoteConfigFBFailedFetch : public RemoteConfigFBTest,
                                  public ::testing::WithParamInterface<FailedFetchCase> {};

// The game's log is off once the start-up runs, so the reason reaches stderr as a diagnostic.
TEST_P(RemoteConfigFBFailedFetch, SaysWhyAndKeepsTheDefaults) {
  auto c = engine::DeploymentConfig::LoadFile(std::string(TARVION_SOURCE_CONFIG) + "/deployment.json");
  c.remoteConfig.endpoint = server.Url(GetParam().path);
  // Set by hand rather than through UseEndpoint() because the timeout changes too. Half a second
  // lets the client give up on /slow long before the server's own 10 s limit on holding an answer.
  c.remoteConfig.timeoutSeconds = 0.5;
  engine::DeploymentConfig::Install(c);
  RemoteConfig::ResetDefaultInstance();
  ::testing::internal::CaptureStderr();
  Launch();
  RunTo(3.0);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Lets the /slow handler finish once the output has been captured, so it cannot influence the
  // reported reason.
  server.Release();
  EXPECT_NE(err.find("Remote config: the fetch failed, the defaults stay: "), std::string::npos) << err;
  EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
  EXPECT_EQ(err.find(server.Url("")), std::string::npos) << "no address in the line: " << err;
  EXPECT_TRUE(InMenu());
  EXPECT_EQ(RemoteConfig::DefaultInstance()->GetValue("maxCountToShowAdmob").LongValue(), 45);
}

// The case name becomes the test's suffix, as in SaysWhyAndKeepsTheDefaults/TimeOut, so it may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Failures, RemoteConfigFBFailedFetch,
                         ::testing::Values(FailedFetchCase{"HttpStatus", "/unavailable", "HTTP status 503"},
                                           FailedFetchCase{"TimeOut", "/slow", "timed out"},
                                           FailedFetchCase{"BadBody", "/garbage", "not valid JSON"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fetch status is Failure here as well, as the offline test shows, so the diagnostic has to
// depend on more than that status.
TEST_F(RemoteConfigFBTest, NoEndpointIsNoDiagnostic) {
  ::testing::internal::CaptureStderr();
  Launch();  // the shipped settings have no endpoint: the defaults are the plan
  RunTo(2.0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("Remote config: the fetch failed"), std::string::npos) << err;
}

}  // namespace
