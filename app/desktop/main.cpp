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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/number_flags.h"
#include "game/game_controller.h"
#include "platform/engine/app.h"
#include "platform/engine/assets.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/backend/sdl/sdl_clipboard.h"
#include "platform/engine/backend/sdl/sdl_window.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/render/font.h"
#include "platform/engine/render/gl.h"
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
  bool reportFrames = false;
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

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Unattended runs (the autopilot, timing) confirm the mission briefing themselves.
void DismissBriefing(engine::Runtime& rt) {
  auto* popup = rt.FindByPath(scenes::level_paths::kMsgPopup);
  if (!popup || !popup->activeInTree()) return;
  if (auto* ok = rt.FindByPath(scenes::level_paths::kMsgOkButton))
    if (auto* b = ok->GetComponent<engine::ui::Button>()) b->Press();
}

// Hands the player to the autopilot once the mission scene has one.
void DriveWithBot(engine::Runtime& rt, bool enabled) {
  if (!enabled) return;
  DismissBriefing(rt);
#ifdef TARVION_HAVE_BOT
  kit::Player* player = kit::Player::Main();
  if (!player || !player->input) return;
  if (std::dynamic_pointer_cast<kit::BotInput>(player->input->source)) return;
  player->input->source = std::make_shared<kit::BotInput>();
#endif
}

int Run(const Options& opt) {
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

  engine::sdl::WindowConfig wc;
  wc.width = opt.width;
  wc.height = opt.height;
  wc.fullscreen = opt.fullscreen && !opt.windowed && !offscreenRun;
  wc.vsync = !offscreenRun;
  wc.msaaSamples = offscreenRun ? 0 : 4;
  if (offscreenRun) {
    // Every frame goes into the renderer's own target: the window's buffers are
    // never drawn, so they are as small as SDL allows and have no depth.
    wc.width = 320;
    wc.height = 200;
    wc.depthBuffer = false;
  }
  std::string why;
  window = engine::sdl::Window::Open(wc, &why);
  if (!window) {
    engine::LogError("tarvion: " + why);
    return 3;
  }
  // Sharing copies the message to the clipboard and says so in a toast.
  engine::sdl::InstallClipboard();
  share::Install(share::MakeClipboardSheet());
  if (!engine::gl::Load(&engine::sdl::Window::GetProcAddress, &why)) {
    engine::LogError("tarvion: the OpenGL context lacks " + why);
    return 3;
  }
  if (!renderer.Init(&why)) {
    engine::LogError("tarvion: " + why);
    return 3;
  }
  // Screenshots and timing render into a framebuffer of their own, so the picture
  // does not depend on the window system's buffers.
  if (offscreenRun) renderer.UseOffscreenTarget(opt.width, opt.height);
  preparation.WaitForFonts();
  if (!uiDrawer.Init(&why)) {
    engine::LogError("tarvion: " + why);
    return 3;
  }
  // Pictures drawn in code: the shop's weapon pictures when first shown; the
  // menus' backdrop once the first frame is on screen (below).
  kit::RegisterGeneratedPictures(renderer, uiDrawer.sprites(), false);
  bool firstFrameShown = false, backdropTried = false;
  std::string sceneShown, sceneTrimmed;
  double previousFrameWall = 0;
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
    int w = renderer.width(), h = renderer.height();
    if (!offscreenRun) {
      w = window->drawableWidth();
      h = window->drawableHeight();
    }
    renderer.BeginFrame(w, h);
    visuals.DrawScene(rt);
    visuals.DrawOverlay(rt);
    uiDrawer.Draw(
        rt, engine::ui::Screen{static_cast<float>(renderer.width()), static_cast<float>(renderer.height())});
    renderer.EndFrame();
    // Timing runs wait for the GPU, so each frame is charged with its own drawing.
    if (opt.benchFrames > 0) renderer.FinishFrame();
  };
  input::PostEvent(input::WindowResize{offscreenRun ? opt.width : window->drawableWidth(),
                                       offscreenRun ? opt.height : window->drawableHeight()});

  if (opt.level > 0) {
    scenes::CreateLongLivedObjects();
    engine::Settings::SetInt("currentLevel", opt.level);
    rt.LoadScene(scenes::kLevel);
  } else {
    rt.LoadScene(scenes::kStartup);
  }

  std::vector<input::InputEvent> events;
  const double fixedStep = 1.0 / 60.0;
  double simTime = 0;
  double last = engine::sdl::Now();
  double start = last;
  double nextFrame = last;
  bool onSchedule = true;  // the last frame came at (or after) its paced time
  // Past the moment a kept wait falls due, so the frame then sees it due.
  constexpr double kKeptSlack = 0.0002;
  double preparedSeconds = 0;
  std::vector<double> frameCpu, frameProcessCpu, frameWall, frameGpu;
  int enemiesMax = 0;
  if (opt.benchFrames > 0) {
    frameCpu.reserve(static_cast<size_t>(opt.benchFrames));
    frameProcessCpu.reserve(static_cast<size_t>(opt.benchFrames));
    frameWall.reserve(static_cast<size_t>(opt.benchFrames));
    renderer.EnableGpuTimer(true);
  }
  const int benchWarmup = 120;
  int frameIndex = 0;
  int exitCode = 0;
  long rssInLevel = -1;

  // --report-frames: each presented frame of the level, measured from the start of one
  // pass of the loop to the next, so the pacing between frames is charged to them.
  std::vector<double> loopCpu, loopProcessCpu, loopWall;
  double loopCpu0 = 0, loopProc0 = 0, loopWall0 = 0;
  int levelFrames = 0;
  constexpr int kReportWarmup = 90;  // the level's first frames build and compile what it draws

  while (!rt.quitRequested()) {
    if (opt.reportFrames) {
      double c = ThreadCpuSeconds(), p = ProcessCpuSeconds(), w = engine::sdl::Now();
      if (rt.GetActiveScene().name == scenes::kLevel && ++levelFrames > kReportWarmup) {
        loopCpu.push_back(c - loopCpu0);
        loopProcessCpu.push_back(p - loopProc0);
        loopWall.push_back(w - loopWall0);
      }
      loopCpu0 = c;
      loopProc0 = p;
      loopWall0 = w;
    }
    events.clear();
    window->PollEvents(events);
    for (const auto& e : events) {
      if (offscreenRun && std::holds_alternative<input::WindowResize>(e)) continue;
      input::PostEvent(e);
    }
    double now = engine::sdl::Now();
    double dt = offscreenRun ? fixedStep : engine::Application::FrameStep(now - last, preparedSeconds);
    preparedSeconds = 0;
    last = now;
    DriveWithBot(rt, opt.bot);
    if (opt.benchFrames > 0) DismissBriefing(rt);

    double cpu0 = ThreadCpuSeconds(), proc0 = ProcessCpuSeconds(), wall0 = engine::sdl::Now();
    rt.Frame(dt);
    double cpu1 = ThreadCpuSeconds(), proc1 = ProcessCpuSeconds(), wall1 = engine::sdl::Now();
    simTime += dt;
    ++frameIndex;
    std::vector<double> gpu = renderer.TakeGpuTimes();
    if (opt.benchFrames > 0 && frameIndex > benchWarmup) {
      frameCpu.push_back(cpu1 - cpu0);
      frameProcessCpu.push_back(proc1 - proc0);
      frameWall.push_back(wall1 - wall0);
      frameGpu.insert(frameGpu.end(), gpu.begin(), gpu.end());
      enemiesMax = std::max(enemiesMax, visuals.enemiesDrawn());
      if (rt.GetActiveScene().name == scenes::kLevel) rssInLevel = std::max(rssInLevel, ResidentKb());
      if (static_cast<int>(frameCpu.size()) >= opt.benchFrames) break;
    }

    if (!opt.screenshot.empty() && simTime + 1e-9 >= opt.after) {
      if (!renderer.SavePng(opt.screenshot)) {
        engine::LogError("tarvion: could not write " + opt.screenshot);
        exitCode = 4;
      }
      break;
    }
    window->SetPointerLock(input::Cursor::ShouldCapturePointer());
    window->SetCursorVisible(input::Cursor::ShouldShowPointer());
    if (!offscreenRun) window->SwapBuffers();
    if (opt.reportScenes && sceneDrawn != sceneShown) {
      // The frame that first shows the scene, and the one before it, whose end
      // switched scenes.
      sceneShown = sceneDrawn;
      nlohmann::ordered_json line;
      line["scene"] = sceneDrawn;
      line["secondsSinceStart"] = SecondsSinceStart();
      line["frameMs"] = (wall1 - wall0) * 1000.0;
      line["previousFrameMs"] = previousFrameWall * 1000.0;
      std::cout << line.dump() << std::endl;
    }
    previousFrameWall = wall1 - wall0;
    if (const std::string& scene = rt.GetActiveScene().name; scene != sceneTrimmed) {
      // A new scene's first frame has built it and compiled what it draws.
      sceneTrimmed = scene;
      TrimHeap();
    }
    if (opt.quitAfter > 0 && (offscreenRun ? simTime : now - start) >= opt.quitAfter) break;
    const double prepStart = engine::sdl::Now();
    if (!firstFrameShown) {
      // Once the first frame is on screen: the sound device (a sound played before
      // opens it itself) and the remaining glyphs, ahead of the scenes that need them.
      firstFrameShown = true;
      if (!offscreenRun) engine::Audio::Init();
      uiDrawer.fonts().BakeAll(StartupPreparation::BakeThreads());
    }
    // The menus' backdrop is a full-screen picture no level shows: it is given back
    // while a level runs and drawn again before the next menu frame.
    bool inLevel = rt.GetActiveScene().name == scenes::kLevel;
    if (inLevel && uiDrawer.sprites().Has(kit::kMenuBackdrop)) {
      uiDrawer.sprites().Release(kit::kMenuBackdrop);
      TrimHeap();
    } else if (!inLevel && !backdropTried && MenuPreparationMayRun(rt)) {
      backdropTried = true;
      uiDrawer.sprites().PrepareIcons();
      kit::MakeMenuBackdrop(renderer, uiDrawer.sprites());
      if (offscreenRun)
        renderer.UseOffscreenTarget(opt.width, opt.height);
      else
        renderer.UseWindowTarget();
    }
    if (inLevel) backdropTried = false;
    preparedSeconds = engine::sdl::Now() - prepStart;
    // Frame pacing: vsync does most of it; the target frame rate caps what is left
    // (no vsync, or a display faster than the target). A frame comes before its paced
    // time when a worker's result is waiting, when a kept wait falls due (the start-up's
    // steps) and right after a scene switch, so a new scene is on screen at once.
    int fps = engine::Application::paceFrameRate();
    if (!offscreenRun && fps > 0) {
      if (onSchedule) nextFrame = std::max(nextFrame + 1.0 / fps, engine::sdl::Now() - 0.25);
      double wake = nextFrame;
      if (double kept = rt.nextKeptRealtime(); kept < std::numeric_limits<double>::infinity())
        wake = std::min(wake, now + (kept - rt.realtime()) + kKeptSlack);
      if (rt.GetActiveScene().name != sceneDrawn) wake = engine::sdl::Now();
      PaceUntil(wake);
      onSchedule = engine::sdl::Now() >= nextFrame;
    }
  }

  auto pct = [](std::vector<double> v, double q, double scale) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i] * scale;
  };
  auto figure = [&](const std::vector<double>& v, double scale) {
    nlohmann::ordered_json f;
    f["median"] = pct(v, 0.5, scale);
    f["p99"] = pct(v, 0.99, scale);
    return f;
  };
  if (opt.reportFrames) {
    double wall = 0;
    for (double w : loopWall) wall += w;
    nlohmann::ordered_json out;
    out["framesReported"] = loopWall.size();
    out["fps"] = wall > 0 ? static_cast<double>(loopWall.size()) / wall : 0.0;
    out["paceFrameRate"] = engine::Application::paceFrameRate();
    out["mainCpuMs"] = figure(loopCpu, 1000.0);
    out["processCpuMs"] = figure(loopProcessCpu, 1000.0);
    out["wallMs"] = figure(loopWall, 1000.0);
    out["vmRssKb"] = ResidentKb();
    std::cout << out.dump() << std::endl;
  }
  if (opt.benchFrames > 0) {
    nlohmann::ordered_json out;
    out["frames"] = frameCpu.size();
    out["width"] = opt.width;
    out["height"] = opt.height;
    out["enemies"] = enemiesMax;
    // Per frame, from before the updates to the end of the GPU's drawing (glFinish):
    // the main thread's CPU, the whole process's CPU over all threads, and wall time.
    out["mainCpuMs"] = figure(frameCpu, 1000.0);
    out["processCpuMs"] = figure(frameProcessCpu, 1000.0);
    out["wallMs"] = figure(frameWall, 1000.0);
    // Driver-measured GPU time of each frame's drawing; null without timer queries.
    out["gpuMs"] = frameGpu.empty() ? nlohmann::ordered_json(nullptr) : figure(frameGpu, 1.0);
    out["drawCalls"] = renderer.stats().drawCalls;
    out["triangles"] = renderer.stats().triangles;
    out["vmRssKb"] = rssInLevel > 0 ? rssInLevel : ResidentKb();
    // Bytes handed out by malloc at the end (the game's and the GL driver's).
    out["mallocInUseKb"] = static_cast<long>(mallinfo2().uordblks / 1024);
    out["gl"] = renderer.glVersion();
    std::cout << out.dump() << std::endl;
  }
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
  app.add_flag("--bot", opt.bot, "Let the autopilot play");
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
  app.add_flag("--report-frames", opt.reportFrames,
               "At exit, print a JSON line timing the level's frames as presented (pacing included)");
  app.add_flag("--report-scenes", opt.reportScenes,
               "Print a JSON line when each scene's first frame is on screen (seconds since process start)");
  app.add_option("--seed", opt.seed, "Random seed")->each([&](const std::string&) { opt.seedGiven = true; });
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
  try {
    return Run(opt);
  } catch (const std::exception& e) {
    engine::LogError(std::string("tarvion: ") + e.what());
    return 2;
  }
}
