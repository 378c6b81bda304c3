#include "services/app_store_config.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/wait_script.h"
#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/image.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/ui/toast.h"
#include "platform/engine/ui/ui.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/remote_config.h"
#include "services/remote_config_fb.h"
#include "services/save_load_values.h"

engine::Ref<AppStoreConfig> AppStoreConfig::instance;
engine::HttpOptions AppStoreConfig::downloadOptions{5.0, 20.0, 0};

namespace {
// Xiaomi's store app opens a details page with these fixed query members.
constexpr const char* kMiMarketTail = "&back=true|false&ref=refstr&startDownload=true";

std::string Lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string SchemeOf(const std::string& url) {
  auto colon = url.find(':');
  return colon == std::string::npos ? "" : Lower(url.substr(0, colon));
}

// Local position of a widget; a centred-anchor rect follows it, as the layout reads rects.
void MoveTo(engine::Object& o, engine::Vec3 local) {
  o.transform().localPosition = local;
  if (auto* rect = o.GetComponent<engine::ui::RectTransform>(); rect && rect->anchorMin == rect->anchorMax) {
    engine::Vec2 size = rect->offsetMax - rect->offsetMin;
    rect->offsetMin = engine::Vec2(local.x, local.y) - size * 0.5f;
    rect->offsetMax = engine::Vec2(local.x, local.y) + size * 0.5f;
  }
}

remote::ConfigValue Remote(const char* key) {
  return remote::RemoteConfig::DefaultInstance()->GetValue(key);
}
}  // namespace

AppStoreToPublish AppStoreConfig::TargetStoreOfBuild() {
  return static_cast<AppStoreToPublish>(engine::DeploymentConfig::Current().targetStoreValue);
}

void AppStoreConfig::OnCreate() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;  // a later copy, now gone
  auto& defaults = *engine::DeploymentConfig::Current().remoteConfig.defaults;
  if (auto it = defaults.find("jsonCrossURL"); it != defaults.end() && it->is_string())
    jsonURL = it->get<std::string>();
  // The rate-game popup's open-store action leads to this build's rating page.
  rate::RateGamePopup::Instance().storePageUrl = [] {
    return instance ? instance->GetRateAppUrl() : std::string();
  };
}

// [SECTION] Links

std::string AppStoreConfig::GetRateAppUrl() const {
  // Loading the settings first hands their application identifier to the application.
  const auto& settings = engine::DeploymentConfig::Current();
  return RateAppUrl(storeToPublish, settings, engine::Application::identifier());
}

std::string AppStoreConfig::GetShareAppUrl() const {
  const auto& settings = engine::DeploymentConfig::Current();
  return ShareAppUrl(storeToPublish, settings, engine::Application::identifier());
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

std::string AppStoreConfig::ShareAppUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings,
                                        const std::string& identifier) {
  const auto& hosts = settings.hosts;
  const std::string& published = settings.publishedPackageName;
  switch (store) {
    case AppStoreToPublish::GooglePlay:
      return "https://" + hosts.googlePlay + "/store/apps/details?id=" + published;
    case AppStoreToPublish::Amazon:
    case AppStoreToPublish::Huawei:
      return RateAppUrl(store, settings, identifier);
    case AppStoreToPublish::Xiaomi:
      return "https://" + hosts.xiaomi + "/details?id=" + published;
    case AppStoreToPublish::Uptodown:
      return settings.uptodownShareLink;
    case AppStoreToPublish::Samsung:
    case AppStoreToPublish::Oppo:
      break;
  }
  // Samsung, Oppo and any value outside the known stores: the Galaxy Store page, plain
  // scheme (the same text as the "customShareAppUrl" default; it is shared, not opened).
  return "http://" + hosts.samsung + "/appquery/appDetail.as?appId=" + published;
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

// [SECTION] Checks of outside data

std::optional<AppStoreConfig::Data> AppStoreConfig::ParseDocument(std::string_view body, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<Data> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (body.size() > kMaxDocumentBytes) return fail("the document is larger than 64 KiB");
  // Only a flat object is wanted: anything nested is refused while parsing, before it is built.
  bool nested = false;
  nlohmann::json::parser_callback_t flat = [&nested](int depth, nlohmann::json::parse_event_t,
                                                     nlohmann::json&) {
    if (depth > 1) nested = true;
    return !nested;
  };
  nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), flat, /*allow_exceptions=*/false);
  if (nested) return fail("the document holds nested values");
  if (doc.is_discarded()) return fail("the document is not valid JSON");
  if (!doc.is_object()) return fail("the document is not a JSON object");
  Data d;
  for (auto& [key, value] : doc.items()) {
    if (!value.is_string()) return fail("a member of the document is not a text");
    if (key == "Name") d.Name = value.get<std::string>();
    if (key == "ImageURL") d.ImageURL = value.get<std::string>();
  }
  return d;
}

bool AppStoreConfig::IsDownloadableUrl(const std::string& url) {
  return engine::Http::IsDownloadAllowed(url);
}

bool AppStoreConfig::IsOpenableLink(const std::string& url) {
  if (!engine::Application::IsOpenableUrl(url)) return false;
  std::string scheme = SchemeOf(url);
  return scheme == "market" || scheme == "mimarket" ||
         (scheme == "https" && engine::Http::IsFetchableUrl(url));
}

std::string AppStoreConfig::PictureNameOf(const std::string& url) {
  auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// [SECTION] Cross-promotion

void AppStoreConfig::Start() {
  if (started_) return;  // once per run
  started_ = true;
  // During the start-up the remote defaults are registered at 0.4 s and the fetch is
  // activated later: reading at the first frame would always see the built-in "off".
  // So wait until the start-up hands over to the next scene (at most its 6 s fallback).
  if (engine::FindComponent<RemoteConfigFB>()) {
    auto& rt = engine::Runtime::Current();
    waitingInScene_ = rt.GetActiveScene().name;
    waitUntil_ = rt.realtime() + kStartUpWaitSeconds;
    waiting_ = true;
    return;
  }
  ReadRemoteValues();
}

void AppStoreConfig::Update() {
  if (!waiting_) return;
  auto& rt = engine::Runtime::Current();
  if (rt.GetActiveScene().name == waitingInScene_ && rt.realtime() < waitUntil_) return;
  waiting_ = false;
  ReadRemoteValues();
}

void AppStoreConfig::ReadRemoteValues() {
  _mustPromoteNewGame = Remote("mustPromoteNewGame").BooleanValue();
  jsonURL = Remote("jsonCrossURL").StringValue();
  promotedNewGameLink = Remote("newGameToBePromotedLink").StringValue();
  if (!promotedNewGameLink.empty() && !IsOpenableLink(promotedNewGameLink)) {
    engine::Log::Write(
        "[AppStoreConfig] the promoted game's link is not https or a store link, or has a space or a "
        "control character; it is not opened");
    promotedNewGameLink.clear();
  }
  if (!_mustPromoteNewGame) {
    SaveLoadValues::EraseData();
    return;
  }
  DownloadDocument(jsonURL);
}

void AppStoreConfig::DownloadDocument(const std::string& url) {
  if (!IsDownloadableUrl(url)) {
    engine::Log::Write("[AppStoreConfig] the cross-promotion document address is not https; not fetched");
    return;
  }
  engine::HttpOptions options = downloadOptions;
  options.maxBytes = kMaxDocumentBytes;
  options.downloadRule = true;
  engine::Ref<AppStoreConfig> self(this);
  engine::Http::GetText(
      url,
      [self](const engine::HttpResponse& r) {
        if (!self || !r.ok()) return;  // abandoned: nothing is shown this run
        std::string why;
        auto data = ParseDocument(r.body, &why);
        if (!data) {
          engine::Log::Write("[AppStoreConfig] cross-promotion document refused: " + why);
          return;
        }
        self->DownloadPicture(data->ImageURL);
      },
      options);
}

void AppStoreConfig::DownloadPicture(const std::string& url) {
  if (!IsDownloadableUrl(url)) {
    engine::Log::Write(
        "[AppStoreConfig] the promoted picture's address is missing or not https; not fetched");
    return;
  }
  engine::HttpOptions options = downloadOptions;
  options.maxBytes = kMaxPictureBytes;
  options.downloadRule = true;
  engine::Ref<AppStoreConfig> self(this);
  engine::Http::GetBinary(
      url,
      [self, url](const engine::HttpResponse& r) {
        if (self && r.ok()) self->OnPicture(r, url);
      },
      options);
}

void AppStoreConfig::OnPicture(const engine::HttpResponse& response, const std::string& url) {
  // Decoding, re-encoding and the synced write of a large picture take a good part of a
  // second: they happen away from the main thread, and only the outcome comes back to it.
  engine::Ref<AppStoreConfig> self(this);
  engine::DecodeImageAsync(
      response.body, {kMaxPictureBytes, kMaxPictureSide, kMaxPictureSide},
      [self, url](engine::DecodeResult decoded) {
        if (!decoded.picture) {
          engine::Log::Write("Texture is null");
          engine::Log::Write("[AppStoreConfig] promoted picture refused: " + decoded.error);
          return;
        }
        auto picture = std::make_shared<engine::Picture>(std::move(*decoded.picture));
        engine::Workers::Run([self, picture, url] {
          bool saved = SaveLoadValues::SaveTexture(*picture);
          engine::MainThread::Post([self, saved, url] {
            if (!saved) return;
            SaveLoadValues::SavePictureName(PictureNameOf(url));
            if (self) self->requestIsDone = true;
          });
        });
      });
}

void AppStoreConfig::OpenPromotedGame() {
  std::string link = instance ? instance->promotedNewGameLink : std::string();
  if (!link.empty() && engine::Application::OpenURL(link)) return;
  engine::Log::Write(
      "[AppStoreConfig] the promoted game's page is not opened: its link is missing or refused");
  if (engine::Runtime::Exists()) engine::ui::ShowToast(kLinkRefusedMessage);
}

void AppStoreConfig::DoMoreGamePopupCross() {
  if (!crossPromoPopupRmt || !crossPromoPopupRmt->activeInTree()) return;
  engine::ObjectRef popup = crossPromoPopupRmt, close = closeBtnPopup;
  WaitScript::WaitSecs(*this, 0.3f, [popup, close] {
    // Either may have gone with its scene meanwhile.
    if (popup) MoveTo(*popup, engine::Vec3(0, 0, 0));
    if (close) close->SetActive(true);
  });
}
