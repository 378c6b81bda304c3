/*
 * Exercises how deployment settings are loaded, overridden, validated and printed. Settings start
 * as JSON from a file, environment variables are laid over them, then KEY=VALUE overrides, and bad
 * input from either the file or an override surfaces as a ConfigError. Current() differs in that
 * it answers a bad file with built-in settings instead of throwing. The environment and the
 * current settings belong to the whole process, so tests that change them put them back, through
 * EnvVar's destructor or a closing Reset().
 */
#include "platform/engine/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/temp_dir.h"

using engine::ConfigError;
using engine::DeploymentConfig;
using nlohmann::json;

namespace {

std::string ShippedFile() {
  return std::string(TARVION_SOURCE_CONFIG) + "/deployment.json";
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a loader opens it.
  std::ofstream(path) << text;
}

// Sets an environment variable for the scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv changes the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~EnvVar() {
    // An unset variable differs from an empty one, so a name that had no value before is removed
    // rather than set to "".
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; callers pass string literals.
  // The value may be a temporary, since setenv copies it.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(DeploymentConfig, ShippedFileIsCompleteAndOffline) {
  auto c = DeploymentConfig::LoadFile(ShippedFile());
  EXPECT_EQ(c.remoteConfig.endpoint, "") << "the shipped settings fetch nothing";
  EXPECT_EQ(c.analytics.collector, "");
  EXPECT_FALSE(c.applicationIdentifier.empty());
  EXPECT_FALSE(c.publishedPackageName.empty());
  EXPECT_GE(c.targetStoreValue, 0);
  EXPECT_FALSE(c.hosts.googlePlay.empty());
  EXPECT_FALSE(c.hosts.amazon.empty());
  EXPECT_FALSE(c.hosts.samsung.empty());
  EXPECT_FALSE(c.hosts.huawei.empty());
  EXPECT_FALSE(c.hosts.xiaomi.empty());
  EXPECT_EQ(c.moreGamesLinks.size(), 6u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(c.privacyPolicyUrl.rfind("https://", 0), 0u);
  EXPECT_EQ(c.ads.appLovin.sdkKey.size(), 86u);
  EXPECT_EQ(c.ads.unity.gameId.size(), 7u);
  // The local defaults of the remote keys: the three links are deployment values.
  auto& d = *c.remoteConfig.defaults;
  for (const char* key : {"newGameToBePromotedLink", "jsonCrossURL", "customShareAppUrl"}) {
    // ASSERT ends the test here on a missing key, so the d[key] look-ups below run only on keys
    // that exist.
    ASSERT_TRUE(d.contains(key)) << key;
    EXPECT_TRUE(d[key].is_string()) << key;
  }
  EXPECT_EQ(d["jsonCrossURL"].get<std::string>().find("/uc?export=download&id="), 24u);
  // This default repeats two other settings, so changing the Samsung host or the published package
  // name in the file means changing the link as well.
  EXPECT_EQ(d["customShareAppUrl"].get<std::string>(),
            "http://" + c.hosts.samsung + "/appquery/appDetail.as?appId=" + c.publishedPackageName);
  EXPECT_EQ(d["newGameToBePromotedLink"], json(c.moreGamesLinks.at("Samsung")));
}

// Each overridden key also has a value in the file, so a passing check shows that the later source
// won and not merely that it filled a gap.
TEST(DeploymentConfig, EnvironmentThenFlagsOverrideTheFile) {
  test::TempDir dir;
  WriteFile(dir.File("d.json"), R"({"store": {"targetStore": "Amazon"}, "ads": {"testMode": false},
                                     "remoteConfig": {"endpoint": "", "timeoutSeconds": 10}})");
  {
    EnvVar url("TARVION_REMOTE_CONFIG_URL", "http://127.0.0.1:9/template.json");
    EnvVar store("TARVION_TARGET_STORE", "9");
    EnvVar test("TARVION_AD_TEST_MODE", "1");
    // The override addresses a nested field by its dotted path, and its text becomes a number: the
    // file's 10 gives way to 2.5.
    auto c = DeploymentConfig::FromSources(dir.File("d.json"), {"remoteConfig.timeoutSeconds=2.5"});
    EXPECT_EQ(c.remoteConfig.endpoint, "http://127.0.0.1:9/template.json");
    EXPECT_EQ(c.targetStoreValue, 9);  // out of range on purpose: links take their fallback forms
    EXPECT_TRUE(c.ads.testMode);
    EXPECT_DOUBLE_EQ(c.remoteConfig.timeoutSeconds, 2.5);

    // The URL variable is still set here, so the endpoint has three candidates: "" in the file,
    // the variable's address and the flag. The flag must win.
    auto flagged = DeploymentConfig::FromSources(dir.File("d.json"), {"remoteConfig.endpoint=http://h/t"});
    EXPECT_EQ(flagged.remoteConfig.endpoint, "http://h/t") << "flags come after the environment";
  }
  {
    // With no arguments, FromSources takes its path from TARVION_CONFIG. The separate scope
    // matters, because the variables set above have been restored by now.
    EnvVar config("TARVION_CONFIG", dir.File("d.json").c_str());
    EnvVar store("TARVION_TARGET_STORE", "xiaomi");
    auto c = DeploymentConfig::FromSources();
    EXPECT_EQ(c.source, dir.File("d.json"));
    // A store name matches whatever its case and is stored in its standard spelling, so "xiaomi"
    // reads back as "Xiaomi" with value 4.
    EXPECT_EQ(c.targetStore, "Xiaomi");
    EXPECT_EQ(c.targetStoreValue, 4);
  }
}

TEST(DeploymentConfig, BadInputGivesAClearError) {
  test::TempDir dir;
  WriteFile(dir.File("broken.json"), "{\"store\": ");
  WriteFile(dir.File("typed.json"), R"({"store": {"hosts": {"amazon": 5}}})");
  WriteFile(dir.File("store.json"), R"({"store": {"targetStore": "Nokia"}})");
  // Valid by itself, so an error in the cases that load it comes from their overrides.
  WriteFile(dir.File("ok.json"), R"({"ads": {"testMode": true}})");
  // The 400000 brackets are never closed, yet the expected message is about depth, so the limit
  // must be reached before the syntax error is.
  WriteFile(dir.File("deep.json"), "{\"ads\": {\"sandbox\": " + std::string(400000, '[') + "}}");
  // 2 << 20 is 2097152 characters of padding, twice the 1048576-byte limit, inside otherwise valid
  // JSON.
  WriteFile(dir.File("huge.json"), "{\"pad\": \"" + std::string(2 << 20, 'x') + "\"}");
  // 1e300 is a whole number, so it passes that check and fails on range; the 2.5 below is in range
  // but not whole.
  WriteFile(dir.File("batch.json"), R"({"analytics": {"batchSize": 1e300}})");
  WriteFile(dir.File("half.json"), R"({"analytics": {"batchSize": 2.5}})");
  WriteFile(dir.File("timeout.json"), R"({"remoteConfig": {"timeoutSeconds": 1e300}})");
  // Opening a pipe for reading normally blocks until a writer appears, so a loader that opened it
  // before checking its kind would hang this test.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // Builds one key of 60001 parts, "a.a.a" and so on, to show that a very long path is refused
  // with an error.
  std::string manyParts = "a";
  for (int i = 0; i < 60000; ++i) manyParts += ".a";
  manyParts += "=1";
  struct Case {
    std::string file;
    std::vector<std::string> overrides;
    // A fragment the message must contain, so the wording around it can change without breaking
    // the case.
    std::string errorHas;
  };
  const Case cases[] = {
      {dir.File("absent.json"), {}, "not found"},
      {dir.File("broken.json"), {}, "not valid JSON"},
      {dir.File("typed.json"), {}, "\"store.hosts.amazon\" must be text"},
      {dir.File("store.json"), {}, "GooglePlay, Amazon"},
      {dir.File("ok.json"), {"ads.testMode=perhaps"}, "needs true or false"},
      {dir.File("ok.json"), {"ads.testMode"}, "KEY=VALUE"},
      {dir.File("ok.json"), {"ads..testMode=1"}, "needs a key"},
      {dir.File("ok.json"), {"ads.testMode.deeper=1"}, "goes through a value"},
      // Nesting, size and file kind are checked before anything walks the content.
      {dir.File("deep.json"), {}, "nested deeper than 64 levels"},
      {dir.File("huge.json"), {}, "is larger than 1048576 bytes"},
      {"/dev/zero", {}, "is not a regular file"},
      {dir.File("fifo"), {}, "is not a regular file"},
      {dir.path(), {}, "is a folder"},
      {dir.File("ok.json"), {manyParts}, "too long"},
      {dir.File("ok.json"), {"remoteConfig.defaults.x\xe2=1"}, "is not UTF-8 text"},
      {dir.File("ok.json"), {"privacyPolicyUrl=https://h/\xff"}, "is not UTF-8 text"},
      // Numbers outside their range used to be cast out of range further on.
      {dir.File("batch.json"), {}, "\"analytics.batchSize\" must be between 1 and 1000"},
      {dir.File("half.json"), {}, "\"analytics.batchSize\" must be a whole number"},
      {dir.File("timeout.json"), {}, "\"remoteConfig.timeoutSeconds\" must be between 0.001 and 300"},
      {dir.File("ok.json"), {"remoteConfig.timeoutSeconds=1e300"}, "must be between 0.001 and 300"},
      {dir.File("ok.json"), {"remoteConfig.connectTimeoutSeconds=NaN"}, "needs a number"},
      {dir.File("ok.json"), {"analytics.uploadIntervalSeconds=-1"}, "must be between 0 and 86400"},
      // A misspelt key names the one that was meant.
      {dir.File("ok.json"), {"remoteConfig.endpont=http://h/t"}, "did you mean \"remoteConfig.endpoint\""},
      {dir.File("ok.json"), {"Analytics.batchsize=5"}, "did you mean \"analytics.batchSize\""},
      {dir.File("ok.json"), {"ads.testMod=1"}, "did you mean \"ads.testMode\""},
      // An id that serves two formats (against the default placement, trimmed as callbacks are).
      {dir.File("ok.json"),
       {"ads.unity.placementIdInter=Android_Rewarded"},
       "\"ads.unity.placementIdInter\" and \"ads.unity.rewardShopPlacementId\" name the same id "
       "\"Android_Rewarded\", for the Unity interstitial and for the Unity shop video"},
      {dir.File("ok.json"),
       {"ads.unity.rewardTwoPlacementId=\u00a0Android_Interstitial "},
       "\"Android_Interstitial\""},
      {dir.File("ok.json"),
       {"ads.adMob.rewarded=ca-app-pub-1/2", "ads.adMob.loadingBanner=ca-app-pub-1/2"},
       "\"ads.adMob.loadingBanner\" and \"ads.adMob.rewarded\" name the same id"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file + " " + (c.overrides.empty() ? "" : c.overrides[0]));
    try {
      DeploymentConfig::FromSources(c.file, c.overrides);
      // Records a failure without leaving the loop, so the remaining cases still run. An exception
      // of another type is not caught here and fails the whole test.
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.errorHas), std::string::npos) << e.what();
    }
  }
}

TEST(DeploymentConfig, CurrentFallsBackToOfflineSettingsWhenTheFileIsBad) {
  test::TempDir dir;
  WriteFile(dir.File("broken.json"), "not json");
  EnvVar config("TARVION_CONFIG", dir.File("broken.json").c_str());
  // The variable must be set before this call, so that the next Current() loads from the broken
  // file and not from settings kept by an earlier test.
  DeploymentConfig::Reset();
  EXPECT_EQ(DeploymentConfig::Current().remoteConfig.endpoint, "");
  EXPECT_EQ(DeploymentConfig::Current().source, "(built-in)");
  // Drops the fallback settings so later tests do not inherit them. TARVION_CONFIG still names the
  // broken file until the scope ends, so Current() must not be called after this.
  DeploymentConfig::Reset();
}

TEST(DeploymentConfig, DescribeNeverShowsKeys) {
  // Plants a recognisable marker in each place a secret can sit: a key field, the user and
  // password of an address, and two query strings.
  json doc = {
      {"store", {{"targetStore", "Samsung"}, {"applicationIdentifier", "com.tarvion.game"}}},
      {"ads", {{"appLovin", {{"sdkKey", "SECRETSDKKEY_abc123"}}}}},
      {"remoteConfig", {{"endpoint", "https://user:pw@config.example.com/v1/template?key=APIKEY42#x"}}},
      {"analytics", {{"collector", "https://collect.example.com/batch?token=TOKEN77"}}}};
  auto line = DeploymentConfig::Parse(doc).Describe();
  for (const char* secret : {"SECRETSDKKEY", "APIKEY42", "TOKEN77", "pw@", "user"})
    EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
  // The address stays recognisable without its secrets: "user:pw@" is dropped, and
  // "key=APIKEY42#x" after the question mark becomes "...".
  EXPECT_NE(line.find("https://config.example.com/v1/template?..."), std::string::npos) << line;
  EXPECT_NE(line.find("Samsung"), std::string::npos) << line;
}

// The rejected values fail for different reasons: 0 and -5 are too small, 2.5 is not whole, 1e12
// is too large and "many" is not a number.
TEST(DeploymentConfig, TheAnalyticsQueueLimitIsAWholeNumberInRange) {
  // clang-format off
  const struct { nlohmann::json value; bool ok; } cases[] = {
      {1, true}, {10000, true}, {1000000, true},
      {0, false}, {-5, false}, {2.5, false}, {1e12, false}, {"many", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The JSON library reads a braced list of pairs that start with text as an object, so this
    // builds {"analytics": {"maxQueued": value}}.
    nlohmann::json doc = {{"analytics", {{"maxQueued", c.value}}}};
    if (c.ok) {
      EXPECT_EQ(engine::DeploymentConfig::Parse(doc).analytics.maxQueued, c.value.get<int>()) << c.value;
    } else {
      EXPECT_THROW(engine::DeploymentConfig::Parse(doc), engine::ConfigError) << c.value;
    }
  }
}
