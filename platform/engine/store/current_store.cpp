// [SECTION] The process's current settings store.
#include <utility>

#include "platform/engine/app.h"
#include "platform/engine/log.h"
#include "platform/engine/store.h"
#include "platform/engine/store/default_store.h"

namespace engine {
namespace {
// Main thread only, like every other piece of game state.
std::unique_ptr<SettingsStore>& Installed() {
  static std::unique_ptr<SettingsStore> store;
  return store;
}
}  // namespace

void SetCurrentStore(std::unique_ptr<SettingsStore> store) {
  Installed() = std::move(store);
}

SettingsStore& CurrentStore() {
  auto& s = Installed();
  if (!s) {
    // A unit test that never installed a store still runs; nothing is kept. Logged
    // once: from here on a store is installed.
    Log::Write("No settings store was installed; using an in-memory store (nothing will be kept)");
    s = MakeMemoryStore();
  }
  return *s;
}

bool HasCurrentStore() {
  return Installed() != nullptr;
}

namespace {
std::string& CopyProblem() {
  static std::string problem;
  return problem;
}
}  // namespace

void SetFolderCopyProblem(const std::string& problem) {
  CopyProblem() = problem;
}

StoreHealth CurrentStoreHealth() {
  StoreHealth h = CurrentStore().Health();
  if (h.problem.empty() && h.mode == StoreMode::Saved && !CopyProblem().empty())
    return {StoreMode::MemoryOnly, CopyProblem()};
  return h;
}

std::string DefaultStorePath() {
  return Application::persistentDataPath() + "/settings.db";
}

SettingsStore& OpenDefaultStore() {
  SetCurrentStore(MakeSqliteStore(DefaultStorePath()));
  return CurrentStore();
}

}  // namespace engine
