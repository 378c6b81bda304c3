#pragma once
// Store links and cross-promotion: one long-lived instance reached through
// AppStoreConfig::instance. It names the build's target store and answers where to
// rate this game, which link a share message carries and where the more-games control
// leads; the links come from the deployment settings (config/deployment.json: hosts,
// fixed links, identifiers), only their schemes, paths and query keys are written here.
//
// Cross-promotion. When the remote flag "mustPromoteNewGame" is on, Start downloads a
// small JSON document ({"Name": "...", "ImageURL": "..."}) from "jsonCrossURL", then the
// picture it names, caches the picture (SaveLoadValues) and sets requestIsDone. The
// menus and end panels offer their promotion entries only while _mustPromoteNewGame
// and requestIsDone both hold. Any failure leaves requestIsDone false for the run.
//
// Both downloads are outside data and are treated as such: https only (plain http only
// to a loopback address, which local test servers use), the document at most 64 KiB
// and a JSON object whose members are all texts, the picture at most 4 MiB and
// 2048 x 2048. The promoted game's link is opened only when it is https or a store
// scheme (market, mimarket).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/config.h"
#include "platform/engine/http.h"
#include "platform/engine/object.h"

// The target store of the build.
enum class AppStoreToPublish : int32_t {
  GooglePlay = 0,
  Amazon = 1,
  Samsung = 2,
  Huawei = 3,
  Xiaomi = 4,
  Oppo = 5,
  Uptodown = 6,
};

class AppStoreConfig : public engine::Component {
 public:
  static engine::Ref<AppStoreConfig> instance;

  // The deployment's target store ("store.targetStore"); a number outside 0-6 is kept
  // as it is, and the links then take their fallback forms.
  static AppStoreToPublish TargetStoreOfBuild();

  // The cross-promotion document: only these two members are read.
  struct Data {
    std::string Name;
    std::string ImageURL;
  };

  // Caps on the downloads.
  static constexpr size_t kMaxDocumentBytes = size_t{64} << 10;
  static constexpr size_t kMaxPictureBytes = size_t{4} << 20;
  static constexpr int kMaxPictureSide = 2048;

  AppStoreToPublish storeToPublish = TargetStoreOfBuild();
  // The promotion popup and its close button live in the menu scene: handles, so a
  // destroyed one reads as none and DoMoreGamePopupCross leaves it alone.
  engine::ObjectRef crossPromoPopupRmt;
  engine::ObjectRef closeBtnPopup;
  bool _mustPromoteNewGame = false;  // cross-promotion switched on (remote)
  std::string promotedNewGameLink;   // page the promoted-game entries open ("" when refused)
  bool requestIsDone = false;        // promoted picture downloaded and cached this run

  // Time-outs of both downloads (seconds). Usually a few seconds; tests shorten them.
  static engine::HttpOptions downloadOptions;

  // Becomes the one instance (a later copy destroys itself) and opens the rate-game
  // popup's store page at GetRateAppUrl.
  void OnCreate() override;
  // Reads the remote values once and starts the cross-promotion downloads when it is on.
  // While the start-up scene is still registering and fetching them, it first waits for
  // the start-up to hand over to the next scene (at most kStartUpWaitSeconds).
  void Start() override;
  void Update() override;
  static constexpr double kStartUpWaitSeconds = 6.5;

  // The page opened to rate this game, for `storeToPublish` and the running build's
  // application identifier. A new text each call.
  std::string GetRateAppUrl() const;
  // The link a share message carries when no custom share link is configured.
  std::string GetShareAppUrl() const;
  // The more-games page (another game of the same maker) for `storeToPublish`.
  std::string GetMoreGamesUrl() const;

  // Opens the promoted game's page. A link that was refused (or none) is not opened,
  // and a short message on the screen says so instead of nothing happening.
  static void OpenPromotedGame();
  static constexpr const char* kLinkRefusedMessage = "This game's page cannot be opened";

  // Moves the promotion popup onto the screen 0.3 s (real time) later and shows its
  // close button; does nothing while the popup is inactive or gone.
  void DoMoreGamePopupCross();

  // The same lookups for any store and settings (pure).
  static std::string RateAppUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings,
                                const std::string& identifier);
  static std::string ShareAppUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings,
                                 const std::string& identifier);
  // "" when the deployment gives no more-games link for that store.
  static std::string MoreGamesUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings);

  // [SECTION] Checks of outside data (pure)
  // The cross-promotion document: a JSON object whose members are all texts, at most
  // kMaxDocumentBytes. None, with the reason in `why`, for anything else.
  static std::optional<Data> ParseDocument(std::string_view body, std::string* why = nullptr);
  // Whether an address may be downloaded: https, or http to a loopback host.
  static bool IsDownloadableUrl(const std::string& url);
  // Whether a link from outside data may be opened: https, market or mimarket.
  static bool IsOpenableLink(const std::string& url);
  // The last "/"-separated piece of an address ("" when it ends in "/").
  static std::string PictureNameOf(const std::string& url);

 private:
  void ReadRemoteValues();
  void DownloadDocument(const std::string& url);
  void DownloadPicture(const std::string& url);
  void OnPicture(const engine::HttpResponse& response, const std::string& url);

  std::string jsonURL;  // initial value: the deployment's default of "jsonCrossURL"
  bool started_ = false;
  bool waiting_ = false;  // for the start-up to hand over
  std::string waitingInScene_;
  double waitUntil_ = 0.0;
};
