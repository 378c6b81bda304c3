#include "platform/engine/config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/engine/app.h"
#include "platform/engine/file_bytes.h"
#include "platform/engine/log.h"
#include "platform/engine/outside_input.h"

#ifndef TARVION_SOURCE_CONFIG
#define TARVION_SOURCE_CONFIG "config"
#endif

namespace engine {
namespace {
using nlohmann::json;

std::mutex g_mu;
std::shared_ptr<const DeploymentConfig> g_current;

// One UTF-8 white-space character at the front (or back) of `s`: its length, or 0.
size_t SpaceAtFront(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  if (s.size() >= 2 && c0 == 0xC2) {
    unsigned char c1 = static_cast<unsigned char>(s[1]);
    if (c1 == 0x85 || c1 == 0xA0) return 2;  // U+0085, U+00A0
  }
  if (s.size() >= 3) {
    unsigned char c1 = static_cast<unsigned char>(s[1]), c2 = static_cast<unsigned char>(s[2]);
    if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                                // U+1680
    if (c0 == 0xE2 && c1 == 0x80 && c2 >= 0x80 && c2 <= 0x8A) return 3;                  // U+2000-U+200A
    if (c0 == 0xE2 && c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;  // U+2028, 2029, 202F
    if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                                // U+205F
    if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                                // U+3000
  }
  return 0;
}
size_t SpaceAtBack(std::string_view s) {
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}})
    if (s.size() >= n && SpaceAtFront(s.substr(s.size() - n)) == n) return n;
  return 0;
}

// Ad ids by the format they serve: an id that serves two formats would have one format's
// callbacks taken for the other's (an interstitial watched to its end paid as a reward).
// The two Unity videos count apart: the manager tells their rewards apart by placement.
void CheckAdIds(const DeploymentConfig& c) {
  const auto& a = c.ads;
  struct Id {
    const char* key;  // "ads.unity..." or "ads.adMob...": the first eight letters name the network
    const char* format;
    const std::string* id;
  };
  const Id ids[] = {
      {"ads.unity.placementIdInter", "the Unity interstitial", &a.unity.placementIdInter},
      {"ads.unity.rewardShopPlacementId", "the Unity shop video", &a.unity.rewardShopPlacementId},
      {"ads.unity.rewardTwoPlacementId", "the Unity level-end video", &a.unity.rewardTwoPlacementId},
      {"ads.adMob.inGameBanner", "AdMob banners", &a.adMob.inGameBanner},
      {"ads.adMob.loadingBanner", "AdMob banners", &a.adMob.loadingBanner},
      {"ads.adMob.testBanner", "AdMob banners", &a.adMob.testBanner},
      {"ads.adMob.interstitial", "AdMob interstitials", &a.adMob.interstitial},
      {"ads.adMob.inGameInterstitial", "AdMob interstitials", &a.adMob.inGameInterstitial},
      {"ads.adMob.testInterstitial", "AdMob interstitials", &a.adMob.testInterstitial},
      {"ads.adMob.rewarded", "AdMob rewarded ads", &a.adMob.rewarded},
      {"ads.adMob.testRewarded", "AdMob rewarded ads", &a.adMob.testRewarded},
  };
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) {
      const Id &x = ids[i], &y = ids[j];
      // Each network has its own ids: only one network's are compared.
      const bool sameNetwork = std::string_view(x.key).substr(0, 8) == std::string_view(y.key).substr(0, 8);
      std::string_view idX = TrimAdId(*x.id);
      if (!sameNetwork || std::string_view(x.format) == y.format || idX.empty() || idX != TrimAdId(*y.id))
        continue;
      throw ConfigError("deployment settings \"" + std::string(x.key) + "\" and \"" + y.key +
                        "\" name the same id \"" + std::string(idX) + "\", for " + x.format + " and for " +
                        y.format + "; each id serves one format");
    }
}

std::vector<std::string> SplitKey(const std::string& dotted) {
  std::vector<std::string> parts;
  if (dotted.empty()) return parts;
  size_t start = 0;
  for (size_t dot; (dot = dotted.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(dotted.substr(start, dot - start));
  parts.push_back(dotted.substr(start));
  return parts;
}

// The value at a dotted key, or nullptr when any step is absent.
const json* Find(const json& doc, const std::string& dotted) {
  const json* at = &doc;
  for (auto& part : SplitKey(dotted)) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(part);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

std::string Text(const json& doc, const std::string& key, std::string def = "") {
  const json* v = Find(doc, key);
  if (!v || v->is_null()) return def;
  if (!v->is_string()) throw ConfigError("deployment setting \"" + key + "\" must be text");
  return v->get<std::string>();
}

bool Flag(const json& doc, const std::string& key, bool def) {
  const json* v = Find(doc, key);
  if (!v || v->is_null()) return def;
  if (!v->is_boolean()) throw ConfigError("deployment setting \"" + key + "\" must be true or false");
  return v->get<bool>();
}

std::string ShortNumber(double d) {
  return NumberText(d);
}

// A number within [min, max]; everything else (NaN included) names the key and the range.
double Number(const json& doc, const std::string& key, double def, double min, double max) {
  const json* v = Find(doc, key);
  if (!v || v->is_null()) return def;
  if (!v->is_number()) throw ConfigError("deployment setting \"" + key + "\" must be a number");
  double d = v->get<double>();
  if (!(d >= min && d <= max))
    throw ConfigError("deployment setting \"" + key + "\" must be between " + ShortNumber(min) + " and " +
                      ShortNumber(max));
  return d;
}

// A whole number within [min, max].
int WholeNumber(const json& doc, const std::string& key, int def, int min, int max) {
  double d = Number(doc, key, def, min, max);
  if (d != std::floor(d)) throw ConfigError("deployment setting \"" + key + "\" must be a whole number");
  return static_cast<int>(d);
}

json Object(const json& doc, const std::string& key) {
  const json* v = Find(doc, key);
  if (!v || v->is_null()) return json::object();
  if (!v->is_object()) throw ConfigError("deployment setting \"" + key + "\" must be an object");
  return *v;
}

bool IsUtf8(const std::string& s) {
  try {
    (void)json(s).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads a store given by name (any case) or by number.
void ParseStore(const json& doc, DeploymentConfig& c) {
  const json* v = Find(doc, "store.targetStore");
  if (!v || v->is_null()) return;
  const auto& names = StoreNames();
  if (v->is_number_integer()) {
    auto n = v->get<int64_t>();
    if (n < INT32_MIN || n > INT32_MAX)
      throw ConfigError("deployment setting \"store.targetStore\" is out of range");
    c.targetStoreValue = static_cast<int>(n);
    c.targetStore = n >= 0 && n < static_cast<int64_t>(names.size()) ? names[static_cast<size_t>(n)] : "";
    return;
  }
  if (v->is_string()) {
    std::string want = Lower(v->get<std::string>());
    for (size_t i = 0; i < names.size(); ++i)
      if (Lower(names[i]) == want) {
        c.targetStore = names[i];
        c.targetStoreValue = static_cast<int>(i);
        return;
      }
  }
  std::string list;
  for (auto& n : names) list += (list.empty() ? "" : ", ") + n;
  throw ConfigError("deployment setting \"store.targetStore\" must be one of " + list + " or a number");
}

// Every key Parse reads; the open sections take new entries of their own.
// clang-format off
const char* const kKnownKeys[] = {
    "store.targetStore", "store.applicationIdentifier", "store.publishedPackageName",
    "store.hosts.googlePlay", "store.hosts.amazon", "store.hosts.samsung", "store.hosts.huawei",
    "store.hosts.xiaomi", "store.links.uptodownRate", "store.links.uptodownShare", "privacyPolicyUrl",
    "ads.testMode", "ads.unity.gameId", "ads.unity.placementIdInter", "ads.unity.rewardShopPlacementId",
    "ads.unity.rewardTwoPlacementId", "ads.appLovin.sdkKey", "ads.appLovin.userId",
    "ads.appLovin.interstitialAdUnit", "ads.adMob.inGameBanner", "ads.adMob.loadingBanner",
    "ads.adMob.interstitial", "ads.adMob.inGameInterstitial", "ads.adMob.rewarded", "ads.adMob.testBanner",
    "ads.adMob.testInterstitial", "ads.adMob.testRewarded",
    "remoteConfig.endpoint", "remoteConfig.connectTimeoutSeconds", "remoteConfig.timeoutSeconds",
    "analytics.collector", "analytics.batchSize", "analytics.uploadIntervalSeconds", "analytics.maxQueued",
};
const char* const kNumberKeys[] = {
    "remoteConfig.connectTimeoutSeconds", "remoteConfig.timeoutSeconds", "analytics.batchSize",
    "analytics.uploadIntervalSeconds", "analytics.maxQueued",
};
const char* const kOpenSections[] = {"remoteConfig.defaults.", "store.links.moreGames.", "ads.sandbox."};
// clang-format on

bool IsKnownNumber(const std::string& key) {
  return std::any_of(std::begin(kNumberKeys), std::end(kNumberKeys), [&](const char* k) { return key == k; });
}

// Every path the document holds, objects and leaves ("store", "store.hosts", ...).
void CollectPaths(const json& at, const std::string& prefix, std::vector<std::string>& out) {
  if (!at.is_object()) return;
  for (auto it = at.begin(); it != at.end(); ++it) {
    std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
    out.push_back(path);
    CollectPaths(*it, path, out);
  }
}

// Edit distance, case-insensitive, so "remoteconfig.Endpont" still finds its key.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                  std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string Mask(const std::string& secret) {
  return secret.empty() ? "(none)" : "(set)";
}

}  // namespace

std::string_view TrimAdId(std::string_view id) {
  while (size_t n = SpaceAtFront(id)) id.remove_prefix(n);
  while (size_t n = SpaceAtBack(id)) id.remove_suffix(n);
  return id;
}

const std::vector<std::string>& StoreNames() {
  static const std::vector<std::string> names = {"GooglePlay", "Amazon", "Samsung", "Huawei",
                                                 "Xiaomi",     "Oppo",   "Uptodown"};
  return names;
}

DeploymentConfig DeploymentConfig::Parse(const json& doc, std::string source) {
  if (!doc.is_object()) throw ConfigError("deployment settings must be a JSON object");
  DeploymentConfig c;
  c.document = doc;
  c.source = std::move(source);
  ParseStore(doc, c);
  c.applicationIdentifier = Text(doc, "store.applicationIdentifier");
  c.publishedPackageName = Text(doc, "store.publishedPackageName");
  c.hosts.googlePlay = Text(doc, "store.hosts.googlePlay");
  c.hosts.amazon = Text(doc, "store.hosts.amazon");
  c.hosts.samsung = Text(doc, "store.hosts.samsung");
  c.hosts.huawei = Text(doc, "store.hosts.huawei");
  c.hosts.xiaomi = Text(doc, "store.hosts.xiaomi");
  c.uptodownRateLink = Text(doc, "store.links.uptodownRate");
  c.uptodownShareLink = Text(doc, "store.links.uptodownShare");
  json moreGames = Object(doc, "store.links.moreGames");
  for (auto it = moreGames.begin(); it != moreGames.end(); ++it) {
    if (!it->is_string())
      throw ConfigError("deployment setting \"store.links.moreGames." + it.key() + "\" must be text");
    c.moreGamesLinks[it.key()] = it->get<std::string>();
  }
  c.privacyPolicyUrl = Text(doc, "privacyPolicyUrl");

  c.ads.testMode = Flag(doc, "ads.testMode", false);
  c.ads.unity.gameId = Text(doc, "ads.unity.gameId");
  // A placement left out or empty is the game's own default.
  auto placement = [&](const char* key, const char* def) {
    std::string p = Text(doc, key);
    return p.empty() ? std::string(def) : p;
  };
  c.ads.unity.placementIdInter = placement("ads.unity.placementIdInter", Ads::Unity::kInterDefault);
  c.ads.unity.rewardShopPlacementId = placement("ads.unity.rewardShopPlacementId", Ads::Unity::kShopDefault);
  c.ads.unity.rewardTwoPlacementId = placement("ads.unity.rewardTwoPlacementId", Ads::Unity::kTwoDefault);
  c.ads.appLovin.sdkKey = Text(doc, "ads.appLovin.sdkKey");
  c.ads.appLovin.userId = Text(doc, "ads.appLovin.userId");
  c.ads.appLovin.interstitialAdUnit = Text(doc, "ads.appLovin.interstitialAdUnit");
  c.ads.adMob.inGameBanner = Text(doc, "ads.adMob.inGameBanner");
  c.ads.adMob.loadingBanner = Text(doc, "ads.adMob.loadingBanner");
  c.ads.adMob.interstitial = Text(doc, "ads.adMob.interstitial");
  c.ads.adMob.inGameInterstitial = Text(doc, "ads.adMob.inGameInterstitial");
  c.ads.adMob.rewarded = Text(doc, "ads.adMob.rewarded");
  c.ads.adMob.testBanner = Text(doc, "ads.adMob.testBanner");
  c.ads.adMob.testInterstitial = Text(doc, "ads.adMob.testInterstitial");
  c.ads.adMob.testRewarded = Text(doc, "ads.adMob.testRewarded");
  c.ads.sandbox = Object(doc, "ads.sandbox");

  c.remoteConfig.endpoint = Text(doc, "remoteConfig.endpoint");
  c.remoteConfig.connectTimeoutSeconds =
      Number(doc, "remoteConfig.connectTimeoutSeconds", 3.0, 0.001, kMaxConnectTimeoutSeconds);
  c.remoteConfig.timeoutSeconds = Number(doc, "remoteConfig.timeoutSeconds", 10.0, 0.001, kMaxTimeoutSeconds);
  c.remoteConfig.defaults = Object(doc, "remoteConfig.defaults");
  for (auto it = c.remoteConfig.defaults->begin(); it != c.remoteConfig.defaults->end(); ++it)
    if (!it->is_boolean() && !it->is_number_integer() && !it->is_string())
      throw ConfigError("deployment setting \"remoteConfig.defaults." + it.key() +
                        "\" must be true/false, an integer or text");

  c.analytics.collector = Text(doc, "analytics.collector");
  c.analytics.batchSize = WholeNumber(doc, "analytics.batchSize", 20, 1, kMaxAnalyticsBatch);
  c.analytics.uploadIntervalSeconds =
      Number(doc, "analytics.uploadIntervalSeconds", 60.0, 0.0, kMaxUploadIntervalSeconds);
  c.analytics.maxQueued = WholeNumber(doc, "analytics.maxQueued", 10000, 1, kMaxAnalyticsQueued);
  CheckAdIds(c);
  return c;
}

DeploymentConfig DeploymentConfig::LoadFile(const std::string& path) {
  // Only a regular file of reasonable size: --config /dev/zero or a FIFO is refused at once.
  std::string why;
  auto text = ReadRegularFile(path, kMaxSettingsFileBytes, &why);
  if (!text) throw ConfigError("deployment settings file " + why);
  JsonInput in = ParseJsonInput(*text, /*allowComments=*/true);
  if (!in) throw ConfigError("deployment settings file is " + in.error + ": " + path);
  try {
    return Parse(in.value, path);
  } catch (const ConfigError& e) {
    throw ConfigError(std::string(e.what()) + " (" + path + ")");
  }
}

std::string DeploymentConfig::DefaultPath() {
  if (const char* p = std::getenv("TARVION_CONFIG"); p && *p) return p;
  return std::string(TARVION_SOURCE_CONFIG) + "/deployment.json";
}

void DeploymentConfig::Override(json& doc, const std::string& dottedKey, const std::string& value) {
  // The key becomes nested objects: as deep as a settings file may nest, no deeper.
  if (dottedKey.size() > kMaxKeyLength ||
      std::count(dottedKey.begin(), dottedKey.end(), '.') >= kMaxJsonDepth)
    throw ConfigError("deployment override key is too long (at most " + std::to_string(kMaxJsonDepth) +
                      " parts and " + std::to_string(kMaxKeyLength) + " characters)");
  // Documents read from files are UTF-8 (the parser checks); flags and the environment
  // are not, and a setting that is not would make every later dump of the settings throw.
  if (!IsUtf8(dottedKey) || !IsUtf8(value))
    throw ConfigError("deployment override \"" + (IsUtf8(dottedKey) ? dottedKey : std::string("?")) +
                      "\" is not UTF-8 text");
  auto parts = SplitKey(dottedKey);
  if (parts.empty() || std::any_of(parts.begin(), parts.end(), [](auto& p) { return p.empty(); }))
    throw ConfigError("deployment override needs a key such as remoteConfig.endpoint, got \"" + dottedKey +
                      "\"");
  json* at = &doc;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!at->is_object()) throw ConfigError("deployment override \"" + dottedKey + "\" goes through a value");
    at = &(*at)[parts[i]];
    if (at->is_null()) *at = json::object();
  }
  if (!at->is_object()) throw ConfigError("deployment override \"" + dottedKey + "\" goes through a value");
  json& slot = (*at)[parts.back()];
  if (dottedKey == "store.targetStore") {
    // A store may be given by number as well as by name.
    JsonInput n = ParseJsonInput(value);
    slot = (n && n.value.is_number_integer()) ? n.value : json(value);
  } else if (slot.is_null() && (IsKnownNumber(dottedKey) || dottedKey == "ads.testMode")) {
    // A known setting the file leaves out takes its own type, not text.
    slot = dottedKey == "ads.testMode" ? json(false) : json(0);
    Override(doc, dottedKey, value);
    return;
  } else if (slot.is_boolean()) {
    std::string v = Lower(value);
    if (v == "1" || v == "true" || v == "yes" || v == "on") {
      slot = true;
    } else if (v == "0" || v == "false" || v == "no" || v == "off") {
      slot = false;
    } else {
      throw ConfigError("deployment override \"" + dottedKey + "\" needs true or false");
    }
  } else if (slot.is_number()) {
    JsonInput n = ParseJsonInput(value);
    if (!n || !n.value.is_number())
      throw ConfigError("deployment override \"" + dottedKey + "\" needs a number");
    slot = n.value;
  } else {
    slot = value;
  }
}

void DeploymentConfig::ApplyEnvironment(json& doc) {
  static const std::pair<const char*, const char*> vars[] = {
      {"TARVION_REMOTE_CONFIG_URL", "remoteConfig.endpoint"},
      {"TARVION_ANALYTICS_URL", "analytics.collector"},
      {"TARVION_TARGET_STORE", "store.targetStore"},
      {"TARVION_AD_TEST_MODE", "ads.testMode"},
  };
  for (auto& [var, key] : vars) {
    const char* v = std::getenv(var);
    if (!v) continue;
    try {
      Override(doc, key, v);
    } catch (const ConfigError& e) {
      throw ConfigError(std::string(var) + ": " + e.what());
    }
  }
}

void DeploymentConfig::CheckKnownKey(const json& doc, const std::string& dottedKey) {
  // Malformed keys (empty parts, too long) are Override's to name.
  auto parts = SplitKey(dottedKey);
  if (dottedKey.size() > kMaxKeyLength || parts.size() > static_cast<size_t>(kMaxJsonDepth) ||
      parts.empty() || std::any_of(parts.begin(), parts.end(), [](auto& p) { return p.empty(); }))
    return;
  if (Find(doc, dottedKey)) return;
  for (const char* k : kKnownKeys)
    if (dottedKey == k) return;
  for (const char* section : kOpenSections) {
    std::string s = section;
    if (dottedKey.size() > s.size() && dottedKey.compare(0, s.size(), s) == 0) return;
  }
  // Through an existing value: Override names that fault more precisely.
  const json* at = &doc;
  for (size_t i = 0; i + 1 < parts.size() && at; ++i) {
    if (!at->is_object()) return;
    auto it = at->find(parts[i]);
    at = it == at->end() ? nullptr : &*it;
  }
  if (at && !at->is_object()) return;

  std::vector<std::string> candidates(std::begin(kKnownKeys), std::end(kKnownKeys));
  CollectPaths(doc, "", candidates);
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (auto& c : candidates)
    if (size_t d = Distance(dottedKey, c); d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  std::string msg = "unknown deployment setting \"" + dottedKey + "\"";
  if (!best.empty()) msg += "; did you mean \"" + best + "\"?";
  throw ConfigError(msg);
}

DeploymentConfig DeploymentConfig::FromSources(const std::string& path,
                                               const std::vector<std::string>& overrides) {
  std::string file = path.empty() ? DefaultPath() : path;
  DeploymentConfig base = LoadFile(file);
  json doc = *base.document;
  ApplyEnvironment(doc);
  for (auto& o : overrides) {
    auto eq = o.find('=');
    if (eq == std::string::npos)
      throw ConfigError("deployment override must be KEY=VALUE, got \"" + o + "\"");
    CheckKnownKey(doc, o.substr(0, eq));
    Override(doc, o.substr(0, eq), o.substr(eq + 1));
  }
  return Parse(doc, file);
}

const DeploymentConfig& DeploymentConfig::Current() {
  std::lock_guard lock(g_mu);
  if (!g_current) {
    try {
      g_current = std::make_shared<DeploymentConfig>(FromSources());
    } catch (const ConfigError& e) {
      LogError(std::string("Deployment settings: ") + e.what() + "; running offline with empty settings");
      g_current = std::make_shared<DeploymentConfig>(Parse(json::object()));
    }
    if (!g_current->applicationIdentifier.empty())
      Application::SetIdentifier(g_current->applicationIdentifier);
  }
  return *g_current;
}

void DeploymentConfig::Install(DeploymentConfig config) {
  std::lock_guard lock(g_mu);
  g_current = std::make_shared<DeploymentConfig>(std::move(config));
  if (!g_current->applicationIdentifier.empty()) Application::SetIdentifier(g_current->applicationIdentifier);
}

void DeploymentConfig::Reset() {
  std::lock_guard lock(g_mu);
  g_current.reset();
}

std::string DeploymentConfig::RedactUrl(const std::string& url) {
  auto cut = url.find_first_of("?#");
  std::string base = cut == std::string::npos ? url : url.substr(0, cut) + "?...";
  // Credentials in the authority part ("https://user:pass@host") are dropped as well.
  auto scheme = base.find("://");
  if (scheme != std::string::npos) {
    auto hostStart = scheme + 3;
    auto pathStart = base.find('/', hostStart);
    auto at = base.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
    if (at != std::string::npos && at >= hostStart) base.erase(hostStart, at + 1 - hostStart);
  }
  return base;
}

std::string DeploymentConfig::Describe() const {
  auto endpoint = [](const std::string& u) { return u.empty() ? std::string("(offline)") : RedactUrl(u); };
  return "Deployment settings from " + source + ": store " + (targetStore.empty() ? "?" : targetStore) +
         " (" + std::to_string(targetStoreValue) + "), identifier " + applicationIdentifier +
         ", ad test mode " + (ads.testMode ? "on" : "off") + ", AppLovin SDK key " +
         Mask(ads.appLovin.sdkKey) + ", remote configuration " + endpoint(remoteConfig.endpoint) +
         ", analytics " + endpoint(analytics.collector);
}

}  // namespace engine
