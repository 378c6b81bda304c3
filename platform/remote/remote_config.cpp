/*
 * Fetches key/value settings from a server, keeps them on disk and answers lookups from them. A
 * fetched template first waits in fetched_; only ActivateAsync moves it to active_, where GetValue
 * sees it, ahead of the defaults set by the program. Construction loads both sets from the storage
 * file, and a successful fetch or an activation that changes something writes them back on a
 * worker. The value maps and the fetch info are shared between threads under mu_, while saveMu_
 * puts the file writes in sequence. Instances must be owned by a shared_ptr, because pending
 * requests and writes keep the client alive through shared_from_this.
 */
#include "platform/remote/remote_config.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/http.h"
#include "platform/engine/log.h"
#include "platform/engine/outside_input.h"

namespace remote {
namespace {
using nlohmann::json;
using Clock = std::chrono::system_clock;

std::mutex g_instanceMu;
std::shared_ptr<RemoteConfig> g_instance;

std::mutex g_depMu;
std::optional<DependencyStatus> g_forcedStatus;

int64_t ToMillis(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
// The clock counts nanoseconds in 64 bits, which ends in the year 2262; stored times
// are only trusted up to 2200-01-01 so the conversion can never overflow.
constexpr int64_t kLatestFetchMs = 7258118400000;
// Negative times become the epoch, which the client treats as "never fetched".
Clock::time_point FromMillis(int64_t ms) {
  return Clock::time_point(std::chrono::milliseconds(std::clamp<int64_t>(ms, 0, kLatestFetchMs)));
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A template's value as text: texts as they are, other scalars in their JSON form.
std::string ValueText(const json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

// [SECTION] Parsers

// Parses a published template into key -> value text. Returns an error text on a bad document.
std::string ParseTemplate(std::string_view body, std::map<std::string, std::string>& out) {
  // An empty return text means success. On an error `out` may already hold the parameters read so
  // far, so a caller must discard it.
  engine::JsonInput in = engine::ParseJsonInput(body);
  if (!in) return "the remote template is " + in.error;
  const json& doc = in.value;
  if (!doc.is_object()) return "the remote template is not a JSON object";
  auto params = doc.find("parameters");
  if (params == doc.end() || !params->is_object()) return "the remote template has no \"parameters\" object";
  for (auto& [key, param] : params->items()) {
    if (!param.is_object()) return "remote parameter \"" + key + "\" is not an object";
    auto def = param.find("defaultValue");
    if (def == param.end()) continue;  // only conditional values: the local default applies
    if (!def->is_object()) return "remote parameter \"" + key + "\" has a bad defaultValue";
    // The server can hand a key back to the program: it is then left out of `out`, and GetValue
    // falls through to the local default. Only a boolean true does this, not the text "true".
    if (auto use = def->find("useInAppDefault"); use != def->end() && use->is_boolean() && use->get<bool>())
      continue;
    auto value = def->find("value");
    if (value == def->end() || value->is_null()) continue;
    out[key] = ValueText(*value);
  }
  return "";
}

// [SECTION] Names

const char* ToString(DependencyStatus s) {
  switch (s) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::UnavailableDisabled:
      return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
      return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
      return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission:
      return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdaterequired:
      return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableUpdating:
      return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther:
      return "UnavailableOther";
  }
  // Reached only by a number cast to the enum that matches no enumerator.
  return "UnavailableOther";
}

const char* ToString(ValueSource s) {
  switch (s) {
    case ValueSource::StaticValue:
      return "StaticValue";
    case ValueSource::RemoteValue:
      return "RemoteValue";
    case ValueSource::DefaultValue:
      return "DefaultValue";
  }
  return "StaticValue";
}

const char* ToString(LastFetchStatus s) {
  switch (s) {
    case LastFetchStatus::NoFetchYet:
      return "NoFetchYet";
    case LastFetchStatus::Success:
      return "Success";
    case LastFetchStatus::Failure:
      return "Failure";
    case LastFetchStatus::Pending:
      return "Pending";
  }
  return "Failure";
}

// [SECTION] App

Task<DependencyStatus> App::CheckAndFixDependenciesAsync() {
  TaskCompletionSource<DependencyStatus> tcs;
  std::optional<DependencyStatus> forced;
  {
    // Copied under the lock before the worker starts, so a later SetDependencyStatusForTesting
    // does not alter a check already under way.
    std::lock_guard lock(g_depMu);
    forced = g_forcedStatus;
  }
  engine::Workers::Run([tcs, forced]() mutable {
    if (forced) {
      tcs.SetResult(*forced);
      return;
    }
    // The HTTP library must start and the app-data folder must take the stored values.
    bool httpOk = engine::Http::Available();
    const std::string probe = ".remote_config_probe";
    // Writing and then deleting an empty file tests the folder by really using it. A failed delete
    // counts as a failure too.
    bool folderOk = engine::DataFiles::Write(probe, "") && engine::DataFiles::Delete(probe);
    if (!httpOk) {
      tcs.SetResult(DependencyStatus::UnavailableMissing);
    } else if (!folderOk) {
      tcs.SetResult(DependencyStatus::UnavailablePermission);
    } else {
      tcs.SetResult(DependencyStatus::Available);
    }
  });
  return tcs.GetTask();
}

App& App::DefaultInstance() {
  static App app;
  return app;
}

void App::SetDependencyStatusForTesting(std::optional<DependencyStatus> status) {
  std::lock_guard lock(g_depMu);
  g_forcedStatus = status;
}

// [SECTION] Values

std::string Variant::ToText() const {
  // The case numbers are the positions of the types in the variant, so reordering its alternatives
  // means renumbering these cases.
  switch (v_.index()) {
    case 0:
      return std::get<bool>(v_) ? "true" : "false";
    case 1:
      return std::to_string(std::get<int32_t>(v_));
    case 2:
      return std::to_string(std::get<int64_t>(v_));
    case 3: {
      // The JSON form is the shortest text that reads back as the same double: 0.1 gives "0.1",
      // where std::to_string would give "0.100000" and lose small digits. An infinity or NaN
      // becomes "null", which DoubleValue reads as 0.
      json j = std::get<double>(v_);
      return j.dump();
    }
    default:
      return std::get<std::string>(v_);
  }
}

bool ConfigValue::BooleanValue() const {
  // Case and surrounding spaces do not matter, so " Yes " is true. Any text outside the list, such
  // as "2" or an empty one, is false.
  std::string s = Trim(data);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "1" || s == "true" || s == "t" || s == "yes" || s == "y" || s == "on";
}

int64_t ConfigValue::LongValue() const {
  std::string s = Trim(data);
  // std::from_chars takes a minus sign but not a plus sign, so "+5" would otherwise read as 0.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Too large a number sticks to the nearest limit instead of reading as 0: "99999999999999999999"
  // gives the int64_t maximum, and with a minus sign the minimum.
  if (ec == std::errc::result_out_of_range)
    return !s.empty() && s[0] == '-' ? std::numeric_limits<int64_t>::min()
                                     : std::numeric_limits<int64_t>::max();
  if (ec != std::errc()) return 0;
  (void)ptr;
  // Text after the digits is ignored, so "12.7" gives 12; a text with no leading number has
  // already returned 0.
  return v;
}

double ConfigValue::DoubleValue() const {
  std::string s = Trim(data);
  if (s.empty()) return 0.0;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // Nothing readable, "nan" and an overflow such as "1e999" all give 0, so callers get a finite
  // number. As in LongValue, a numeric start is enough: "1.5x" gives 1.5.
  if (end == s.c_str() || !std::isfinite(d)) return 0.0;
  return d;
}

// [SECTION] The client

RemoteConfig::RemoteConfig(Settings settings) : settings_(std::move(settings)) {
  Load();
}

// The way to make a client: FetchAsync and SaveLater call shared_from_this, which throws when no
// shared_ptr owns the object.
std::shared_ptr<RemoteConfig> RemoteConfig::Create(Settings settings) {
  return std::make_shared<RemoteConfig>(std::move(settings));
}

RemoteConfig::Settings RemoteConfig::SettingsFromDeployment() {
  const auto& d = engine::DeploymentConfig::Current();
  Settings s;
  s.endpoint = d.remoteConfig.endpoint;
  s.connectTimeoutSeconds = d.remoteConfig.connectTimeoutSeconds;
  s.timeoutSeconds = d.remoteConfig.timeoutSeconds;
  return s;
}

std::shared_ptr<RemoteConfig> RemoteConfig::DefaultInstance() {
  // Held while the first client is built, including its read of the storage file, so two threads
  // arriving together get the same instance.
  std::lock_guard lock(g_instanceMu);
  if (!g_instance) g_instance = Create(SettingsFromDeployment());
  return g_instance;
}

void RemoteConfig::ResetDefaultInstance() {
  std::lock_guard lock(g_instanceMu);
  // Drops only the global reference. Callers holding the old client, and its running requests and
  // writes, keep it alive; the next DefaultInstance builds a new one.
  g_instance.reset();
}

Clock::time_point FetchTimeFromMillis(int64_t ms) {
  return FromMillis(ms);
}

// Returns an empty text on success. After an error `out` may be half filled, and Load then uses
// none of it.
std::string ParseStoredValues(std::string_view text, StoredValues& out) {
  engine::JsonInput in = engine::ParseJsonInput(text);
  if (!in) return in.error;
  const json& doc = in.value;
  auto readValues = [](const json& j, std::map<std::string, std::string>& values) {
    if (!j.is_object()) return false;
    for (auto& [k, v] : j.items()) {
      if (!v.is_string()) return false;
      values[k] = v.get<std::string>();
    }
    return true;
  };
  if (!doc.is_object()) return "not a JSON object";
  if (auto it = doc.find("active"); it != doc.end() && !readValues(*it, out.active))
    return "\"active\" is not an object of texts";
  if (auto it = doc.find("fetched"); it != doc.end() && it->is_object()) {
    // Made before reading so that an empty object still counts as a fetched set: activating it
    // clears every remote value, whereas without a fetched set activation does nothing.
    out.fetched.emplace();
    if (!readValues(*it, *out.fetched)) return "\"fetched\" is not an object of texts";
  }
  if (auto it = doc.find("lastSuccessfulFetchMs"); it != doc.end()) {
    const json& t = *it;
    if (!t.is_number_integer()) return "\"lastSuccessfulFetchMs\" is not a whole number";
    // Unsigned numbers are compared as uint64_t because one above the int64_t maximum could turn
    // negative when read as int64_t and slip under the upper limit. The signed branch also catches
    // negative times.
    if (t.is_number_unsigned() ? t.get<uint64_t>() > static_cast<uint64_t>(kLatestFetchMs)
                               : t.get<int64_t>() < 0 || t.get<int64_t>() > kLatestFetchMs)
      out.fetchTimeIgnored = true;  // the values are sound; only the time is not
    else
      out.fetchMs = t.get<int64_t>();
  }
  return "";
}

void RemoteConfig::Load() {
  std::string path = engine::DataFiles::PathOf(settings_.storageFile);
  // No stored file is the normal first run, so it is not logged.
  if (path.empty() || !engine::DataFiles::Exists(settings_.storageFile)) return;
  std::string why;
  auto text = engine::ReadRegularFile(path, engine::kMaxSettingsFileBytes, &why);
  if (!text) {
    // Not readable (permissions, not a regular file): left where it is, so nothing is lost.
    engine::Log::Write("Remote config: the stored values could not be read: " + why);
    return;
  }
  StoredValues stored;
  why = ParseStoredValues(*text, stored);
  if (!why.empty()) {
    // Kept aside rather than deleted, so nothing is lost; the next activation writes afresh.
    std::string aside = engine::MoveAsideUnique(path);
    engine::Log::Write("Remote config: the stored values were damaged (" + why + ")" +
                       (aside.empty()
                            ? "; they could not be moved aside"
                            : " and were moved to " + std::filesystem::path(aside).filename().string()));
    return;
  }
  // Forgotten, the time makes the next fetch ask the server.
  if (stored.fetchTimeIgnored)
    engine::Log::Write("Remote config: the stored fetch time is out of range and was ignored");
  std::lock_guard lock(mu_);
  active_ = std::move(stored.active);
  fetched_ = std::move(stored.fetched);
  // Without a stored time fetchTime stays at the epoch, so FetchAsync does not count the values as
  // cached.
  if (stored.fetchMs > 0) info_.fetchTime = FromMillis(stored.fetchMs);
}

void RemoteConfig::SaveLater(std::function<void()> after) {
  // The write runs on a worker (it syncs the disk). Each write takes the newest state when it
  // runs, under one writer lock, so the file always ends with the latest values.
  auto self = shared_from_this();
  engine::Workers::Run([self, after = std::move(after)] {
    {
      // Lock order is saveMu_, then mu_. Code holding mu_ must not wait for saveMu_, or the two
      // could deadlock. mu_ is released before the disk write, so lookups do not wait for the
      // disk.
      std::lock_guard writer(self->saveMu_);
      json doc;
      {
        std::lock_guard lock(self->mu_);
        doc["version"] = 1;
        doc["active"] = self->active_;
        if (self->fetched_) doc["fetched"] = *self->fetched_;
        if (self->info_.fetchTime != Clock::time_point{})
          doc["lastSuccessfulFetchMs"] = ToMillis(self->info_.fetchTime);
      }
      if (!engine::DataFiles::Write(self->settings_.storageFile, doc.dump(2)))
        engine::Log::Write("Remote config: could not store the activated values");
    }
    // Runs on the worker after the write attempt, with both locks released, so it may call back
    // into the client.
    if (after) after();
  });
}

Task<void> RemoteConfig::SetDefaultsAsync(const Defaults& defaults) {
  Values values;
  // Built outside the lock, then swapped in whole: a key missing from the new defaults is gone,
  // not merged with the earlier set. Defaults are not written to the storage file, so each run has
  // to set them.
  for (auto& [key, value] : defaults) values[key] = value.ToText();
  {
    std::lock_guard lock(mu_);
    defaults_ = std::move(values);
  }
  TaskCompletionSource<void> done;
  done.SetResult();
  return done.GetTask();
}

void RemoteConfig::FailFetch(FetchFailureReason reason, std::string error, TaskCompletionSource<void>& done) {
  {
    // The info is updated before the task fails, so whoever the task wakes already sees the
    // reason. fetched_ and fetchTime keep the result of the last good fetch.
    std::lock_guard lock(mu_);
    info_.lastFetchStatus = LastFetchStatus::Failure;
    info_.lastFetchFailureReason = reason;
    info_.lastFetchError = error;
  }
  done.SetException(std::move(error));
}

Task<void> RemoteConfig::FetchAsync(double cacheExpirationSeconds) {
  TaskCompletionSource<void> done;
  auto task = done.GetTask();
  {
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    bool fetchedBefore = info_.fetchTime != Clock::time_point{};
    double age = std::chrono::duration<double>(now - info_.fetchTime).count();
    // With an expiration of 3600, a fetch 600 s ago completes at once without a request; 0 or less
    // always asks the server. A negative age means the clock was set back, and then the cache is
    // not used, since it might seem fresh for a very long time.
    if (fetchedBefore && cacheExpirationSeconds > 0 && age >= 0 && age < cacheExpirationSeconds) {
      // Served from the cache: the values of that fetch stay as they were.
      info_.lastFetchStatus = LastFetchStatus::Success;
      info_.lastFetchFailureReason = FetchFailureReason::None;
      info_.lastFetchError.clear();
      done.SetResult();
      return task;
    }
  }
  if (settings_.endpoint.empty()) {
    FailFetch(FetchFailureReason::Error, "no remote-configuration endpoint is configured", done);
    return task;
  }
  {
    std::lock_guard lock(mu_);
    info_.lastFetchStatus = LastFetchStatus::Pending;
  }
  engine::HttpOptions opts;
  opts.connectTimeout = settings_.connectTimeoutSeconds;
  opts.totalTimeout = settings_.timeoutSeconds;
  // Keeps the client alive until the answer has been handled, even if the caller lets go of it.
  auto self = shared_from_this();
  engine::Http::GetText(
      settings_.endpoint,
      [self, done](const engine::HttpResponse& r) {
        self->OnFetched(r.status, r.result != engine::HttpResult::ConnectionError, r.body, r.error, done);
      },
      opts);
  return task;
}

void RemoteConfig::OnFetched(long status, bool answered, const std::string& body, const std::string& error,
                             TaskCompletionSource<void> done) {
  // Checked first because without an answer there is no HTTP status to judge.
  if (!answered) return FailFetch(FetchFailureReason::Error, "the fetch failed: " + error, done);
  if (status == 429) return FailFetch(FetchFailureReason::Throttled, "the server throttled the fetch", done);
  // Only 200 carries a template here; other 2xx codes and 304 count as failures.
  if (status != 200)
    return FailFetch(FetchFailureReason::Error,
                     "the server answered with HTTP status " + std::to_string(status), done);
  Values values;
  // Parsed into a local map, so a bad document leaves the earlier fetched values untouched.
  if (auto bad = ParseTemplate(body, values); !bad.empty())
    return FailFetch(FetchFailureReason::Invalid, bad, done);
  {
    std::lock_guard lock(mu_);
    fetched_ = std::move(values);
    info_.lastFetchStatus = LastFetchStatus::Success;
    info_.lastFetchFailureReason = FetchFailureReason::None;
    info_.lastFetchError.clear();
    info_.fetchTime = Clock::now();
  }
  // The task does not wait for this write. Storing the fetched set lets a later run activate it
  // without fetching again.
  SaveLater();
  done.SetResult();
}

Task<bool> RemoteConfig::ActivateAsync() {
  TaskCompletionSource<bool> done;
  auto task = done.GetTask();
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    if (fetched_) {
      // Compared before the move, which leaves the source map unspecified. Fetching the same
      // values again therefore gives false and no write.
      changed = *fetched_ != active_;
      active_ = std::move(*fetched_);
      // A moved-from optional still holds a value; without the reset, the next activation would
      // replace active_ with the leftover map.
      fetched_.reset();
    }
  }
  if (!changed) {
    done.SetResult(false);
    return task;
  }
  // Completes once the values are on disk, so a caller that waits for it may quit safely.
  SaveLater([done]() mutable { done.SetResult(true); });
  return task;
}

ConfigValue RemoteConfig::GetValue(const std::string& key) const {
  std::lock_guard lock(mu_);
  // A key present in the active set wins even when its text is empty; the default applies only
  // when the key is absent.
  if (auto it = active_.find(key); it != active_.end()) return {it->second, ValueSource::RemoteValue};
  if (auto it = defaults_.find(key); it != defaults_.end()) return {it->second, ValueSource::DefaultValue};
  return {"", ValueSource::StaticValue};
}

ConfigInfo RemoteConfig::Info() const {
  std::lock_guard lock(mu_);
  return info_;
}

std::vector<std::string> RemoteConfig::Keys() const {
  std::lock_guard lock(mu_);
  // The set merges keys found in both maps and returns them sorted. Fetched values not yet
  // activated are left out, as in GetValue.
  std::set<std::string> keys;
  for (auto& [k, v] : active_) keys.insert(k);
  for (auto& [k, v] : defaults_) keys.insert(k);
  return {keys.begin(), keys.end()};
}

}  // namespace remote
