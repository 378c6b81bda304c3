#pragma once
// [SECTION] Remote configuration: local defaults, fetched values, activation, typed reads.
//
//   auto rc = remote::RemoteConfig::DefaultInstance();
//   rc->SetDefaultsAsync({{"maxCountToShowAdmob", 45}, {"hasFirstInterAd", true}});
//   rc->FetchAsync(0).ContinueWithOnMainThread([rc](remote::Task<void>) {
//     if (rc->Info().lastFetchStatus == remote::LastFetchStatus::Success) rc->ActivateAsync();
//   });
//   int64_t gap = rc->GetValue("maxCountToShowAdmob").LongValue();
//
// A fetch downloads a published template over HTTP from the configured endpoint:
//   {"parameters": {"key": {"defaultValue": {"value": "text"}}, ...}}
// (a parameter whose defaultValue says {"useInAppDefault": true} keeps the local default).
// Fetched values take effect only when activated. Activated values are kept in the
// app-data folder ("remote_config.json", replaced atomically) and come back in the
// next run, before any default is registered.
//
// A read answers, in this order: the activated remote value, the registered default,
// the static value (false, 0, ""). So a key with no registered default reads as the
// value activated in an earlier run, if any.
//
// Threads: reads, SetDefaultsAsync and Info are safe from any thread. FetchAsync and
// ActivateAsync are meant for the main thread. With no endpoint, or when the network
// fails, a fetch completes faulted at once (or within the connect time-out) and the
// last fetch status reads Failure.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/remote/task.h"

namespace remote {

// [SECTION] Dependency check and the default app

enum class DependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdaterequired,
  UnavailableUpdating,
  UnavailableOther,
};
const char* ToString(DependencyStatus s);

class App {
 public:
  // Checks that the client can work here (the HTTP library starts, the app-data folder
  // takes files). The answer arrives on a worker thread, and so do its ContinueWith
  // continuations.
  static Task<DependencyStatus> CheckAndFixDependenciesAsync();
  static App& DefaultInstance();
  const std::string& name() const { return name_; }
  // Tests: answer every later check with `status` (nullopt: check for real again).
  static void SetDependencyStatusForTesting(std::optional<DependencyStatus> status);

 private:
  std::string name_ = "[DEFAULT]";
};

// [SECTION] Values

// A default value as registered: integers keep their width, texts stay text.
class Variant {
 public:
  Variant(bool b) : v_(b) {}                               // NOLINT: implicit by design
  Variant(int32_t i) : v_(i) {}                            // NOLINT
  Variant(int64_t i) : v_(i) {}                            // NOLINT
  Variant(double d) : v_(d) {}                             // NOLINT
  Variant(std::string s) : v_(std::move(s)) {}             // NOLINT
  Variant(const char* s) : v_(std::string(s ? s : "")) {}  // NOLINT
  enum class Type { Bool, Int32, Int64, Double, String };
  Type type() const { return static_cast<Type>(v_.index()); }
  // The text a read of this default sees ("true", "45", "MORE GAMES").
  std::string ToText() const;
  bool operator==(const Variant&) const = default;

 private:
  std::variant<bool, int32_t, int64_t, double, std::string> v_;
};

using Defaults = std::vector<std::pair<std::string, Variant>>;  // registration order kept

enum class ValueSource { StaticValue, RemoteValue, DefaultValue };
const char* ToString(ValueSource s);

struct ConfigValue {
  std::string data;
  ValueSource source = ValueSource::StaticValue;
  // "1", "true", "t", "yes", "y", "on" (any case) read as true; anything else as false.
  bool BooleanValue() const;
  // The leading decimal integer ("45", "-3", "45.9" -> 45); 0 when there is none;
  // saturates at the 64-bit limits.
  int64_t LongValue() const;
  double DoubleValue() const;  // 0 when not a finite number
  const std::string& StringValue() const { return data; }
};

// [SECTION] Fetch information

enum class LastFetchStatus { NoFetchYet, Success, Failure, Pending };
enum class FetchFailureReason { None, Error, Throttled, Invalid };
const char* ToString(LastFetchStatus s);

struct ConfigInfo {
  LastFetchStatus lastFetchStatus = LastFetchStatus::NoFetchYet;
  FetchFailureReason lastFetchFailureReason = FetchFailureReason::None;
  std::string lastFetchError;  // why the last fetch failed ("" otherwise); no addresses or keys
  // Time of the last successful fetch (also across runs); the epoch when there was none.
  std::chrono::system_clock::time_point fetchTime{};
};

// [SECTION] Parsers of what comes from outside (each has a fuzz target)

// A published template -> key -> value text. "" when it was taken, else why not
// (not JSON, nested too deep, no "parameters" object, a parameter of the wrong shape).
std::string ParseTemplate(std::string_view body, std::map<std::string, std::string>& out);

// remote_config.json as stored in the app-data folder.
struct StoredValues {
  std::map<std::string, std::string> active;
  std::optional<std::map<std::string, std::string>> fetched;
  int64_t fetchMs = 0;            // 0 when there is none
  bool fetchTimeIgnored = false;  // a fetch time before 1970 or after 2200 was dropped
};
// "" when the text is sound, else what is damaged.
std::string ParseStoredValues(std::string_view text, StoredValues& out);
// A stored fetch time; clamped to 1970-2200, so the 64-bit nanosecond clock never overflows.
std::chrono::system_clock::time_point FetchTimeFromMillis(int64_t ms);

// [SECTION] The client

class RemoteConfig : public std::enable_shared_from_this<RemoteConfig> {
 public:
  struct Settings {
    std::string endpoint;  // "" = offline
    double connectTimeoutSeconds = 3.0;
    double timeoutSeconds = 10.0;
    std::string storageFile = "remote_config.json";    // in the app-data folder
    double minimumFetchIntervalSeconds = 12 * 3600.0;  // the cache expiry of FetchAsync()
  };
  // Builds a client and loads the values activated in earlier runs.
  static std::shared_ptr<RemoteConfig> Create(Settings settings);
  // The process's client, built from the deployment settings on first use.
  static std::shared_ptr<RemoteConfig> DefaultInstance();
  // Forgets the process's client (tests); the next DefaultInstance builds a new one.
  static void ResetDefaultInstance();
  // Settings of the process's client, from config/deployment.json.
  static Settings SettingsFromDeployment();

  // Registers local defaults, replacing any registered before. Completes at once.
  Task<void> SetDefaultsAsync(const Defaults& defaults);
  // Fetches unless the last successful fetch is younger than `cacheExpirationSeconds`
  // (then it completes from the cache without the network). 0 always asks the server.
  // Completes on the main thread; faulted when the fetch failed.
  Task<void> FetchAsync(double cacheExpirationSeconds);
  Task<void> FetchAsync() { return FetchAsync(settings_.minimumFetchIntervalSeconds); }
  // Makes the last fetched values the active ones. true when something was activated,
  // false when there was nothing new. Completes once the values are stored.
  Task<bool> ActivateAsync();

  ConfigValue GetValue(const std::string& key) const;
  ConfigInfo Info() const;
  // Every key that has an active or a default value, sorted.
  std::vector<std::string> Keys() const;
  const Settings& settings() const { return settings_; }

  explicit RemoteConfig(Settings settings);  // use Create

 private:
  using Values = std::map<std::string, std::string>;
  void Load();
  void SaveLater(std::function<void()> after = nullptr);
  void OnFetched(long status, bool answered, const std::string& body, const std::string& error,
                 TaskCompletionSource<void> done);
  void FailFetch(FetchFailureReason reason, std::string error, TaskCompletionSource<void>& done);

  Settings settings_;
  mutable std::mutex mu_;
  Values active_;
  Values defaults_;
  std::optional<Values> fetched_;  // fetched and not yet activated
  ConfigInfo info_;
  std::mutex saveMu_;  // one write of the storage file at a time
};

}  // namespace remote
