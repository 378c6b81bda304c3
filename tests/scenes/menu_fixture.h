#pragma once
// The real main menu scene, headless, with the long-lived objects the start-up scene
// creates, a store whose writes can be made to fail, and analytics kept in memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "ads/monetization_manager.h"
#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "menus/level_scene.h"
#include "menus/level_selection.h"
#include "menus/main_menu_new.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "progress/prefs.h"
#include "scenes/bootstrap.h"
#include "scenes/scenes.h"
#include "services/app_store_config.h"
#include "support/fresh_process.h"

namespace menus_test {

// A store whose writes to chosen keys fail the way a full disk does: the call
// returns false and the old value stays.
class FailingStore : public engine::SettingsStore {
 public:
  explicit FailingStore(std::unique_ptr<engine::SettingsStore> inner) : inner_(std::move(inner)) {}
  std::set<std::string> failKeys;
  int32_t GetInt(const std::string& k, int32_t d) const override { return inner_->GetInt(k, d); }
  float GetFloat(const std::string& k, float d) const override { return inner_->GetFloat(k, d); }
  std::string GetString(const std::string& k, const std::string& d) const override {
    return inner_->GetString(k, d);
  }
  bool SetInt(const std::string& k, int32_t v) override { return !Fails(k) && inner_->SetInt(k, v); }
  bool SetFloat(const std::string& k, float v) override { return !Fails(k) && inner_->SetFloat(k, v); }
  bool SetString(const std::string& k, const std::string& v) override {
    return !Fails(k) && inner_->SetString(k, v);
  }
  bool HasKey(const std::string& k) const override { return inner_->HasKey(k); }
  bool DeleteKey(const std::string& k) override { return !Fails(k) && inner_->DeleteKey(k); }
  bool DeleteAll() override { return inner_->DeleteAll(); }
  std::vector<std::pair<std::string, engine::StoreValue>> All() const override { return inner_->All(); }
  bool Transaction(const std::function<bool()>& body) override { return inner_->Transaction(body); }

 private:
  bool Fails(const std::string& k) const { return failKeys.count(k) > 0; }
  std::unique_ptr<engine::SettingsStore> inner_;
};

struct MenuFixture {
  FailingStore* store = nullptr;
  std::unique_ptr<engine::Runtime> rt;

  // `seed` runs on the fresh store before anything is created (stored progress).
  explicit MenuFixture(const std::function<void()>& seed = {}) {
    test::ResetProcessState();
    auto s = std::make_unique<FailingStore>(engine::MakeMemoryStore());
    store = s.get();
    engine::SetCurrentStore(std::move(s));
    LevelScene::OnTxtsUpgraded.Clear();
    LevelSelection::selectedLvlIdx = 0;
    if (seed) seed();
    rt = std::make_unique<engine::Runtime>();
    scenes::RegisterAll(*rt);
    CreateLongLived();
  }
  ~MenuFixture() {
    rt.reset();
    MainMenuNew::isNextPressed = false;
    MainMenuNew::isWeaponPressed = false;
  }

  // The objects the start-up scene leaves behind.
  static void CreateLongLived() { scenes::CreateLongLivedObjects(); }

  void OpenMenu() {
    rt->LoadScene(scenes::kMainMenu);
    Frames(1);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt->Frame(1.0 / 60);
  }

  engine::Object& At(const std::string& path) const {
    engine::Object* o = rt->FindByPath(path);
    if (!o) throw std::runtime_error("no object at " + path);
    return *o;
  }
  bool Active(const std::string& path) const { return At(path).activeInTree(); }
  std::string TextAt(const std::string& path) const {
    auto& o = At(path);
    auto* t = o.GetComponent<engine::ui::Text>();
    if (!t) t = o.GetComponentInChildren<engine::ui::Text>(true);
    return t ? t->text : "<no text>";
  }
  // A press as the player makes it; false when the button refuses it.
  bool Press(const std::string& path) const { return At(path).GetComponent<engine::ui::Button>()->Press(); }
  MainMenuNew& Menu() const { return *At("MenuManager").GetComponent<MainMenuNew>(); }
  int32_t Clicks() const { return SoundController::Sound->clicks; }
};

}  // namespace menus_test
