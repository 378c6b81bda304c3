#pragma once
// Store links and cross-promotion: one long-lived instance reached through
// AppStoreConfig::instance. For now it carries the fields the level reads; the
// links and the promotion download are added with the cross-promotion work.
#include <cstdint>
#include <string>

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

  AppStoreToPublish storeToPublish = AppStoreToPublish::GooglePlay;
  bool _mustPromoteNewGame = false;  // cross-promotion switched on (remote)
  std::string promotedNewGameLink;   // page the promoted-game entries open
  bool requestIsDone = false;        // promoted picture downloaded and cached this run

  void Awake() override;
};
