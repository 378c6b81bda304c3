#include <gtest/gtest.h>

#include "platform/engine/backend/headless/offscreen_gl.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/ui_draw.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"

using namespace engine;

TEST(Scratch, DrawsCanvas) {
  std::string why;
  auto ctx = headless::OffscreenGL::Create(&why);
  if (!ctx) GTEST_SKIP() << why;
  ASSERT_TRUE(gl::Load(&headless::OffscreenGL::GetProcAddress, &why)) << why;
  render::Renderer r;
  ASSERT_TRUE(r.Init(&why)) << why;
  ASSERT_TRUE(r.UseOffscreenTarget(1280, 720));
  render::UiDrawer ui(r);
  ASSERT_TRUE(ui.Init(&why)) << why;
  Runtime rt;
  auto& canvas = rt.CreateObject("Canvas");
  canvas.AddComponent<ui::Canvas>();
  auto& panel = rt.CreateObject("Panel", &canvas);
  auto& pr = panel.AddComponent<ui::RectTransform>();
  pr.Place({0.5f, 0.5f}, {0, 0}, {600, 360});
  auto& pi = panel.AddComponent<ui::Image>();
  pi.color = {0.1f, 0.12f, 0.16f, 0.92f};
  pi.cornerRadius = 24;
  auto& title = rt.CreateObject("Title", &panel);
  auto& tr = title.AddComponent<ui::RectTransform>();
  tr.anchorMin = {0, 1}; tr.anchorMax = {1, 1}; tr.offsetMin = {20, -90}; tr.offsetMax = {-20, -20};
  auto& tt = title.AddComponent<ui::Text>();
  tt.text = "PAUSED"; tt.fontSize = 54; tt.bold = true;
  auto& btn = rt.CreateObject("Resume", &panel);
  btn.AddComponent<ui::RectTransform>().Place({0.5f, 0.5f}, {0, -40}, {300, 80});
  auto& bi = btn.AddComponent<ui::Image>();
  bi.color = {0.2f, 0.7f, 0.3f, 1}; bi.cornerRadius = 16;
  btn.AddComponent<ui::Button>();
  auto& lbl = rt.CreateObject("Label", &btn);
  lbl.AddComponent<ui::RectTransform>().Stretch();
  auto& lt = lbl.AddComponent<ui::Text>(); lt.text = "RESUME \\ 12 \\ 90"; lt.fontSize = 30; lt.bold = true;
  auto& icon = rt.CreateObject("Icon", &canvas);
  icon.AddComponent<ui::RectTransform>().Place({0, 1}, {60, -60}, {64, 64});
  auto& ii = icon.AddComponent<ui::Image>(); ii.sprite = "icon_pause";
  r.BeginFrame(1280, 720);
  render::CameraView cam;
  cam.position = {0, 1.6f, 5};
  render::MeshData dyn;
  render::Material floor{{0.6f, 0.6f, 0.62f, 1}, render::Pattern::Tiles, 1.0f};
  dyn.AddBox(glm::mat4(1.0f), {20, 0.1f, 20}, floor, true);
  render::Material crate{{0.62f, 0.45f, 0.25f, 1}, render::Pattern::Crate, 1.2f};
  dyn.AddBox(glm::translate(glm::mat4(1.0f), {1.5f, 0.7f, 0}), {0.6f, 0.6f, 0.6f}, crate);
  r.SetShadowVolume({0, 0, 0}, 30);
  r.DrawWorld(cam, {}, dyn);
  ui.Draw(rt, {1280, 720});
  r.EndFrame();
  ASSERT_TRUE(r.SavePng("/tmp/render_scratch.png"));
}
