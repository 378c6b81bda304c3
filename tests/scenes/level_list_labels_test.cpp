// The level list's number labels fit their buttons from level 1 to 2147483647, measured
// with the real font, and the lock never covers them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/engine/assets.h"
#include "platform/engine/render/font.h"
#include "platform/engine/ui/layout.h"
#include "scenes/menu_fixture.h"

using menus_test::MenuFixture;

namespace {

bool Overlap(const engine::ui::PixelRect& a, const engine::ui::PixelRect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

TEST(LevelListLabels, FitTheirButtonsAndClearTheLockAtEveryLength) {
  engine::render::Fonts fonts;
  ASSERT_TRUE(fonts.Load(engine::Assets::PathOf("Fonts/DejaVuSans.ttf"),
                         engine::Assets::PathOf("Fonts/DejaVuSans-Bold.ttf")));
  // The highest level won; the list opens on the page of the next one, whose later levels
  // are locked. The last page holds 2147483647, and its later slots are hidden.
  for (int32_t won : {0, 989, 99989, 123456780, INT_MAX - 6}) {
    SCOPED_TRACE("LastLevelComplete " + std::to_string(won));
    MenuFixture f([&] { engine::Settings::SetInt("LastLevelComplete", won); });
    f.OpenMenu();
    ASSERT_TRUE(f.Press("MenuCanvas/PlayButton"));
    f.Frames(1);
    std::vector<engine::ui::Node> nodes;
    engine::ui::Layout(*f.rt, {1280, 720}, nodes);
    auto box = [&](const engine::Object& o) -> const engine::ui::Node* {
      for (const auto& n : nodes)
        if (n.object == &o) return &n;
      return nullptr;
    };
    bool sawLocked = false;
    for (int j = 1; j <= 20; ++j) {
      char name[64];
      std::snprintf(name, sizeof name, "LevelCanvas/Levels/Level%02d", j);
      auto& label = f.At(std::string(name) + "/Label");
      auto& lock = f.At(std::string(name) + "/Lock");
      const auto* text = label.GetComponent<engine::ui::Text>();
      if (!label.activeInTree()) continue;  // past the last level
      const auto* lb = box(label);
      ASSERT_NE(lb, nullptr);
      SCOPED_TRACE(text->text);
      float width = fonts.Measure(text->text, text->fontSize * lb->scale, text->bold);
      EXPECT_LE(width, lb->box.size().x) << "font size " << text->fontSize;
      EXPECT_LE(text->fontSize, 40.0f);
      EXPECT_GE(text->fontSize, 12.0f);  // still readable
      if (const auto* kb = lock.activeInTree() ? box(lock) : nullptr) {
        sawLocked = true;
        EXPECT_FALSE(Overlap(lb->box, kb->box)) << "the lock covers the label";
      }
    }
    EXPECT_TRUE(sawLocked);
  }
}

TEST(LevelListLabels, ShortNumbersKeepTheFullSize) {
  struct Case {
    const char* text;
    float expected;
  } cases[] = {{"1", 40.0f}, {"20", 40.0f}, {"4567", 40.0f}, {"2147483647", 136.0f / (10 * 0.72f)}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(LevelScene::FitFontSize(c.text, 40.0f, 136.0f), c.expected) << c.text;
}

}  // namespace
