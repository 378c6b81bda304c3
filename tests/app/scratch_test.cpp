/*
 * Steps one level through loading, briefing and a heavy hit on the player, saving a picture at
 * each stage to look at; nothing is asserted.
 */
#include <gtest/gtest.h>
#include "game/level_fixture.h"
#include "platform/kit/visuals.h"
#include "support/gl_fixture.h"
class ScratchL : public LevelFixture {};
TEST_F(ScratchL, Panels) {
  auto& gl = test::Gl::Get();
  if (!gl.ready()) GTEST_SKIP();
  kit::Visuals v(*gl.renderer);
  // While false, frames still advance the game but skip rendering; it is raised before each Read
  // so that a fresh frame is there.
  bool draw = false;
  rt.onDraw = [&] { if (!draw) return; gl.renderer->BeginFrame(1280, 720); v.DrawScene(rt); v.DrawOverlay(rt); gl.ui->Draw(rt, {1280, 720}); gl.renderer->EndFrame(); };
  Load(1, false);
  draw = true; Frames(1); draw = false;
  test::Picture::Read().Save("loading");
  Frames(2); draw = true; Frames(1);
  test::Picture::Read().Save("briefing");
  draw = false;
  rt.FindByPath("MessageCanvas/MsgPopup/OKButton")->GetComponent<engine::ui::Button>()->Press();
  Harmless();
  Seconds(0.3);
  player().ApplyDamage(200, player().Feet() + engine::Vec3(3, 0, 0));
  Seconds(2.5);
  draw = true; Frames(2);
  test::Picture::Read().Save("gameover");
}
