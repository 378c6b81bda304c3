// Tarvion in the browser: the same game as the desktop front-end, on a full-screen
// WebGL2 canvas, touch first (on-screen stick, look area and buttons), with mouse,
// keyboard and pointer lock where there is a mouse.
//
// One loop, as every front-end (engine::FrameLoop), but the browser calls it once per display frame
// (requestAnimationFrame): take the page's events, post them, run one runtime frame
// (the Updates, then onDraw), apply the cursor state. Nothing in it blocks.
//
// The app-data folder is /data, kept in IndexedDB (see pre.js): it is loaded before
// main() runs and written back shortly after each change and when the page is hidden.
//
// A small JavaScript hook, window.tarvion (see shell.html), reads game state and
// presses buttons, for the browser test and for anyone debugging in the console.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/game_controller.h"
#include "game/game_sounds.h"
#include "platform/engine/app.h"
#include "platform/engine/assets.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/backend/web/web_backend.h"
#include "platform/engine/backend/web/web_page.h"
#include "platform/engine/config.h"
#include "platform/engine/cover.h"
#include "platform/engine/file_bytes.h"
#include "platform/engine/frame_loop.h"
#include "platform/engine/log.h"
#include "platform/engine/render/font.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/ui_draw.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/store/default_store.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/ui.h"
#include "platform/input/input.h"
#include "platform/kit/kit.h"
#include "platform/kit/visuals.h"
#include "progress/prefs.h"
#include "scenes/bootstrap.h"
#include "scenes/level_scene.h"
#include "scenes/scenes.h"
#include "services/remote_config_fb.h"

namespace {

// A start-up figure: the page time of a step, kept by the page (tarvion.timing()).
void Mark(const char* name) {
  EM_ASM(
      {
        if (typeof tarvionMark == 'function') tarvionMark(UTF8ToString($0));
      },
      name);
}

// Everything drawn with GL: rebuilt from scratch when a lost context comes back.
struct Drawing {
  engine::render::Renderer renderer;
  std::unique_ptr<engine::render::UiDrawer> ui;
  std::unique_ptr<kit::Visuals> visuals;
  // The drawing's share of the start-up work (see RunDeferredWork).
  bool backdropMade = false;
  uint32_t nextGlyph = 0x20;  // glyphs below it are baked

  // The fonts, which need no GL: loaded before the context is made (see main).
  bool LoadFonts(std::string* why) {
    if (!ui) ui = std::make_unique<engine::render::UiDrawer>(renderer);
    return ui->Init(why);
  }

  bool Init(std::string* why) {
    if (!renderer.Init(why)) return false;
    if (!LoadFonts(why)) return false;
    // The menus' backdrop is drawn after the first frame (RunDeferredWork).
    kit::RegisterGeneratedPictures(renderer, ui->sprites(), false);
    renderer.UseWindowTarget();
    visuals = std::make_unique<kit::Visuals>(renderer);
    visuals->hudVisible = [] {
      GameController* gc = GameController::Instance();
      kit::Player* p = kit::Player::Main();
      return gc && gc->HUD && gc->HUD->activeInTree() && p && p->alive();
    };
    return true;
  }
};

struct Game {
  std::unique_ptr<engine::web::Page> page;
  std::unique_ptr<Drawing> drawing;
  engine::Runtime rt;
  std::unique_ptr<engine::web::PageBackend> backend;
  std::unique_ptr<engine::FrameLoop> loop;
  double firstDrawAt = -1;  // page time of the first frame drawn (start-up figures)
  // Page time (ms) of each scene's first drawn frame, in the order they were shown.
  std::vector<std::pair<std::string, double>> scenesDrawn;
  int gameWorkDone = 0;    // start-up pieces of the game side done (see RunDeferredWork)
  double workSeconds = 0;  // time the last frame's deferred pieces took
  bool wakeLockWanted = false;
  bool pictureLost = false;  // the page shows its "picture lost" cover
};
Game* g_game = nullptr;

void Draw(Game& g) {
  if (!g.drawing || g.page->contextLost()) return;
  auto& d = *g.drawing;
  d.renderer.BeginFrame(g.page->drawableWidth(), g.page->drawableHeight());
  d.visuals->DrawScene(g.rt);
  d.visuals->DrawOverlay(g.rt);
  d.ui->Draw(g.rt, engine::ui::Screen{static_cast<float>(d.renderer.width()),
                                      static_cast<float>(d.renderer.height())});
  d.renderer.EndFrame();
  double now = engine::web::Now();
  if (g.firstDrawAt < 0) g.firstDrawAt = now;
  const std::string& scene = g.rt.GetActiveScene().name;
  if (std::none_of(g.scenesDrawn.begin(), g.scenesDrawn.end(),
                   [&](const auto& s) { return s.first == scene; }))
    g.scenesDrawn.emplace_back(scene, now * 1000.0);
}

// Bakes the glyphs of the texts shown now: the start-up scene's, ahead of its first
// frame, while a first visit waits for its GL context (see main). Texts set later are
// baked as they are first drawn, as before.
void BakeShownTexts(engine::Runtime& rt, engine::render::Fonts& fonts) {
  for (auto* t : rt.FindComponents<engine::ui::Text>()) {
    if (!t->enabled()) continue;
    const auto& face = fonts.face(t->bold);
    for (size_t i = 0; i < t->text.size();) face.Baked(engine::render::NextCodepoint(t->text, i));
  }
}

// The menus' backdrop, as kit::MakeMenuBackdrop makes it, but kept in the browser's
// cache for this build of the page (shell.html): a later visit finds it there instead
// of rendering the arena again, most of a second on a software GPU.
constexpr int kBackdropWidth = 1280, kBackdropHeight = 720;

void MakeBackdrop(Drawing& d) {
  const size_t bytes = static_cast<size_t>(kBackdropWidth) * kBackdropHeight * 4;
  std::vector<uint8_t> px;
  bool authored = engine::FileReadable(engine::Assets::PathOf("Sprites/Menu/Background.png"));
  if (!authored &&
      EM_ASM_INT({ return Module.tarvionBackdrop && Module.tarvionBackdrop.length == $0 ? 1 : 0; }, bytes)) {
    px.resize(bytes);
    EM_ASM(
        {
          HEAPU8.set(Module.tarvionBackdrop, $0);
          Module.tarvionBackdrop = null;
        },
        px.data());
    d.ui->sprites().RegisterPixels("Menu/Background", kBackdropWidth, kBackdropHeight, px);
    Mark("backdropKept");
    return;
  }
  if (authored) {
    kit::MakeMenuBackdrop(d.renderer, d.ui->sprites());  // takes the authored picture
  } else if (kit::RenderArenaBackdrop(d.renderer, kBackdropWidth, kBackdropHeight, px) &&
             px.size() == bytes) {
    d.ui->sprites().RegisterPixels("Menu/Background", kBackdropWidth, kBackdropHeight, px);
    EM_ASM(
        {
          if (Module.tarvionKeepBackdrop) Module.tarvionKeepBackdrop(HEAPU8.slice($0, $0 + $1));
        },
        px.data(), bytes);
  }
  d.renderer.UseWindowTarget();
}

// The start-up work the first frame does not need, done once the start-up scene is on
// screen, while the start-up sequence waits (the menu needs all of it, 2.4 s in): sound,
// the menu music (made on the CPU), the menus' backdrop (a render of the arena and a
// read-back, see LongWorkMayRun), and the rest of the glyphs a few at a time. One piece after each drawn
// frame, so the splash keeps moving. A restored WebGL context redoes the drawing pieces.
constexpr double kGlyphBudgetSeconds = 0.02;      // glyph baking per frame
constexpr uint32_t kLastBakedCodepoint = 0x25FF;  // past every character the fonts keep

// The backdrop (most of a second on a software GPU, on a first visit) waits until the
// start-up's fetch is over and the waits before the menu have begun: running when the
// dependency check is due or between the fetch's steps, it would hold the whole sequence
// back by its length, while the later waits keep to their own clock and absorb it. The
// other pieces are short enough to go first.
bool LongWorkMayRun(Game& g) {
  for (auto* rc : g.rt.FindComponents<RemoteConfigFB>())
    if (!rc->menuLoadBegun()) return false;
  return true;
}

void RunDeferredWork(Game& g) {
  // Not in the first frame's own turn: the browser shows it once this call returns.
  if (g.scenesDrawn.empty() || g.rt.frameCount() < 2) return;
  double start = engine::web::Now();
  Drawing* d = g.drawing && !g.page->contextLost() ? g.drawing.get() : nullptr;
  if (g.gameWorkDone == 0) {
    engine::Audio::Init();
    ++g.gameWorkDone;
    Mark("sound");
  } else if (g.gameWorkDone == 1) {
    GameSounds::MenuMusic()->data();
    ++g.gameWorkDone;
    Mark("music");
  } else if (LongWorkMayRun(g) && d && !d->backdropMade) {
    d->backdropMade = true;
    MakeBackdrop(*d);
    Mark("backdrop");
  } else if (d && d->nextGlyph <= kLastBakedCodepoint) {
    auto& fonts = d->ui->fonts();
    while (d->nextGlyph <= kLastBakedCodepoint && engine::web::Now() - start < kGlyphBudgetSeconds) {
      fonts.face(false).Baked(d->nextGlyph);
      fonts.face(true).Baked(d->nextGlyph);
      ++d->nextGlyph;
    }
    if (d->nextGlyph > kLastBakedCodepoint) {
      fonts.BakeAll();  // anything outside that range
      Mark("glyphs");
    }
  } else {
    return;
  }
  g.workSeconds += engine::web::Now() - start;
}

// A level is being played: its scene, the HUD up, the player alive, the clock running.
bool LevelInPlay(Game& g) {
  if (g.rt.GetActiveScene().name != scenes::kLevel || g.rt.timeScale() <= 0.0f || engine::Cover::Up())
    return false;
  GameController* gc = GameController::Instance();
  kit::Player* p = kit::Player::Main();
  return gc && gc->HUD && gc->HUD->activeInTree() && p && p->alive();
}

// What the page shows around the game: the screen is kept awake while a level is played
// (the browser lets go of it by itself while the page is hidden), and a lost WebGL
// context is covered by a short message until the picture is drawn again.
void FollowPage(Game& g) {
  bool wake = LevelInPlay(g) && !g.page->hidden();
  if (wake != g.wakeLockWanted) {
    g.wakeLockWanted = wake;
    EM_ASM(
        {
          if (Module.tarvionWakeLock) Module.tarvionWakeLock(!!$0);
        },
        wake);
  }
  bool lost = g.page->contextLost() || !g.drawing;
  if (lost != g.pictureLost) {
    g.pictureLost = lost;
    EM_ASM(
        {
          if (Module.onPictureLost) Module.onPictureLost(!!$0);
        },
        lost);
  }
}

void Frame() {
  Game& g = *g_game;
  // The game's target frame rate: the browser calls at the display's rate, and a 30 fps
  // target on a 60 Hz display runs every other call (the loop's tolerance keeps the
  // calls' jitter from skipping two).
  if (g.loop->frames() > 0 && !g.loop->FrameDue()) return;
  if (g.rt.frameCount() == 0) Mark("frame");
  if (g.page->TakeRestored()) {
    // Every GL object died with the old context: build the drawing side anew. The game
    // itself never noticed. The old side goes first and deletes nothing: its names mean
    // nothing to the new context, and deleting them there raises INVALID_OPERATION,
    // which the new renderer's set-up would read as its own failure.
    if (g.drawing) g.drawing->renderer.AbandonContext();
    g.drawing.reset();
    std::string why;
    g.drawing = std::make_unique<Drawing>();
    if (!g.drawing->Init(&why)) {
      engine::LogError("tarvion: the restored WebGL context is unusable: " + why);
      g.drawing.reset();
    } else {
      engine::Cover::Lower(engine::CoverReason::LostContext);  // the picture is back
    }
  }
  // A hidden page gets no frames; coming back must not fast-forward the game (the loop
  // counts a gap as at most 0.1 s). The time the start-up pieces took is the player's
  // time, though: counted in full, so the start-up sequence's waits end when they should.
  g.loop->AddPreparedSeconds(g.workSeconds);
  g.workSeconds = 0;
  g.loop->Step();
  RunDeferredWork(g);
  FollowPage(g);
}

std::string g_reply;  // keeps the hook's last answer alive for JavaScript to read

}  // namespace

// [SECTION] The JavaScript test hook (window.tarvion in shell.html).
extern "C" {

// The game's state as JSON: scene, player, panels, money and progress.
EMSCRIPTEN_KEEPALIVE const char* tarvion_state() {
  nlohmann::json j;
  if (!g_game) return "{}";
  auto& rt = g_game->rt;
  j["scene"] = rt.GetActiveScene().name;
  j["frame"] = rt.frameCount();
  j["gameTime"] = rt.time();
  j["width"] = g_game->page->drawableWidth();
  j["height"] = g_game->page->drawableHeight();
  j["firstDrawMs"] = g_game->firstDrawAt < 0 ? -1.0 : g_game->firstDrawAt * 1000.0;
  // The drawing side is up (false while a lost WebGL context is away), and the menus'
  // backdrop is made for it.
  j["drawing"] = g_game->drawing && !g_game->page->contextLost();
  j["backdrop"] = g_game->drawing && g_game->drawing->backdropMade;
  j["scenesDrawnMs"] = nlohmann::json::object();
  for (const auto& [scene, ms] : g_game->scenesDrawn) j["scenesDrawnMs"][scene] = ms;
  j["cash"] = engine::Settings::GetInt(Prefs::k_cash, 0);
  j["LastLevelComplete"] = engine::Settings::GetInt("LastLevelComplete", 0);
  j["currentLevel"] = engine::Settings::GetInt("currentLevel", 0);
  if (kit::Player* p = kit::Player::Main()) {
    auto pos = p->Feet();
    j["player"] = {{"x", pos.x},
                   {"y", pos.y},
                   {"z", pos.z},
                   {"yaw", p->look ? p->look->rotationX : 0.0f},
                   {"pitch", p->look ? p->look->rotationY : 0.0f},
                   {"hitPoints", p->HitPoints}};
  }
  int alive = 0;
  for (auto* e : rt.FindComponents<kit::EnemyDamage>()) alive += !e->dead;
  j["enemiesAlive"] = alive;
  for (const char* path :
       {"GameWin", "GameOver", "HUD", "PausePanel", "MessageCanvas/MsgPopup", "StoreNotice/Bar"}) {
    auto* o = rt.FindByPath(path);
    j["active"][path] = o && o->activeInTree();
  }
  g_reply = j.dump();
  return g_reply.c_str();
}

// The text of a text widget by object path, or "" when there is none.
EMSCRIPTEN_KEEPALIVE const char* tarvion_text(const char* path) {
  g_reply.clear();
  if (!g_game) return "";
  if (auto* o = g_game->rt.FindByPath(path))
    if (auto* t = o->GetComponent<engine::ui::Text>()) g_reply = t->text;
  return g_reply.c_str();
}

// Presses a button by object path; 1 when it was there, active and pressed.
EMSCRIPTEN_KEEPALIVE int tarvion_press(const char* path) {
  if (!g_game) return 0;
  auto* o = g_game->rt.FindByPath(path);
  if (!o || !o->activeInTree()) return 0;
  auto* b = o->GetComponent<engine::ui::Button>();
  if (!b) return 0;
  b->Press();
  return 1;
}

// Where a widget is on screen, as fractions of the canvas {x0, y0, x1, y1} (y down), or
// "null" when it is not laid out. `target` is an object path, or the name of an object
// anywhere (the on-screen controls: "MoveStick", "LookArea").
EMSCRIPTEN_KEEPALIVE const char* tarvion_rect(const char* target) {
  g_reply = "null";
  if (!g_game) return g_reply.c_str();
  auto& rt = g_game->rt;
  engine::ui::Screen screen{static_cast<float>(g_game->page->drawableWidth()),
                            static_cast<float>(g_game->page->drawableHeight())};
  std::vector<engine::ui::Node> nodes;
  engine::ui::Layout(rt, screen, nodes);
  engine::Object* wanted = rt.FindByPath(target);
  for (const auto& n : nodes) {
    if (wanted ? n.object != wanted : n.object->name() != target) continue;
    nlohmann::json j = {{"x0", n.box.min.x / screen.width},
                        {"y0", n.box.min.y / screen.height},
                        {"x1", n.box.max.x / screen.width},
                        {"y1", n.box.max.y / screen.height}};
    g_reply = j.dump();
    break;
  }
  return g_reply.c_str();
}

// The page could not keep the data folder in IndexedDB ("" once it can again): the
// player is told that progress is not being saved (StoreNotice).
EMSCRIPTEN_KEEPALIVE void tarvion_save_problem(const char* problem) {
  engine::SetFolderCopyProblem(problem ? problem : "");
}

// Kills every live enemy, as the script command kill-enemies does; returns how many.
EMSCRIPTEN_KEEPALIVE int tarvion_kill_enemies() {
  if (!g_game) return 0;
  int killed = 0;
  for (auto* e : g_game->rt.FindComponents<kit::EnemyDamage>()) {
    if (e->dead) continue;
    e->ApplyDamage(e->hitPoints + 1.0e6f, e->transform().position());
    ++killed;
  }
  return killed;
}
}

int main() {
  Mark("main");
  // Packaged resources and settings sit where the page's data file put them.
  setenv("TARVION_ASSETS", "/assets", 0);
  setenv("TARVION_CONFIG", "/config/deployment.json", 0);
  try {
    engine::DeploymentConfig::Install(engine::DeploymentConfig::FromSources("", {}));
  } catch (const std::exception& e) {
    engine::LogError(std::string("tarvion: ") + e.what());
    return 2;
  }
  engine::Application::SetDataDir("/data");
  engine::InstallBackendFeatures(engine::web::PageBackend::Features());
  engine::OpenDefaultStore();
  Mark("store");
  engine::Application::SetHighFrameRate(engine::Settings::GetInt(engine::Application::kHighFrameRateKey, 0) ==
                                        1);

  static Game game;
  g_game = &game;
  std::string why;
  // Everything the first frame needs but GL comes before the context. On a first visit
  // the browser's GPU process is still starting (most of a second with SwiftShader), and
  // making the context waits for it however early it is asked for: the fonts, the
  // start-up scene and its glyphs are ready by then instead of being made after it.
  game.drawing = std::make_unique<Drawing>();
  if (!game.drawing->LoadFonts(&why)) {
    engine::LogError("tarvion: " + why);
    return 3;
  }
  scenes::RegisterAll(game.rt);
  input::InstallInputHook(game.rt);
  game.rt.onDraw = [] { Draw(*g_game); };
  game.rt.LoadScene(scenes::kStartup);
  BakeShownTexts(game.rt, game.drawing->ui->fonts());
  Mark("scene");

  game.page = engine::web::Page::Open("#canvas", &why);
  if (!game.page) {
    engine::LogError("tarvion: " + why);
    EM_ASM({
      if (Module.onNoWebGL) Module.onNoWebGL();
    });
    return 3;
  }
  if (!engine::gl::Load(&engine::web::Page::GetProcAddress, &why)) {
    engine::LogError("tarvion: WebGL2 lacks " + why);
    return 3;
  }
  if (!game.drawing->Init(&why)) {
    engine::LogError("tarvion: " + why);
    return 3;
  }
  Mark("gl");
  input::PostEvent(input::WindowResize{game.page->drawableWidth(), game.page->drawableHeight()});
  game.backend = std::make_unique<engine::web::PageBackend>(*game.page);
  game.loop = std::make_unique<engine::FrameLoop>(game.rt, *game.backend);
  game.loop->SetPaceTolerance(0.004);  // a quarter of a 60 Hz display's frame
  game.loop->deliverEvent = [](const input::InputEvent& e) { input::PostEvent(e); };
  game.loop->beforeFrame = [] {
    if (g_game->page->touchScreen()) input::Settings::touchScreen = true;
  };
  game.loop->pointerWanted = [] {
    return std::make_pair(input::Cursor::ShouldCapturePointer(), input::Cursor::ShouldShowPointer());
  };
  EM_ASM({
    if (Module.onGameStarted) Module.onGameStarted();
  });
  // 0 fps: the browser's display rate (requestAnimationFrame); main() returns at once
  // and the page keeps running.
  emscripten_set_main_loop(Frame, 0, false);
  return 0;
}
