#include "services/app_store_config.h"

#include "platform/engine/app.h"
#include "platform/engine/single_instance.h"
#include "platform/rate/rate_popup.h"

engine::Ref<AppStoreConfig> AppStoreConfig::instance;

namespace {
// Xiaomi's store app opens a details page with these fixed query members.
constexpr const char* kMiMarketTail = "&back=true|false&ref=refstr&startDownload=true";
}  // namespace

AppStoreToPublish AppStoreConfig::TargetStoreOfBuild() {
  return static_cast<AppStoreToPublish>(engine::DeploymentConfig::Current().targetStoreValue);
}

void AppStoreConfig::Awake() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;  // a later copy, now gone
  // The rate-game popup's open-store action leads to this build's rating page.
  rate::RateGamePopup::Instance().storePageUrl = [] {
    return instance ? instance->GetRateAppUrl() : std::string();
  };
}

std::string AppStoreConfig::GetRateAppUrl() const {
  // Loading the settings first hands their application identifier to the application.
  const auto& settings = engine::DeploymentConfig::Current();
  return RateAppUrl(storeToPublish, settings, engine::Application::identifier());
}

std::string AppStoreConfig::GetMoreGamesUrl() const {
  return MoreGamesUrl(storeToPublish, engine::DeploymentConfig::Current());
}

std::string AppStoreConfig::RateAppUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings,
                                       const std::string& identifier) {
  const auto& hosts = settings.hosts;
  switch (store) {
    case AppStoreToPublish::Amazon:
      return "http://" + hosts.amazon + "/gp/mas/dl/android?p=" + identifier;
    case AppStoreToPublish::Samsung:
      return "https://" + hosts.samsung + "/appquery/AppRating.as?appId=" + identifier;
    case AppStoreToPublish::Huawei:
      return "https://" + hosts.huawei + "/appDetail?pkgName=" + identifier;
    case AppStoreToPublish::Xiaomi:
      return "mimarket://details?id=" + identifier + kMiMarketTail;
    case AppStoreToPublish::Uptodown:
      return settings.uptodownRateLink;
    case AppStoreToPublish::GooglePlay:
    case AppStoreToPublish::Oppo:
      break;
  }
  // Google Play, Oppo and any value outside the known stores: the market page.
  return "market://details?id=" + identifier;
}

std::string AppStoreConfig::MoreGamesUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings) {
  // The deployment keeps one link per store name; Oppo and any value outside the known
  // stores take the Google Play entry.
  int32_t n = static_cast<int32_t>(store);
  const auto& names = engine::StoreNames();
  bool own = n >= 1 && n < static_cast<int32_t>(names.size()) && store != AppStoreToPublish::Oppo;
  const std::string& name = own ? names[static_cast<size_t>(n)] : names[0];
  auto it = settings.moreGamesLinks.find(name);
  return it == settings.moreGamesLinks.end() ? std::string() : it->second;
}
