// Offscreen pictures of the mission scene as the desktop front-end draws it: the
// level start, the HUD in a fight, the pause panel and the win panel. Each picture
// must not be blank, and the HUD texts must have glyph pixels where they are laid
// out. Runs on an EGL context with no display (Mesa llvmpipe); skips when no
// OpenGL ES 3 context can be created.
//
// TARVION_SHOTS=<dir> also writes the pictures there, to look at them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/level_fixture.h"
#include "platform/engine/backend/headless/offscreen_gl.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/ui_draw.h"
#include "platform/engine/ui/layout.h"
#include "platform/kit/visuals.h"

namespace {

using engine::GameObject;
using engine::Vec3;

constexpr int kW = 1280, kH = 720;

// One GL context for the whole binary: creating and destroying EGL contexts
// repeatedly is slow on llvmpipe and gains nothing.
struct Gl {
  std::unique_ptr<engine::headless::OffscreenGL> ctx;
  std::unique_ptr<engine::render::Renderer> renderer;
  std::unique_ptr<engine::render::UiDrawer> ui;
  std::string whyNot;
  static Gl& Get() {
    static Gl gl = [] {
      Gl g;
      g.ctx = engine::headless::OffscreenGL::Create(&g.whyNot);
      if (!g.ctx) return g;
      if (!engine::gl::Load(&engine::headless::OffscreenGL::GetProcAddress, &g.whyNot)) {
        g.ctx.reset();
        return g;
      }
      g.renderer = std::make_unique<engine::render::Renderer>();
      if (!g.renderer->Init(&g.whyNot) || !g.renderer->UseOffscreenTarget(kW, kH)) {
        g.renderer.reset();
        g.ctx.reset();
        return g;
      }
      g.ui = std::make_unique<engine::render::UiDrawer>(*g.renderer);
      if (!g.ui->Init(&g.whyNot)) g.ctx.reset();
      return g;
    }();
    return gl;
  }
};

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Vec3 at(int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return Vec3(p[0], p[1], p[2]);
  }
  // Variance of the luminance over the whole picture.
  double Variance() const {
    double sum = 0, sq = 0;
    size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) {
      double l = 0.299 * px[i * 4] + 0.587 * px[i * 4 + 1] + 0.114 * px[i * 4 + 2];
      sum += l;
      sq += l * l;
    }
    double mean = sum / static_cast<double>(n);
    return sq / static_cast<double>(n) - mean * mean;
  }
  // Pixels within `r` close to `color` (0..255 per channel).
  int CountNear(const engine::ui::PixelRect& r, Vec3 color, float tolerance) const {
    int count = 0;
    for (int y = std::max(0, static_cast<int>(r.min.y)); y < std::min(h, static_cast<int>(r.max.y)); ++y)
      for (int x = std::max(0, static_cast<int>(r.min.x)); x < std::min(w, static_cast<int>(r.max.x)); ++x)
        if (glm::length(at(x, y) - color) < tolerance) ++count;
    return count;
  }
};

class LevelRender : public LevelFixture {
 protected:
  void SetUp() override {
    Gl& gl = Gl::Get();
    if (!gl.ctx) GTEST_SKIP() << "no OpenGL ES 3 context: " << gl.whyNot;
    LevelFixture::SetUp();
    visuals = std::make_unique<kit::Visuals>(*gl.renderer);
    rt.onDraw = [this] { Draw(); };
  }
  void TearDown() override {
    visuals.reset();
    LevelFixture::TearDown();
  }
  void Draw() {
    Gl& gl = Gl::Get();
    gl.renderer->BeginFrame(kW, kH);
    visuals->DrawScene(rt);
    visuals->DrawOverlay(rt);
    gl.ui->Draw(rt, engine::ui::Screen{kW, kH});
    gl.renderer->EndFrame();
  }
  Picture Capture(const std::string& name) {
    Picture p;
    EXPECT_TRUE(Gl::Get().renderer->ReadPixels(p.px, p.w, p.h));
    if (const char* dir = std::getenv("TARVION_SHOTS"); dir && *dir)
      engine::render::WritePng(std::string(dir) + "/" + name + ".png", p.w, p.h, p.px);
    return p;
  }
  // Where a widget is on the screen.
  engine::ui::PixelRect BoxOf(const char* path) {
    std::vector<engine::ui::Node> nodes;
    engine::ui::Layout(rt, engine::ui::Screen{kW, kH}, nodes);
    GameObject* o = rt.FindByPath(path);
    for (auto& n : nodes)
      if (n.object == o) return n.box;
    ADD_FAILURE() << path << " is not laid out (inactive?)";
    return {};
  }
  // Light text pixels inside a widget's box.
  int GlyphPixels(const Picture& p, const char* path) {
    Vec3 c = Vec3(text(path).color) * 255.0f;
    return p.CountNear(BoxOf(path), c, 60.0f);
  }

  std::unique_ptr<kit::Visuals> visuals;
};

TEST_F(LevelRender, LevelStartShowsTheArenaAndTheHud) {
  Load(1);
  Harmless();
  Seconds(1.0);
  Picture p = Capture("level_start");
  EXPECT_TRUE(visuals->sceneDrawn());
  EXPECT_GT(p.Variance(), 200.0);
  for (const char* path : {scenes::level_paths::kHealthText, scenes::level_paths::kAmmoText,
                           scenes::level_paths::kEnemiesText})
    EXPECT_GT(GlyphPixels(p, path), 40) << path << " shows \"" << text(path).text << "\"";
}

TEST_F(LevelRender, HudMidFightDrawsEnemiesEffectsAndDamage) {
  Load(5);
  Harmless();
  Seconds(0.5);
  // Bring the enemies in front of the player and let everyone shoot.
  kit::Player& pl = player();
  Vec3 eye = pl.EyePosition();
  Vec3 fwd = pl.AimDirection();
  fwd.y = 0;
  fwd = glm::normalize(fwd);
  Vec3 right(-fwd.z, 0, fwd.x);
  int i = 0;
  for (auto* ai : kit::EnemyAI::All()) {
    Vec3 spot = Vec3(eye.x, 0, eye.z) + fwd * (6.0f + 2.0f * static_cast<float>(i)) +
                right * (static_cast<float>(i % 3) - 1.0f) * 2.5f;
    ai->gameObject().transform().SetPosition(spot);
    ++i;
  }
  auto input = std::make_shared<kit::ScriptedInput>();
  input->next.fireHold = true;
  pl.input->source = input;
  pl.ApplyDamage(85.0f, eye + right * 5.0f);
  Seconds(0.35);
  Picture p = Capture("hud_mid_fight");
  EXPECT_GT(visuals->enemiesDrawn(), 0);
  EXPECT_GT(p.Variance(), 200.0);
  EXPECT_GT(GlyphPixels(p, scenes::level_paths::kAmmoText), 40);
  EXPECT_GT(GlyphPixels(p, scenes::level_paths::kEnemiesText), 40);
  // Hit points at 20 or less turn the health text red; it is drawn red.
  ASSERT_LE(pl.HitPoints, 20.0f);
  EXPECT_GT(p.CountNear(BoxOf(scenes::level_paths::kHealthText), Vec3(255, 0, 0), 90.0f), 30);
  // The damage vignette reddens the screen edge on the side the hit came from.
  Vec3 edge = p.at(8, kH / 2) + p.at(kW - 8, kH / 2);
  EXPECT_GT(edge.r, edge.g + 20.0f);
}

TEST_F(LevelRender, PausePanelCoversTheHud) {
  Load(2);
  Harmless();
  Seconds(0.5);
  ASSERT_TRUE(rt.FindByPath(scenes::level_paths::kPauseButton)->GetComponent<engine::ui::Button>()->Press());
  Frames(3);
  Picture p = Capture("pause_panel");
  EXPECT_GT(p.Variance(), 100.0);
  EXPECT_FALSE(shown("HUD"));
  EXPECT_GT(GlyphPixels(p, "PausePanel/Window/Title"), 60);
  EXPECT_GT(GlyphPixels(p, "PausePanel/ResumeButton/Label"), 40);
}

TEST_F(LevelRender, WinPanelShowsTheReward) {
  Load(1);
  Harmless();
  Seconds(0.5);
  KillAll();
  Seconds(2.6);
  ASSERT_TRUE(shown("GameWin"));
  Picture p = Capture("win_panel");
  EXPECT_GT(p.Variance(), 100.0);
  EXPECT_GT(GlyphPixels(p, scenes::level_paths::kWinCash), 40);
  EXPECT_GT(GlyphPixels(p, scenes::level_paths::kTotalCash), 20);
  EXPECT_GT(GlyphPixels(p, "GameWin/NextButton/Label"), 40);
}

}  // namespace

namespace {
TEST_F(LevelRender, ScratchWeapons) {
  Load(1);
  Harmless();
  Seconds(0.5);
  auto* wc = player().weapons.get();
  for (size_t i = 0; i < wc->weaponOrder.size(); ++i) {
    wc->weaponOrder[i]->GetComponent<kit::WeaponBehavior>()->cycleSelect = true;
    wc->SelectSlot(static_cast<int>(i));
    Seconds(0.6);
    Capture("weapon_" + std::to_string(i));
  }
}
}  // namespace

namespace {
TEST_F(LevelRender, ScratchEnemies) {
  Load(5);
  Harmless();
  Seconds(0.5);
  kit::Player& pl = player();
  Vec3 eye = pl.EyePosition();
  Vec3 fwd = pl.AimDirection();
  fwd.y = 0;
  fwd = glm::normalize(fwd);
  Vec3 right(-fwd.z, 0, fwd.x);
  int i = 0;
  for (auto* ai : kit::EnemyAI::All()) {
    Vec3 spot = Vec3(eye.x, 0, eye.z) + fwd * 4.0f + right * (static_cast<float>(i) - 1.5f) * 1.3f;
    ai->gameObject().transform().SetPosition(spot);
    ++i;
  }
  Frames(2);
  Capture("enemies_close");
  Seconds(0.4);
  Capture("enemies_close2");
  KillAll();
  Seconds(0.35);
  Capture("enemies_dying");
}
}  // namespace
