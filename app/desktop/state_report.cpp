/*
 * Writes a snapshot of the running game to stdout as one JSON line, at most once per interval.
 * Calls before the interval is up return at once; a due call gathers runtime, cover, player and UI
 * state into one ordered object. Panels are looked up from a fixed path list, while buttons come
 * from a fresh layout pass.
 */
#include "app/desktop/state_report.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/engine/cover.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/ui.h"
#include "platform/input/input.h"
#include "platform/kit/kit.h"

namespace desktop {
namespace {

std::string PathOf(const engine::Object& o) {
  std::string path = o.name();
  for (const engine::Object* p = o.parent(); p; p = p->parent()) path = p->name() + "/" + path;
  return path;
}

// The panels and popups a player can meet, by path.
constexpr const char* kPanels[] = {
    "PausePanel",
    "GameOver",
    "GameWin",
    "MessageCanvas/MsgPopup",
    "Loading",
    "AdSandbox/FullScreenAd",
    "AdSandbox/ConsentForm",
    "RateGamePopup/Window",
    "MsgPopup",
    "CoinsMsgPopup",
    "SettingsPanel",
    "LevelCanvas",
    "WeaponCanvas",
    "MenuCanvas",
};

}  // namespace

void StateReport::MaybePrint(engine::Runtime& rt, double now, float pixelRatio, bool pointerCaptured,
                             bool pointerVisible) {
  if (now - last_ < every_) return;
  // Counts from this call, not from the due time: with every_ at 1, a print at 1.3 makes the next
  // due at 2.3.
  last_ = now;
  nlohmann::ordered_json line;
  line["state"] = true;
  line["scene"] = rt.GetActiveScene().name;
  line["gameTime"] = rt.time();
  line["timeScale"] = rt.timeScale();
  auto covers = nlohmann::ordered_json::array();
  for (int i = 0; i < engine::kCoverReasonCount; ++i) {
    auto why = static_cast<engine::CoverReason>(i);
    if (engine::Cover::Up(why)) covers.push_back(engine::Cover::Name(why));
  }
  line["covers"] = covers;
  line["pointer"] = {{"captured", pointerCaptured}, {"visible", pointerVisible}};
  // Without a main player the key is left out, so readers must test for it.
  if (kit::Player* p = kit::Player::Main()) {
    engine::Vec3 f = p->Feet();
    line["player"] = {{"x", f.x}, {"y", f.y}, {"z", f.z}, {"hp", p->HitPoints}};
  }
  auto shown = nlohmann::ordered_json::array();
  for (const char* path : kPanels)
    if (engine::Object* o = rt.FindByPath(path); o && o->activeInTree()) shown.push_back(path);
  line["shown"] = shown;
  // Buttons in drawing order: a later one is drawn over an earlier one.
  static std::vector<engine::ui::Node> nodes;
  engine::ui::Layout(rt, input::Input::screen(), nodes);
  auto buttons = nlohmann::ordered_json::object();
  float r = pixelRatio > 0 ? pixelRatio : 1.0f;
  for (const auto& n : nodes) {
    auto* b = n.object->GetComponent<engine::ui::Button>();
    if (!b || !b->interactable || !b->enabled()) continue;
    // Box centre, scaled to window coordinates: x from 200 to 400 at ratio 2 gives 150.
    float x = (n.box.min.x + n.box.max.x) * 0.5f / r, y = (n.box.min.y + n.box.max.y) * 0.5f / r;
    std::string path = PathOf(*n.object);
    // Assigning to an existing key would keep its old place, so erasing first moves a repeated
    // path to the end, matching drawing order.
    buttons.erase(path);
    buttons[path] = {std::lround(x), std::lround(y)};
  }
  line["buttons"] = buttons;
  // endl flushes, so a reader on a pipe gets each line immediately.
  std::cout << line.dump() << std::endl;
}

}  // namespace desktop
