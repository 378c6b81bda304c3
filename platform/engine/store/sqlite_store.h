#pragma once
// [SECTION] The SQLite settings store's knobs (engine::MakeSqliteStore uses the defaults).
#include <memory>
#include <string>

#include "platform/engine/store.h"

namespace engine {

struct SqliteStoreOptions {
  // How long a write waits for another process holding the file (tarvion-sim editing
  // the store while the game runs) before it fails. Usually 5000 ms.
  int busyTimeoutMs = 5000;
  // Every write fails as it would on a read-only medium (PRAGMA query_only). For tests
  // of the failed-write path; reads work as usual.
  bool queryOnly = false;
};

std::unique_ptr<SettingsStore> MakeSqliteStore(const std::string& path, const SqliteStoreOptions& options);

}  // namespace engine
