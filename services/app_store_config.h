#pragma once
// Store links and cross-promotion: one long-lived instance reached through
// AppStoreConfig::instance. It names the build's target store and answers where to
// rate this game and where the more-games control leads; the links come from the
// deployment settings (config/deployment.json: hosts, fixed links, identifiers), only
// their schemes, paths and query keys are written here. The share link and the
// promotion download are added with the cross-promotion work.
#include <cstdint>
#include <string>

#include "platform/engine/config.h"
#include "platform/engine/runtime.h"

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

  AppStoreToPublish storeToPublish = TargetStoreOfBuild();
  bool _mustPromoteNewGame = false;  // cross-promotion switched on (remote)
  std::string promotedNewGameLink;   // page the promoted-game entries open
  bool requestIsDone = false;        // promoted picture downloaded and cached this run

  // Becomes the one instance (a later copy destroys itself) and opens the rate-game
  // popup's store page at GetRateAppUrl.
  void Awake() override;

  // The page opened to rate this game, for `storeToPublish` and the running build's
  // application identifier. A new text each call.
  std::string GetRateAppUrl() const;
  // The more-games page (another game of the same maker) for `storeToPublish`.
  std::string GetMoreGamesUrl() const;

  // The same lookups for any store and settings (pure).
  static std::string RateAppUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings,
                                const std::string& identifier);
  // "" when the deployment gives no more-games link for that store.
  static std::string MoreGamesUrl(AppStoreToPublish store, const engine::DeploymentConfig& settings);
};
