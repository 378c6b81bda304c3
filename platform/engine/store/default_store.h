#pragma once
// [SECTION] The game's own settings file: <app-data folder>/settings.db.
#include <string>

#include "platform/engine/store.h"

namespace engine {

// engine::Application::persistentDataPath() + "/settings.db".
std::string DefaultStorePath();
// Opens the default store (moving a damaged file aside, see MakeSqliteStore) and
// installs it with SetCurrentStore. Returns the installed store.
SettingsStore& OpenDefaultStore();

}  // namespace engine
