#include "services/app_store_config.h"

engine::Ref<AppStoreConfig> AppStoreConfig::instance;

void AppStoreConfig::Awake() {
  if (!instance) {
    instance = this;
  } else if (instance.get() != this) {
    engine::Destroy(&gameObject());
    return;
  }
  engine::DontDestroyOnLoad(gameObject());
}
