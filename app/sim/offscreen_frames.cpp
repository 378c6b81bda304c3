/*
 * Builds a windowless drawing stack once and reuses it for each picture asked for. Create goes
 * strictly upward: context, GL functions, renderer, UI drawer, visuals, each step needing the ones
 * before. Save then draws the current runtime through that stack and reads the game without
 * stepping it.
 */
#include "app/sim/offscreen_frames.h"

#include "game/game_controller.h"
#include "platform/engine/backend/headless/offscreen_gl.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/ui_draw.h"
#include "platform/engine/runtime.h"
#include "platform/kit/kit.h"
#include "platform/kit/visuals.h"

namespace sim {

namespace {
constexpr int kWidth = 1280, kHeight = 720;
}

// Members are destroyed in reverse order, so the context outlives everything built on it; keep it
// first.
struct OffscreenFrames::Impl {
  std::unique_ptr<engine::headless::OffscreenGL> context;
  std::unique_ptr<engine::render::Renderer> renderer;
  std::unique_ptr<engine::render::UiDrawer> ui;
  std::unique_ptr<kit::Visuals> visuals;
};

OffscreenFrames::OffscreenFrames() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can only delete Impl where the type is complete.
OffscreenFrames::~OffscreenFrames() = default;

std::unique_ptr<OffscreenFrames> OffscreenFrames::Create(std::string* whyNot) {
  // The constructor is private, out of make_unique's reach. An early return below frees whatever
  // was already built.
  std::unique_ptr<OffscreenFrames> f(new OffscreenFrames());
  auto& i = *f->impl_;
  std::string why;
  i.context = engine::headless::OffscreenGL::Create(&why);
  if (!i.context) {
    if (whyNot) *whyNot = why;
    return nullptr;
  }
  if (!engine::gl::Load(&engine::headless::OffscreenGL::GetProcAddress, &why)) {
    if (whyNot) *whyNot = "the OpenGL context lacks " + why;
    return nullptr;
  }
  i.renderer = std::make_unique<engine::render::Renderer>();
  if (!i.renderer->Init(&why) || !i.renderer->UseOffscreenTarget(kWidth, kHeight)) {
    // UseOffscreenTarget reports no reason, so an empty text means Init passed and the target
    // failed.
    if (whyNot) *whyNot = why.empty() ? "no offscreen target" : why;
    return nullptr;
  }
  i.ui = std::make_unique<engine::render::UiDrawer>(*i.renderer);
  if (!i.ui->Init(&why)) {
    if (whyNot) *whyNot = why;
    return nullptr;
  }
  // The shop's weapon pictures and the menu backdrop, as the desktop game draws them.
  kit::RegisterGeneratedPictures(*i.renderer, i.ui->sprites(), true);
  // Selected again because making the backdrop above may leave another target in use.
  i.renderer->UseOffscreenTarget(kWidth, kHeight);
  i.visuals = std::make_unique<kit::Visuals>(*i.renderer);
  // Looks both objects up at each call, so it holds no pointer across scene changes.
  i.visuals->hudVisible = [] {
    GameController* gc = GameController::Instance();
    kit::Player* p = kit::Player::Main();
    return gc && gc->HUD && gc->HUD->activeInTree() && p && p->alive();
  };
  return f;
}

bool OffscreenFrames::Save(const std::string& file, std::string& why) {
  if (!engine::Runtime::Exists()) {
    why = "no running app";
    return false;
  }
  auto& rt = engine::Runtime::Current();
  auto& i = *impl_;
  i.renderer->BeginFrame(kWidth, kHeight);
  i.visuals->DrawScene(rt);
  i.visuals->DrawOverlay(rt);
  i.ui->Draw(rt, engine::ui::Screen{static_cast<float>(kWidth), static_cast<float>(kHeight)});
  i.renderer->EndFrame();
  if (!i.renderer->SavePng(file)) {
    why = "could not write " + file;
    return false;
  }
  return true;
}

}  // namespace sim
