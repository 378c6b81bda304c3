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
#include "platform/engine/runtime.h"
#include "platform/kit/visuals.h"
#include "support/gl_fixture.h"

namespace {

using engine::Object;
using engine::Vec3;
using test::Gl;
using test::Picture;

constexpr int kW = Gl::kW, kH = Gl::kH;

class LevelRender : public LevelFixture {
 protected:
  void SetUp() override {
    Gl& gl = Gl::Get();
    if (!gl.ready()) GTEST_SKIP() << "no OpenGL ES 3 context: " << gl.whyNot;
    LevelFixture::SetUp();
    visuals = std::make_unique<kit::Visuals>(*gl.renderer);
    // Frames are only drawn where a picture depends on them (llvmpipe is slow):
    // from DrawFrom() on, and always for the frames a capture renders.
    rt.onDraw = [this] {
      if (drawing) Draw();
    };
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
  void DrawFrom() { drawing = true; }
  Picture Capture(const std::string& name) {
    bool was = drawing;
    drawing = true;
    Frames(2);  // the view model and effects settle over a frame or two
    drawing = was;
    Picture p = Picture::Read();
    EXPECT_EQ(p.w, kW);
    p.Save(name);
    return p;
  }
  // Where a widget is on the screen.
  engine::ui::PixelRect BoxOf(const char* path) {
    std::vector<engine::ui::Node> nodes;
    engine::ui::Layout(rt, engine::ui::Screen{kW, kH}, nodes);
    Object* o = rt.FindByPath(path);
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
  bool drawing = false;
};

TEST_F(LevelRender, LevelStartShowsTheArenaAndTheHud) {
  Load(1);
  Harmless();
  Seconds(1.0);
  Picture p = Capture("level_start");
  EXPECT_TRUE(visuals->sceneDrawn());
  EXPECT_GT(p.Variance(), 200.0);
  for (const char* path :
       {scenes::level_paths::kHealthText, scenes::level_paths::kAmmoText, scenes::level_paths::kEnemiesText})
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
    ai->object().transform().SetPosition(spot);
    ++i;
  }
  auto input = std::make_shared<kit::ScriptedInput>();
  input->next.fireHold = true;
  input->next.firePress = true;  // kept every frame: even a semi-automatic weapon keeps firing
  pl.input->source = input;
  pl.ApplyDamage(85.0f, eye + right * 5.0f);
  DrawFrom();  // impacts and hit markers are followed frame by frame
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
