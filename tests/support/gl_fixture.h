#pragma once
// An offscreen OpenGL ES 3 context (EGL, no display) with the renderer and the UI
// drawer, shared by every test of one binary, and a picture read back from it.
//
//   test::Gl& gl = test::Gl::Get();
//   if (!gl.ready()) GTEST_SKIP() << gl.whyNot;
//
// TARVION_SHOTS=<dir> makes test::Picture::Save write the pictures there.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/backend/headless/offscreen_gl.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/ui_draw.h"
#include "platform/engine/ui/layout.h"

namespace test {

struct Gl {
  static constexpr int kW = 1280, kH = 720;
  std::unique_ptr<engine::headless::OffscreenGL> ctx;
  std::unique_ptr<engine::render::Renderer> renderer;
  std::unique_ptr<engine::render::UiDrawer> ui;
  std::string whyNot;
  bool ready() const { return ctx && renderer && ui; }

  // Creating EGL contexts over and over is slow on llvmpipe: one per binary.
  static Gl& Get() {
    static Gl gl = [] {
      Gl g;
      g.ctx = engine::headless::OffscreenGL::Create(&g.whyNot);
      if (!g.ctx) return g;
      if (!engine::gl::Load(&engine::headless::OffscreenGL::GetProcAddress, &g.whyNot)) {
        g.whyNot = "the context lacks " + g.whyNot;
        g.ctx.reset();
        return g;
      }
      auto r = std::make_unique<engine::render::Renderer>();
      if (!r->Init(&g.whyNot) || !r->UseOffscreenTarget(kW, kH)) {
        g.ctx.reset();
        return g;
      }
      auto ui = std::make_unique<engine::render::UiDrawer>(*r);
      if (!ui->Init(&g.whyNot)) {
        g.ctx.reset();
        return g;
      }
      g.renderer = std::move(r);
      g.ui = std::move(ui);
      return g;
    }();
    return gl;
  }
};

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;

  static Picture Read() {
    Picture p;
    Gl::Get().renderer->ReadPixels(p.px, p.w, p.h);
    return p;
  }
  void Save(const std::string& name) const {
    if (const char* dir = std::getenv("TARVION_SHOTS"); dir && *dir)
      engine::render::WritePng(std::string(dir) + "/" + name + ".png", w, h, px);
  }
  engine::Vec3 at(int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return engine::Vec3(p[0], p[1], p[2]);
  }
  // Variance of the luminance: 0 for a blank picture.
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
  // Pixels inside `r` within `tolerance` of `color` (0..255 per channel).
  int CountNear(const engine::ui::PixelRect& r, engine::Vec3 color, float tolerance) const {
    int count = 0;
    for (int y = std::max(0, static_cast<int>(r.min.y)); y < std::min(h, static_cast<int>(r.max.y)); ++y)
      for (int x = std::max(0, static_cast<int>(r.min.x)); x < std::min(w, static_cast<int>(r.max.x)); ++x)
        if (glm::length(at(x, y) - color) < tolerance) ++count;
    return count;
  }
};

}  // namespace test
