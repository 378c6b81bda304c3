#pragma once
// Launches of the real app's main menu over one store that outlives them, as a player's
// device keeps its settings between runs; every launch starts a new process state.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engagement/rate_manager.h"
#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "platform/share/share.h"
#include "scenes/bootstrap.h"
#include "scenes/scenes.h"
#include "services/app_store_config.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace engagement_test {

class Launches : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetDataDir(dir.path());
    engine::Application::SetLaunchUrls(false);
    test::ResetProcessState();
  }
  void TearDown() override {
    rt.reset();
    rate::RateGamePopup::Instance().Reset();
    share::ResetRecord();
    remote::RemoteConfig::ResetDefaultInstance();
    engine::DeploymentConfig::Reset();
    engine::Application::SetDataDir("");
  }
  // A new process: per-run state starts over; the store stays. `settings` may change
  // the deployment (target store) before anything reads it.
  void Launch(const std::function<void(engine::DeploymentConfig&)>& settings = {}) {
    rt.reset();
    auto c = engine::DeploymentConfig::LoadFile(std::string(TARVION_SOURCE_CONFIG) + "/deployment.json");
    if (settings) settings(c);
    test::ResetProcessState({.keepStore = true});
    engine::DeploymentConfig::Install(c);
    RateManager::showRateUsAfter = 0;
    rt = std::make_unique<engine::Runtime>();
    scenes::RegisterAll(*rt);
    scenes::CreateLongLivedObjects();
    urlsBefore = engine::Application::openedUrls().size();
  }
  void OpenMenu() {
    rt->LoadScene(scenes::kMainMenu);
    Seconds(1.0 / 60);
  }
  void Seconds(double s) {
    for (double t = 0; t < s - 1e-9; t += 1.0 / 60) rt->Frame(1.0 / 60);
  }
  engine::Object* Find(const std::string& path) const { return rt->FindByPath(path); }
  bool Press(const std::string& path) const {
    auto* o = Find(path);
    if (!o) throw std::runtime_error("no object at " + path);
    return o->GetComponent<engine::ui::Button>()->Press();
  }
  // The URLs opened since this launch began.
  std::vector<std::string> Opened() const {
    const auto& all = engine::Application::openedUrls();
    return {all.begin() + static_cast<std::ptrdiff_t>(urlsBefore), all.end()};
  }

  test::TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
  size_t urlsBefore = 0;
};

}  // namespace engagement_test
