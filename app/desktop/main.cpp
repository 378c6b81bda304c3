// tarvion: the game in a desktop window (SDL2 + OpenGL ES 3).
//
//   tarvion                         start-up scene, then the main menu
//   tarvion --level 3               straight into the mission scene at level 3
//   tarvion --screenshot shot.png --after 4 [--level 3]
//                                   render without a display, write a PNG, quit
//   tarvion --level 3 --bench-frames 600
//                                   time 600 frames and print the figures as JSON
//
// One loop, as every front-end: poll the window, post the input events, run one
// runtime frame (the runtime's input hook dispatches the events, the Updates run,
// then onDraw draws), apply the cursor state, present.
#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop/state_report.h"
#include "app/number_flags.h"
#include "game/game_controller.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/app.h"
#include "platform/engine/assets.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/backend/sdl/sdl_backend.h"
#include "platform/engine/backend/sdl/sdl_clipboard.h"
#include "platform/engine/backend/sdl/sdl_window.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/frame_loop.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/render/font.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/render_scale.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/ui_draw.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/store/default_store.h"
#include "platform/engine/ui/ui.h"
#include "platform/input/input.h"
#include "platform/kit/kit.h"
#include "platform/kit/visuals.h"
#include "platform/share/share.h"
#include "scenes/bootstrap.h"
#include "scenes/level_scene.h"
#include "scenes/scenes.h"
#include "services/remote_config_fb.h"

#if __has_include("platform/kit/bot.h")
#include "platform/kit/bot.h"
#define TARVION_HAVE_BOT 1
#endif

namespace {

struct Options {
  int level = 0;
  std::string dataDir;
  bool windowed = false;
  bool fullscreen = false;
  bool bot = false;
  std::string botSkill = "sharp";
  double quitAfter = 0;
  std::string screenshot;
  double after = 3.0;
  int benchFrames = 0;
  int width = 1280, height = 720;
  uint64_t seed = 0;
  bool seedGiven = false;
  std::string configPath;
  std::vector<std::string> configOverrides;
  bool mouseAsTouch = false;
  bool reportScenes = false;
  double reportState = 0;
  bool reportFrames = false;
  int renderScale = -1;  // percent; 0 automatic; -1 the graphics setting
};

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
// The main thread alone, and the whole process (Mesa's llvmpipe rasterises on
// worker threads, so on a software GPU most of a frame's cost is there).
double ThreadCpuSeconds() {
  return CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}
double ProcessCpuSeconds() {
  return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The menus' backdrop (most of a second on a software GPU) and the icon atlas wait until
// the start-up's fetch is over and the waits before the menu have begun: done while the
// dependency check is due or between the fetch's steps, they would hold the whole
// sequence back by their length, while the later waits keep to their own clock and
// absorb them. With no start-up sequence (a level straight away, a menu later) they may
// go at once.
bool MenuPreparationMayRun(engine::Runtime& rt) {
  for (auto* rc : rt.FindComponents<RemoteConfigFB>())
    if (!rc->menuLoadBegun()) return false;
  return true;
}

// Sleeps until `deadline` (engine::sdl::Now()), or less when a worker posts a result for
// the main thread. One timed wait on the dispatcher, to an absolute moment of the
// monotonic clock: the kernel wakes the thread within its timer slack (tens of
// microseconds, well inside a frame), and nothing spins.
void PaceUntil(double deadline) {
  double left = deadline - engine::sdl::Now();
  if (left <= 0 || engine::MainThread::Pending() > 0) return;
  engine::MainThread::WaitForPost(left);
}

// Seconds since the process started (the kernel's start time, 10 ms steps).
double SecondsSinceStart() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // Field 22 (starttime); the text after ")" starts at field 3.
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - started;
}

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The game's sound: an output that plays to nowhere (OpenAL's null one) counts as none,
// so the game runs silent rather than mix for no one.
engine::AudioOptions AudioForGame() {
  engine::AudioOptions audio;
  audio.acceptNullOutput = false;
  return audio;
}

// Gives the free pages inside malloc's heaps back to the system. glibc only trims
// the top of the main heap by itself, and a scene's set-up (and the GL driver's
// shader compiles) leave large holes below live blocks.
void TrimHeap() {
  malloc_trim(0);
}

// Blocks from 128 KiB up are mapped on their own and unmapped when freed. glibc
// would raise that bar (up to 32 MiB) each time a mapped block is freed, and the
// GL driver frees several large ones while it starts: its later textures and
// buffers of that size would then come from the heap and leave holes there.
void FixMmapThreshold() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

// One malloc arena for every thread. glibc gives threads heaps of their own (up
// to eight per core), and the GL driver's thread then kept ~3 MiB resident in
// its heap beside the free space of the main one. The threads that allocate
// every frame (the main thread and the driver's) mostly reuse blocks from their
// per-thread caches, which take no lock. Set before any thread starts.
void OneMallocArena() {
  mallopt(M_ARENA_MAX, 1);
}

// Start-up work that needs no GL context, done by the workers while the main
// thread makes the window and its context (the slowest step of the start): the
// settings store (a first start creates and syncs its file) and the fonts with
// the glyphs of Basic Latin. Each result comes back through the main-thread
// dispatcher; nothing reads it before it is there.
class StartupPreparation {
 public:
  StartupPreparation(engine::render::Fonts& fonts, std::string storePath) {
    engine::Workers::Run([storePath = std::move(storePath), this] {
      auto store =
          std::make_shared<std::unique_ptr<engine::SettingsStore>>(engine::MakeSqliteStore(storePath));
      engine::MainThread::Post([store, this] {
        store_ = std::move(*store);
        storeReady_ = true;
      });
    });
    engine::Workers::Run([&fonts, this] {
      std::string why;
      if (fonts.Load(engine::Assets::PathOf("Fonts/DejaVuSans.ttf"),
                     engine::Assets::PathOf("Fonts/DejaVuSans-Bold.ttf"), &why))
        fonts.Bake(32, 126, BakeThreads());
      engine::MainThread::Post([this] { fontsReady_ = true; });
    });
  }
  // The workers hold references to what the caller passed in: wait them out.
  ~StartupPreparation() {
    WaitFor(storeReady_);
    WaitFor(fontsReady_);
  }
  StartupPreparation(const StartupPreparation&) = delete;
  StartupPreparation& operator=(const StartupPreparation&) = delete;

  // Installs the store (the default store's file, as engine::OpenDefaultStore would).
  void InstallStore() {
    WaitFor(storeReady_);
    engine::SetCurrentStore(std::move(store_));
  }
  void WaitForFonts() { WaitFor(fontsReady_); }
  // Threads for the glyphs' distance fields: the GPU's own threads are idle then.
  static unsigned BakeThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

 private:
  static void WaitFor(const bool& ready) {
    while (!ready) {
      engine::MainThread::Drain();
      if (!ready) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  bool storeReady_ = false, fontsReady_ = false;
  std::unique_ptr<engine::SettingsStore> store_;
};

// --screenshot: the frame is read back on the main thread and encoded and written on a
// thread of its own while the run ends (the renderer, the context and the window take
// about as long to go as the picture takes to encode). Finish waits for the file.
class PictureWriter {
 public:
  PictureWriter() = default;
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  ~PictureWriter() { Finish(); }

  void Start(std::string path, int width, int height, std::vector<uint8_t> rgba) {
    Finish();
    path_ = std::move(path);
    thread_ = std::thread([this, width, height, rgba = std::move(rgba)] {
      written_ = engine::render::WritePng(path_, width, height, rgba);
    });
  }
  // True unless a picture was started and could not be written.
  bool Finish() {
    if (thread_.joinable()) thread_.join();
    return written_;
  }
  const std::string& path() const { return path_; }

 private:
  std::thread thread_;
  std::string path_;
  bool written_ = true;
};

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Unattended runs (the autopilot, timing) confirm the mission briefing themselves, and
// consent when the consent form comes up (it holds the game still until answered).
void DismissBriefing(engine::Runtime& rt) {
  if (auto& ads = ads::sandbox::Sandbox::Get(); ads.consentFormShown()) ads.AnswerConsent(true);
  auto* popup = rt.FindByPath(scenes::level_paths::kMsgPopup);
  if (!popup || !popup->activeInTree()) return;
  if (auto* ok = rt.FindByPath(scenes::level_paths::kMsgOkButton))
    if (auto* b = ok->GetComponent<engine::ui::Button>()) b->Press();
}

// Hands the player to the autopilot once the mission scene has one.
void DriveWithBot(engine::Runtime& rt, bool enabled, const std::string& skillName) {
  if (!enabled) return;
  DismissBriefing(rt);
#ifdef TARVION_HAVE_BOT
  kit::Player* player = kit::Player::Main();
  if (!player || !player->input) return;
  if (std::dynamic_pointer_cast<kit::BotInput>(player->input->source)) return;
  kit::BotSkill skill = kit::BotSkill::Sharp;
  kit::ParseBotSkill(skillName, skill);
  player->input->source = std::make_shared<kit::BotInput>(kit::BotOptionsFor(skill));
#else
  (void)skillName;
#endif
}

// [SECTION] Frame timings

// The median and the 99th percentile of `v`, times `scale`.
nlohmann::ordered_json Figure(std::vector<double> v, double scale) {
  auto pct = [&](double q) {
    if (v.empty()) return 0.0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i] * scale;
  };
  std::sort(v.begin(), v.end());
  nlohmann::ordered_json f;
  f["median"] = pct(0.5);
  f["p99"] = pct(0.99);
  return f;
}

// --bench-frames: N frames offscreen after 120 unmeasured ones, each charged from before
// its updates to the end of its GPU work (a glFinish ends every frame).
class BenchFrames {
 public:
  BenchFrames(int frames, engine::render::Renderer& renderer) : wanted_(frames), renderer_(renderer) {
    cpu_.reserve(static_cast<size_t>(frames));
    process_.reserve(static_cast<size_t>(frames));
    wall_.reserve(static_cast<size_t>(frames));
    renderer_.EnableGpuTimer(true);
  }
  void BeforeFrame() {
    cpu0_ = ThreadCpuSeconds();
    proc0_ = ProcessCpuSeconds();
    wall0_ = engine::sdl::Now();
  }
  // True once enough frames are measured.
  bool AfterFrame(engine::Runtime& rt, const kit::Visuals& visuals) {
    double cpu1 = ThreadCpuSeconds(), proc1 = ProcessCpuSeconds(), wall1 = engine::sdl::Now();
    std::vector<double> gpu = renderer_.TakeGpuTimes();
    if (++seen_ <= kWarmup) return false;
    cpu_.push_back(cpu1 - cpu0_);
    process_.push_back(proc1 - proc0_);
    wall_.push_back(wall1 - wall0_);
    gpu_.insert(gpu_.end(), gpu.begin(), gpu.end());
    enemiesMax_ = std::max(enemiesMax_, visuals.enemiesDrawn());
    if (rt.GetActiveScene().name == scenes::kLevel) rssInLevel_ = std::max(rssInLevel_, ResidentKb());
    return static_cast<int>(cpu_.size()) >= wanted_;
  }
  void Print(const Options& opt) const {
    nlohmann::ordered_json out;
    out["frames"] = cpu_.size();
    out["width"] = opt.width;
    out["height"] = opt.height;
    out["enemies"] = enemiesMax_;
    // Per frame, from before the updates to the end of the GPU's drawing (glFinish):
    // the main thread's CPU, the whole process's CPU over all threads, and wall time.
    out["mainCpuMs"] = Figure(cpu_, 1000.0);
    out["processCpuMs"] = Figure(process_, 1000.0);
    out["wallMs"] = Figure(wall_, 1000.0);
    // Driver-measured GPU time of each frame's drawing; null without timer queries.
    out["gpuMs"] = gpu_.empty() ? nlohmann::ordered_json(nullptr) : Figure(gpu_, 1.0);
    out["drawCalls"] = renderer_.stats().drawCalls;
    out["triangles"] = renderer_.stats().triangles;
    out["vmRssKb"] = rssInLevel_ > 0 ? rssInLevel_ : ResidentKb();
    // Bytes handed out by malloc at the end (the game's and the GL driver's).
    out["mallocInUseKb"] = static_cast<long>(mallinfo2().uordblks / 1024);
    out["gl"] = renderer_.glVersion();
    std::cout << out.dump() << std::endl;
  }

 private:
  static constexpr int kWarmup = 120;
  int wanted_;
  engine::render::Renderer& renderer_;
  std::vector<double> cpu_, process_, wall_, gpu_;
  double cpu0_ = 0, proc0_ = 0, wall0_ = 0;
  int seen_ = 0;
  int enemiesMax_ = 0;
  long rssInLevel_ = -1;
};

// --report-frames: each presented frame of the level, measured from the start of one
// pass of the loop to the next, so the pacing between frames is charged to them.
class FrameReport {
 public:
  void PassStarts(const engine::Runtime& rt) {
    double c = ThreadCpuSeconds(), p = ProcessCpuSeconds(), w = engine::sdl::Now();
    if (rt.GetActiveScene().name == scenes::kLevel && ++levelFrames_ > kWarmup) {
      cpu_.push_back(c - cpu0_);
      process_.push_back(p - proc0_);
      wall_.push_back(w - wall0_);
    }
    cpu0_ = c;
    proc0_ = p;
    wall0_ = w;
  }
  void Print() const {
    double wall = 0;
    for (double w : wall_) wall += w;
    nlohmann::ordered_json out;
    out["framesReported"] = wall_.size();
    out["fps"] = wall > 0 ? static_cast<double>(wall_.size()) / wall : 0.0;
    out["paceFrameRate"] = engine::Application::paceFrameRate();
    out["mainCpuMs"] = Figure(cpu_, 1000.0);
    out["processCpuMs"] = Figure(process_, 1000.0);
    out["wallMs"] = Figure(wall_, 1000.0);
    out["vmRssKb"] = ResidentKb();
    std::cout << out.dump() << std::endl;
  }

 private:
  static constexpr int kWarmup = 90;  // the level's first frames build and compile what it draws
  std::vector<double> cpu_, process_, wall_;
  double cpu0_ = 0, proc0_ = 0, wall0_ = 0;
  int levelFrames_ = 0;
};

// [SECTION] The window, the drawing and the work between frames

// Opens the window for a run: a real one, or (screenshots, timing) one as small as SDL
// allows whose buffers are never drawn, every frame going into the renderer's own target.
std::unique_ptr<engine::sdl::Window> OpenWindow(const Options& opt, bool offscreenRun) {
  engine::sdl::WindowConfig wc;
  wc.width = opt.width;
  wc.height = opt.height;
  wc.fullscreen = opt.fullscreen && !opt.windowed && !offscreenRun;
  wc.vsync = !offscreenRun;
  wc.msaaSamples = offscreenRun ? 0 : 4;
  if (offscreenRun) {
    wc.width = 320;
    wc.height = 200;
    wc.depthBuffer = false;
  }
  std::string why;
  auto window = engine::sdl::Window::Open(wc, &why);
  if (!window) engine::LogError("tarvion: " + why);
  return window;
}

// GL's function table, the renderer and (once the workers have loaded the fonts) the
// 2D drawer. False, with a log line, when the context cannot draw the game.
bool StartDrawing(engine::render::Renderer& renderer, engine::render::UiDrawer& uiDrawer,
                  StartupPreparation& preparation, const engine::sdl::Window& window, const Options& opt,
                  bool offscreenRun) {
  std::string why;
  if (!engine::gl::Load(&engine::sdl::Window::GetProcAddress, &why)) {
    engine::LogError("tarvion: the OpenGL context lacks " + why);
    return false;
  }
  if (!renderer.Init(&why)) {
    engine::LogError("tarvion: " + why);
    return false;
  }
  // Screenshots and timing render into a framebuffer of their own, so the picture
  // does not depend on the window system's buffers.
  if (offscreenRun) renderer.UseOffscreenTarget(opt.width, opt.height);
  preparation.WaitForFonts();
  if (!uiDrawer.Init(&why)) {
    engine::LogError("tarvion: " + why);
    return false;
  }
  // Pictures drawn in code: the shop's weapon pictures when first shown; the
  // menus' backdrop once the first frame is on screen (BetweenFrames).
  kit::RegisterGeneratedPictures(renderer, uiDrawer.sprites(), false);
  // The driver prepares the 2D pass (compiles its shaders, takes the glyphs) while
  // this thread installs the store and builds the start-up scene.
  uiDrawer.PrepareDriver(offscreenRun ? opt.width : window.drawableWidth(),
                         offscreenRun ? opt.height : window.drawableHeight());
  return true;
}

// The work the desktop does between frames, on purpose: the start-up's deferred pieces
// and the menus' backdrop, which follows what is on screen. Returns the seconds it took,
// which the next frame's step counts in full.
class BetweenFrames {
 public:
  BetweenFrames(engine::render::Renderer& renderer, engine::render::UiDrawer& uiDrawer, const Options& opt,
                bool offscreenRun)
      : renderer_(renderer), uiDrawer_(uiDrawer), opt_(opt), offscreenRun_(offscreenRun) {}

  double Run(engine::Runtime& rt) {
    const double start = engine::sdl::Now();
    if (const std::string& scene = rt.GetActiveScene().name; scene != sceneTrimmed_) {
      // A new scene's first frame has built it and compiled what it draws.
      sceneTrimmed_ = scene;
      TrimHeap();
    }
    if (!firstFrameShown_) {
      // Once the first frame is on screen: the sound device (a sound played before
      // opens it itself) and the remaining glyphs, ahead of the scenes that need them.
      firstFrameShown_ = true;
      if (!offscreenRun_) {
        engine::Audio::Init(AudioForGame());
      }
      uiDrawer_.fonts().BakeAll(StartupPreparation::BakeThreads());
    }
    // The menus' backdrop is a full-screen picture no level shows: it is given back
    // while a level runs and drawn again before the next menu frame.
    bool inLevel = rt.GetActiveScene().name == scenes::kLevel;
    if (inLevel && uiDrawer_.sprites().Has(kit::kMenuBackdrop)) {
      uiDrawer_.sprites().Release(kit::kMenuBackdrop);
      TrimHeap();
    } else if (!inLevel && !backdropTried_ && MenuPreparationMayRun(rt)) {
      backdropTried_ = true;
      uiDrawer_.sprites().PrepareIcons();
      kit::MakeMenuBackdrop(renderer_, uiDrawer_.sprites());
      if (offscreenRun_)
        renderer_.UseOffscreenTarget(opt_.width, opt_.height);
      else
        renderer_.UseWindowTarget();
    }
    if (inLevel) backdropTried_ = false;
    return engine::sdl::Now() - start;
  }

 private:
  engine::render::Renderer& renderer_;
  engine::render::UiDrawer& uiDrawer_;
  const Options& opt_;
  bool offscreenRun_;
  bool firstFrameShown_ = false, backdropTried_ = false;
  std::string sceneTrimmed_;
};

// One frame's drawing: the arena and figures, their overlay, then the 2D. Into the
// window's buffers, or (window null) the renderer's own target. `waitForGpu`: timing runs
// charge each frame with its own drawing.
void Draw(engine::Runtime& rt, engine::render::Renderer& renderer, engine::render::UiDrawer& uiDrawer,
          kit::Visuals& visuals, const engine::sdl::Window* window, bool waitForGpu) {
  int w = window ? window->drawableWidth() : renderer.width();
  int h = window ? window->drawableHeight() : renderer.height();
  renderer.BeginFrame(w, h);
  visuals.DrawScene(rt);
  visuals.DrawOverlay(rt);
  uiDrawer.Draw(
      rt, engine::ui::Screen{static_cast<float>(renderer.width()), static_cast<float>(renderer.height())});
  renderer.EndFrame();
  if (waitForGpu) renderer.FinishFrame();
}

// The start-up scene, or (--level N) the mission scene at level N with the long-lived
// objects the start-up would have made.
void StartFirstScene(engine::Runtime& rt, const Options& opt) {
  if (opt.level > 0) {
    scenes::CreateLongLivedObjects();
    engine::Settings::SetInt("currentLevel", opt.level);
    rt.LoadScene(scenes::kLevel);
  } else {
    rt.LoadScene(scenes::kStartup);
  }
}

// The 3D view's size from the frame's time on the GPU (the driver's timer) or on the
// main thread, whichever is longer, or fixed by the graphics setting (read once a
// window of frames) or --render-scale.
void FollowFrameTime(engine::render::Renderer& renderer, engine::render::RenderScaleGovernor& governor,
                     const engine::FrameLoop& loop, int forced) {
  if (forced >= 0)
    governor.SetChoice(forced);
  else if (loop.frames() % engine::render::RenderScaleGovernor::kWindow == 1)
    governor.SetChoice(engine::Settings::GetInt(engine::render::kRenderScaleKey, 0));
  double busy = loop.lastRuntimeFrameSeconds();
  for (double ms : renderer.TakeGpuTimes()) busy = std::max(busy, ms / 1000.0);
  int fps = engine::Application::paceFrameRate();
  renderer.SetRenderScale(governor.Update(busy, fps > 0 ? 1.0 / fps : 0.0));
}

// --report-scenes: a line when each scene's first frame is on screen.
void ReportScene(const std::string& scene, const engine::FrameLoop& loop, double previousFrameSeconds) {
  nlohmann::ordered_json line;
  line["scene"] = scene;
  line["secondsSinceStart"] = SecondsSinceStart();
  line["frameMs"] = loop.lastRuntimeFrameSeconds() * 1000.0;
  line["previousFrameMs"] = previousFrameSeconds * 1000.0;
  std::cout << line.dump() << std::endl;
}

// [SECTION] The run

int Run(const Options& opt, PictureWriter& picture) {
  bool headlessShot = !opt.screenshot.empty() && !HasDisplay();
  if (headlessShot || (!HasDisplay() && opt.benchFrames > 0)) {
    // No display server: SDL's offscreen driver gives an EGL context on Mesa.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  bool offscreenRun = !opt.screenshot.empty() || opt.benchFrames > 0;
  // Deployment settings first: a bad file stops here with a message naming the key.
  engine::DeploymentConfig::Install(
      engine::DeploymentConfig::FromSources(opt.configPath, opt.configOverrides));
  input::Settings::mouseAsTouch = opt.mouseAsTouch;
  if (!opt.dataDir.empty()) engine::Application::SetDataDir(opt.dataDir);
  // Declared first so that it goes last: the renderer and the UI drawer give their
  // GL objects back while its context still exists.
  std::unique_ptr<engine::sdl::Window> window;
  engine::render::Renderer renderer;
  engine::render::UiDrawer uiDrawer(renderer);
  StartupPreparation preparation(uiDrawer.fonts(), engine::DefaultStorePath());
  if (opt.seedGiven) engine::Random::InitState(opt.seed);
  if (offscreenRun) engine::Application::SetLaunchUrls(false);

  // Also for a sound played before the device is opened after the first frame.
  engine::Audio::Configure(AudioForGame());
  window = OpenWindow(opt, offscreenRun);
  if (!window) return 3;
  // Sharing copies the message to the clipboard and says so in a toast.
  engine::sdl::InstallClipboard();
  share::Install(share::MakeClipboardSheet());
  if (!StartDrawing(renderer, uiDrawer, preparation, *window, opt, offscreenRun)) return 3;
  kit::Visuals visuals(renderer);
  visuals.hudVisible = [] {
    GameController* gc = GameController::Instance();
    kit::Player* p = kit::Player::Main();
    return gc && gc->HUD && gc->HUD->activeInTree() && p && p->alive();
  };

  preparation.InstallStore();
  engine::Application::SetHighFrameRate(engine::Settings::GetInt(engine::Application::kHighFrameRateKey, 0) ==
                                        1);
  engine::Runtime rt;
  scenes::RegisterAll(rt);
  input::InstallInputHook(rt);
  // The scene the last frame drew: a scene switch happens at the end of a frame, after
  // its drawing, so the new scene is first on screen in the frame after.
  std::string sceneDrawn;
  rt.onDraw = [&] {
    sceneDrawn = rt.GetActiveScene().name;
    Draw(rt, renderer, uiDrawer, visuals, offscreenRun ? nullptr : window.get(), opt.benchFrames > 0);
  };
  input::PostEvent(input::WindowResize{offscreenRun ? opt.width : window->drawableWidth(),
                                       offscreenRun ? opt.height : window->drawableHeight()});
  StartFirstScene(rt, opt);

  engine::sdl::WindowBackend backend(*window, !offscreenRun);
  engine::InstallBackendFeatures(backend.features());
  engine::FrameLoop loop(rt, backend);
  if (offscreenRun) loop.SetFixedStep(1.0 / 60.0);
  std::optional<BenchFrames> bench;
  if (opt.benchFrames > 0) bench.emplace(opt.benchFrames, renderer);
  FrameReport report;
  BetweenFrames between(renderer, uiDrawer, opt, offscreenRun);
  bool stop = false;
  int exitCode = 0;
  const double start = engine::sdl::Now();

  // An offscreen run keeps the size it was asked for, whatever the small window does.
  loop.deliverEvent = [&](const input::InputEvent& e) {
    if (!(offscreenRun && std::holds_alternative<input::WindowResize>(e))) input::PostEvent(e);
  };
  loop.beforeFrame = [&] {
    DriveWithBot(rt, opt.bot, opt.botSkill);
    if (bench) {
      DismissBriefing(rt);
      bench->BeforeFrame();
    }
  };
  loop.afterFrame = [&] {
    if (bench && bench->AfterFrame(rt, visuals)) stop = true;
    // A screenshot run's frames are fixed steps: the runtime's real time is the game's.
    if (!stop && !opt.screenshot.empty() && rt.realtime() + 1e-9 >= opt.after) {
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      if (renderer.ReadPixels(rgba, w, h)) {
        picture.Start(opt.screenshot, w, h, std::move(rgba));
      } else {
        engine::LogError("tarvion: could not write " + opt.screenshot);
        exitCode = 4;
      }
      stop = true;
    }
  };
  loop.pointerWanted = [] {
    return std::make_pair(input::Cursor::ShouldCapturePointer(), input::Cursor::ShouldShowPointer());
  };

  engine::render::RenderScaleGovernor renderScale;
  if (!offscreenRun) renderer.EnableGpuTimer(true);
  std::string sceneShown;
  double previousFrame = 0;
  std::optional<desktop::StateReport> stateReport;
  if (opt.reportState > 0 && !offscreenRun) stateReport.emplace(opt.reportState);
  while (!rt.quitRequested()) {
    if (opt.reportFrames) report.PassStarts(rt);
    double now = backend.Now();
    loop.Step();
    if (stop) break;
    if (!offscreenRun) FollowFrameTime(renderer, renderScale, loop, opt.renderScale);
    if (opt.reportScenes && sceneDrawn != sceneShown) {
      // The frame that first shows the scene, and the one before it, whose end
      // switched scenes.
      sceneShown = sceneDrawn;
      ReportScene(sceneDrawn, loop, previousFrame);
    }
    if (stateReport)
      stateReport->MaybePrint(rt, backend.Now(), window->pixelRatio(), window->pointerLocked(),
                              input::Cursor::ShouldShowPointer());
    previousFrame = loop.lastRuntimeFrameSeconds();
    if (opt.quitAfter > 0 && (offscreenRun ? rt.realtime() : now - start) >= opt.quitAfter) break;
    loop.AddPreparedSeconds(between.Run(rt));
    // Frame pacing: vsync does most of it; the target frame rate caps what is left (no
    // vsync, or a display faster than the target). A frame comes before its paced time
    // when a worker's result is waiting, when a kept wait falls due (the start-up's
    // steps) and right after a scene switch, so a new scene is on screen at once.
    if (!offscreenRun) PaceUntil(loop.NextFrameDue());
  }

  if (opt.reportFrames) report.Print();
  if (bench) bench->Print(opt);
  engine::ResetBackendFeatures();
  engine::Audio::Shutdown();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  FixMmapThreshold();
  OneMallocArena();
  CLI::App app{"tarvion: the Tarvion game in a window"};
  Options opt;
  app.add_option("--level", opt.level, "Start straight into the mission scene at this level (1 or more)")
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  app.add_option("--data-dir", opt.dataDir, "App-data folder (default: the game's)");
  auto* windowed = app.add_flag("--windowed", opt.windowed, "Play in a window (the default)");
  app.add_flag("--fullscreen", opt.fullscreen, "Play fullscreen (F11 or Alt+Enter toggles)")
      ->excludes(windowed);
  auto* bot = app.add_flag("--bot", opt.bot, "Let the autopilot play");
  app.add_option("--bot-skill", opt.botSkill, "How the autopilot plays: sharp (default), casual or touch")
      ->check(CLI::IsMember({"sharp", "casual", "touch"}))
      ->needs(bot);
  app.add_option("--quit-after", opt.quitAfter, "Quit after this many seconds")
      ->check(app_flags::Seconds(app_flags::kMaxSeconds, false));
  auto* shot = app.add_option("--screenshot", opt.screenshot, "Render, write this PNG file and quit");
  app.add_option("--after", opt.after, "Seconds of game time before the screenshot (default 3)")
      ->check(app_flags::Seconds(app_flags::kMaxSeconds, true))
      ->needs(shot);
  app.add_option("--bench-frames", opt.benchFrames, "Time this many frames offscreen and print JSON")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--width", opt.width, "Window width (default 1280)")->check(CLI::Range(320, 7680));
  app.add_option("--height", opt.height, "Window height (default 720)")->check(CLI::Range(200, 4320));
  app.add_option("--config", opt.configPath, "Deployment settings file (default config/deployment.json)");
  app.add_option("--set", opt.configOverrides, "Override one deployment setting: key.path=value")->take_all();
  app.add_flag("--mouse-as-touch", opt.mouseAsTouch, "Let the mouse play the on-screen touch controls");
  app.add_option("--render-scale", opt.renderScale,
                 "The 3D view's size in percent of the window's (50 to 100; 0: from the frame time; "
                 "default: the graphics setting)")
      ->check(CLI::Range(0, 100));
  app.add_flag("--report-frames", opt.reportFrames,
               "At exit, print a JSON line timing the level's frames as presented (pacing included)");
  app.add_flag("--report-scenes", opt.reportScenes,
               "Print a JSON line when each scene's first frame is on screen (seconds since process start)");
  app.add_option("--report-state", opt.reportState,
                 "Print a JSON line of the game's state (scene, clock, covers, pointer, player, panels, "
                 "buttons) every this many seconds")
      ->check(app_flags::Seconds(app_flags::kMaxSeconds, false));
  app.add_option("--seed", opt.seed, "Random seed, 0 to 2^64-1")
      ->check(app_flags::Seed())
      ->each([&](const std::string&) { opt.seedGiven = true; });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
#ifndef TARVION_HAVE_BOT
  if (opt.bot) {
    engine::LogError("tarvion: this build has no autopilot");
    return 2;
  }
#endif
  PictureWriter picture;
  int code = 0;
  try {
    code = Run(opt, picture);
  } catch (const std::exception& e) {
    engine::LogError(std::string("tarvion: ") + e.what());
    code = 2;
  }
  if (!picture.Finish()) {
    engine::LogError("tarvion: could not write " + picture.path());
    if (code == 0) code = 4;
  }
  return code;
}
