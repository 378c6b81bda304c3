// The menus and the win panel laid out as the player sees them, on a 16:9 screen and a
// phone's 19.5:9: each named widget sits inside its panel and keeps clear of its
// neighbours, and the weapon names fit their buttons, measured with the real font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/level_fixture.h"
#include "platform/engine/assets.h"
#include "platform/engine/render/font.h"
#include "platform/engine/ui/layout.h"
#include "scenes/menu_fixture.h"

namespace {

using engine::ui::Node;
using engine::ui::PixelRect;
using engine::ui::Screen;

// The room, in canvas units, two widgets keep between them so neither reads as touching.
constexpr float kGap = 8.0f;
const Screen kScreens[] = {{1280, 720}, {1560, 720}};

enum class Rule { Inside, Apart };
struct Check {
  Rule rule;
  const char* a;
  const char* b;
};

std::string Name(Screen s) {
  return std::to_string(static_cast<int>(s.width)) + "x" + std::to_string(static_cast<int>(s.height));
}

class Laid {
 public:
  Laid(engine::Runtime& rt, Screen s) : rt_(rt) { engine::ui::Layout(rt, s, nodes_); }
  const Node* Of(const std::string& path) const {
    engine::Object* o = rt_.FindByPath(path);
    if (!o) return nullptr;
    for (const auto& n : nodes_)
      if (n.object == o) return &n;
    return nullptr;  // inactive
  }
  void Expect(const Check& c) const {
    SCOPED_TRACE(std::string(c.a) + (c.rule == Rule::Inside ? " inside " : " apart from ") + c.b);
    const Node* a = Of(c.a);
    const Node* b = Of(c.b);
    ASSERT_NE(a, nullptr) << "not laid out: " << c.a;
    ASSERT_NE(b, nullptr) << "not laid out: " << c.b;
    const PixelRect &ra = a->box, &rb = b->box;
    if (c.rule == Rule::Inside) {
      EXPECT_TRUE(ra.min.x >= rb.min.x && ra.min.y >= rb.min.y && ra.max.x <= rb.max.x &&
                  ra.max.y <= rb.max.y)
          << Box(ra) << " is not inside " << Box(rb);
    } else {
      // The widest gap along either axis; below zero the two overlap.
      float gapX = std::max(ra.min.x - rb.max.x, rb.min.x - ra.max.x);
      float gapY = std::max(ra.min.y - rb.max.y, rb.min.y - ra.max.y);
      EXPECT_GE(std::max(gapX, gapY) / a->scale, kGap) << Box(ra) << " crowds " << Box(rb);
    }
  }

 private:
  static std::string Box(const PixelRect& r) {
    return "[" + std::to_string(r.min.x) + "," + std::to_string(r.min.y) + " .. " + std::to_string(r.max.x) +
           "," + std::to_string(r.max.y) + "]";
  }
  engine::Runtime& rt_;
  std::vector<Node> nodes_;
};

engine::render::Fonts& RealFonts() {
  static engine::render::Fonts fonts;
  if (!fonts.loaded()) {
    EXPECT_TRUE(fonts.Load(engine::Assets::PathOf("Fonts/DejaVuSans.ttf"),
                           engine::Assets::PathOf("Fonts/DejaVuSans-Bold.ttf")));
  }
  return fonts;
}

TEST(ScreenLayout, ShopKeepsTheFreeCashOfferClearAndFitsEveryWeaponName) {
  menus_test::MenuFixture f;
  f.OpenMenu();
  ASSERT_TRUE(f.Press("MenuCanvas/WeaponsButton"));
  f.Frames(1);
  // Both show only at times (a rewarded ad ready, a reward paid): lay them out as shown.
  f.At("WeaponCanvas/FreeCashButton").SetActive(true);
  f.At("WeaponCanvas/RewardMsg").SetActive(true);
  const Check checks[] = {
      {Rule::Apart, "WeaponCanvas/FreeCashButton", "WeaponCanvas/WeaponList"},
      {Rule::Apart, "WeaponCanvas/FreeCashButton", "WeaponCanvas/Display"},
      {Rule::Apart, "WeaponCanvas/FreeCashButton", "WeaponCanvas/Title"},
      {Rule::Apart, "WeaponCanvas/FreeCashButton", "Background/Version"},
      {Rule::Apart, "WeaponCanvas/FreeCashButton", "TopBar/BackButton"},
      {Rule::Apart, "WeaponCanvas/FreeCashButton", "TopBar/SettingsButton"},
      {Rule::Apart, "WeaponCanvas/FreeCashButton", "TopBar/CashPanel"},
      {Rule::Apart, "WeaponCanvas/RewardMsg", "Background/Version"},
  };
  auto& fonts = RealFonts();
  for (Screen s : kScreens) {
    SCOPED_TRACE(Name(s));
    Laid laid(*f.rt, s);
    for (const auto& c : checks) laid.Expect(c);
    int weapons = 0;
    for (;; ++weapons) {
      std::string button = "WeaponCanvas/WeaponList/Weapon" + std::to_string(weapons);
      const Node* name = laid.Of(button + "/Name");
      const Node* plate = laid.Of(button + "/Plate");
      if (!name) break;
      ASSERT_NE(plate, nullptr);
      laid.Expect({Rule::Inside, (button + "/Name").c_str(), (button + "/Plate").c_str()});
      laid.Expect({Rule::Inside, button.c_str(), "WeaponCanvas/WeaponList"});
      // Left-aligned at its full size, the name ends short of the plate's rounded edge.
      const auto* text = name->object->GetComponent<engine::ui::Text>();
      SCOPED_TRACE(text->text);
      float width = fonts.Measure(text->text, text->fontSize * name->scale, text->bold);
      EXPECT_LE(width, name->box.size().x);
      EXPECT_LE(name->box.min.x + width, plate->box.max.x - 12.0f * name->scale);
    }
    EXPECT_GE(weapons, 6);
  }
}

TEST(ScreenLayout, LevelButtonsSitOnAnOpaquePanelClearOfTheControls) {
  menus_test::MenuFixture f;
  f.OpenMenu();
  ASSERT_TRUE(f.Press("MenuCanvas/PlayButton"));
  ASSERT_TRUE(f.Press("LevelCanvas/Levels/Level01"));  // START shows once a level is picked
  f.Frames(1);
  // A locked button is drawn faded: behind it there must be a solid panel, not the arena.
  const auto* panel = f.At("LevelCanvas/Levels").GetComponent<engine::ui::Image>();
  ASSERT_NE(panel, nullptr);
  EXPECT_GE(panel->color.a * panel->opacity, 0.9f);
  std::vector<Check> checks = {
      {Rule::Apart, "LevelCanvas/Levels", "LevelCanvas/Title"},
      {Rule::Apart, "LevelCanvas/Levels", "LevelCanvas/PageLabel"},
      {Rule::Apart, "LevelCanvas/Levels", "LevelCanvas/PageText"},
      {Rule::Apart, "LevelCanvas/Levels", "LevelCanvas/PrevButton"},
      {Rule::Apart, "LevelCanvas/Levels", "LevelCanvas/NextButton"},
      {Rule::Apart, "LevelCanvas/Levels", "LevelCanvas/StartButton"},
  };
  std::vector<std::string> buttons;
  for (int j = 1; j <= 20; ++j) {
    char name[48];
    std::snprintf(name, sizeof name, "LevelCanvas/Levels/Level%02d", j);
    buttons.push_back(name);
  }
  for (const auto& b : buttons) checks.push_back({Rule::Inside, b.c_str(), "LevelCanvas/Levels"});
  for (Screen s : kScreens) {
    SCOPED_TRACE(Name(s));
    Laid laid(*f.rt, s);
    for (const auto& c : checks) laid.Expect(c);
  }
}

class WinPanelLayout : public LevelFixture {};

TEST_F(WinPanelLayout, DoubleRewardOfferAndThanksStayInsideTheWindowAndClearOfNext) {
  Load(1);
  Frames(1);
  // The panel as the player sees it with the offer up, and with the thanks after it paid.
  rt.FindByPath("GameWin")->SetActive(true);
  rt.FindByPath("GameWin/DoubleRewardButton")->SetActive(true);
  text("GameWin/RewardedMsg").text = "REWARDED SUCCESSFULLY!!!";
  const Check checks[] = {
      {Rule::Inside, "GameWin/DoubleRewardButton", "GameWin/Window"},
      {Rule::Inside, "GameWin/NextButton", "GameWin/Window"},
      {Rule::Inside, "GameWin/RewardedMsg", "GameWin/Window"},
      {Rule::Inside, "GameWin/WeaponsButton", "GameWin/Window"},
      {Rule::Inside, "GameWin/RestartButton", "GameWin/Window"},
      {Rule::Apart, "GameWin/DoubleRewardButton", "GameWin/NextButton"},
      {Rule::Apart, "GameWin/DoubleRewardButton", "GameWin/WeaponsButton"},
      {Rule::Apart, "GameWin/RewardedMsg", "GameWin/NextButton"},
      {Rule::Apart, "GameWin/RewardedMsg", "GameWin/TotalCash"},
      {Rule::Apart, "GameWin/RewardedMsg", "GameWin/TotalCashLabel"},
      {Rule::Apart, "GameWin/NextButton", "GameWin/MenuButton"},
  };
  for (Screen s : kScreens) {
    SCOPED_TRACE(Name(s));
    Laid laid(rt, s);
    for (const auto& c : checks) laid.Expect(c);
  }
}

}  // namespace
