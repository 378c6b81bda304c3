#pragma once
// [SECTION] Deployment settings: config/deployment.json.
//
// Everything that differs between deployments lives in one JSON file, never in code:
// the target store, the application identifier and published package name, store
// hosts and fixed links, the privacy-policy address, the ad identifiers and SDK key,
// the ad test switch, the remote-configuration defaults of the links, and the service
// endpoints (remote configuration, analytics collector).
//
// Where the file comes from, first match wins:
//   1. an explicit path (the front-ends' --config flag)
//   2. $TARVION_CONFIG
//   3. config/deployment.json of the source tree
// Then environment variables override single values, then --set KEY=VALUE flags:
//   TARVION_REMOTE_CONFIG_URL  remoteConfig.endpoint
//   TARVION_ANALYTICS_URL      analytics.collector
//   TARVION_TARGET_STORE       store.targetStore (a store name or its number)
//   TARVION_AD_TEST_MODE       ads.testMode (1/0, true/false)
//
// Nothing here is ever logged whole: Describe() gives a summary with every key and SDK
// key masked and every address cut before its query.
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/json_value.h"

namespace engine {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeploymentConfig {
  // Ranges the numbers must lie in; anything outside (or NaN) is refused with the key named.
  static constexpr double kMaxConnectTimeoutSeconds = 60.0;
  static constexpr double kMaxTimeoutSeconds = 300.0;
  static constexpr int kMaxAnalyticsBatch = 1000;
  static constexpr int kMaxAnalyticsQueued = 1000000;
  static constexpr double kMaxUploadIntervalSeconds = 86400.0;
  static constexpr size_t kMaxKeyLength = 256;  // of a --set key

  // --- store
  // Target store by name ("GooglePlay", "Amazon", "Samsung", "Huawei", "Xiaomi", "Oppo",
  // "Uptodown") and as its number 0-6. The file may give a number outside 0-6; the store
  // links then take their fallback forms.
  std::string targetStore = "GooglePlay";
  int targetStoreValue = 0;
  std::string applicationIdentifier;  // the running build's package name
  std::string publishedPackageName;   // this game's package name as published
  struct Hosts {
    std::string googlePlay, amazon, samsung, huawei, xiaomi;  // host names, no scheme
  } hosts;
  std::string uptodownRateLink;   // this game's Uptodown page, Brazilian-Portuguese edition
  std::string uptodownShareLink;  // this game's Uptodown page, English edition
  std::map<std::string, std::string> moreGamesLinks;  // by store name
  std::string privacyPolicyUrl;

  // --- ads
  struct Ads {
    bool testMode = false;  // use the networks' test ads
    struct Unity {
      // The placements a deployment leaves out or empty.
      static constexpr const char* kInterDefault = "Android_Interstitial";
      static constexpr const char* kShopDefault = "Android_Rewarded";
      static constexpr const char* kTwoDefault = "rewardVideoDoublePrize";
      std::string gameId, placementIdInter, rewardShopPlacementId, rewardTwoPlacementId;
    } unity;
    struct AppLovin {
      std::string sdkKey, userId, interstitialAdUnit;
    } appLovin;
    struct AdMob {
      std::string inGameBanner, loadingBanner, interstitial, inGameInterstitial, rewarded;
      std::string testBanner, testInterstitial, testRewarded;
    } adMob;
    JsonValue sandbox;  // an object: the stand-in networks' fill, latency, failures
  } ads;

  // --- services
  struct RemoteConfig {
    std::string endpoint;  // published template address; "" = offline, fetches fail at once
    double connectTimeoutSeconds = 3.0;
    double timeoutSeconds = 10.0;
    // Local defaults of the remote keys, as JSON scalars (bool, integer, text).
    JsonValue defaults;  // an object
  } remoteConfig;
  struct Analytics {
    std::string collector;  // "" = events stay local
    int batchSize = 20;
    double uploadIntervalSeconds = 60.0;
    int maxQueued = 10000;  // pending events kept; beyond it the oldest are dropped
  } analytics;

  // The whole document after overrides, for sections read by their own owners.
  JsonValue document;  // an object
  std::string source;  // the file it came from, or "(built-in)"

  // Builds the settings from a document. Throws ConfigError naming the key at fault.
  static DeploymentConfig Parse(const nlohmann::json& doc, std::string source = "(built-in)");
  // Reads and parses a file, without overrides. Throws ConfigError (missing, not JSON, bad key).
  static DeploymentConfig LoadFile(const std::string& path);
  // File (explicit path, else $TARVION_CONFIG, else the source tree's), then the
  // environment, then `overrides` ("remoteConfig.endpoint=http://..."), each of which
  // must name a known key (CheckKnownKey). Throws ConfigError.
  static DeploymentConfig FromSources(const std::string& path = "",
                                      const std::vector<std::string>& overrides = {});
  static std::string DefaultPath();

  // Sets one value by dotted key ("ads.testMode", "store.hosts.amazon"). The text is read
  // as the type the key already holds (bool, number, text); a new key becomes text.
  // Throws ConfigError for an empty key, a key of more parts than JSON may nest, a path
  // through a non-object, or a bad value.
  static void Override(nlohmann::json& doc, const std::string& dottedKey, const std::string& value);
  // Throws ConfigError unless `dottedKey` names a setting: one this file reads, one the
  // document holds, or a new entry of an open section (remoteConfig.defaults.*,
  // store.links.moreGames.*, ads.sandbox.*). The error names the closest known key, so
  // "remoteConfig.endpont" is answered with "did you mean remoteConfig.endpoint?".
  static void CheckKnownKey(const nlohmann::json& doc, const std::string& dottedKey);
  static void ApplyEnvironment(nlohmann::json& doc);

  // The process's settings. Loaded from FromSources() on first use; when that fails the
  // problem is written to stderr and an empty, offline configuration is used.
  // The reference stays valid until the next Install. Main thread (and before workers start).
  static const DeploymentConfig& Current();
  // Replaces the process's settings and hands the application identifier to Application.
  static void Install(DeploymentConfig config);
  // Forgets the process's settings; the next Current() loads them again (tests).
  static void Reset();

  // One log-safe line: source, store, identifier, endpoints without query, keys masked.
  std::string Describe() const;
  // An address cut before its query and fragment ("https://h/p?key=1" -> "https://h/p?...").
  static std::string RedactUrl(const std::string& url);
};

// The store names in their number order (0-6).
const std::vector<std::string>& StoreNames();

// An ad id or placement as the networks' callbacks are matched against it: without
// leading and trailing white space, Unicode's included (no-break space, U+2000-U+200A,
// U+3000, ...).
std::string_view TrimAdId(std::string_view id);

}  // namespace engine
