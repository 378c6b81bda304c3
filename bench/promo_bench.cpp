// From a menu start to the promoted game's picture on screen, served by a local HTTP
// server on 127.0.0.1: the document, the picture (a 512 x 256 PNG, or a 2048 x 1024 one),
// its decode, the PNG re-encode and atomic write of the cache, and the popup loading it.
//
//   BM_MenuStartToPromoShown/side:512|2048   wall time from the menu scene's load to the
//                                            first frame in which CrossPromo/Popup is active
//                                            and shows the cached picture. Counter frames:
//                                            1/60 s frames run meanwhile (as fast as the CPU
//                                            allows, so the figure is the work, not frame pacing);
//                                            longest_frame_ms: the longest single frame meanwhile
//                                            (the hitch a player would see).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/image.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "scenes/bootstrap.h"
#include "scenes/scenes.h"
#include "services/app_store_config.h"
#include "services/save_load_values.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Picture(int w, int h) {
  engine::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  return engine::EncodePng(p);
}

void BM_MenuStartToPromoShown(benchmark::State& state) {
  engine::Log::SetStderr(false);
  const int side = static_cast<int>(state.range(0));
  const std::string png = Picture(side, side / 2);
  httplib::Server server;
  int port = server.bind_to_any_port("127.0.0.1");
  server.Get("/doc", [port](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        R"({"Name":"Neon","ImageURL":"http://127.0.0.1:)" + std::to_string(port) + R"(/promo.png"})",
        "application/json");
  });
  server.Get("/promo.png",
             [&png](const httplib::Request&, httplib::Response& r) { r.set_content(png, "image/png"); });
  std::thread listener([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::string dir =
      std::filesystem::temp_directory_path() / ("tarvion-promo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  engine::Application::SetDataDir(dir);
  engine::Application::SetLaunchUrls(false);
  remote::Analytics::UseMemory();
  int64_t frames = 0;
  double longestFrame = 0;  // the worst hitch the player would see, over all iterations
  for (auto _ : state) {
    state.PauseTiming();
    SaveLoadValues::EraseData();
    engine::SetCurrentStore(engine::MakeMemoryStore());
    remote::RemoteConfig::ResetDefaultInstance();
    remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync(
        {{"mustPromoteNewGame", true},
         {"jsonCrossURL", "http://127.0.0.1:" + std::to_string(port) + "/doc"},
         {"newGameToBePromotedLink", "https://store.test/neon"},
         {"newGamePromotedName", "NEON"}});
    auto rt = std::make_unique<engine::Runtime>();
    scenes::RegisterAll(*rt);
    state.ResumeTiming();

    auto start = Clock::now();
    scenes::CreateLongLivedObjects();
    rt->LoadScene(scenes::kMainMenu);
    bool shown = false;
    while (!shown && Clock::now() - start < std::chrono::seconds(10)) {
      auto frameStart = Clock::now();
      rt->Frame(1.0 / 60);
      longestFrame = std::max(longestFrame,
                              std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
      ++frames;
      auto* popup = rt->FindByPath("CrossPromo/Popup");
      auto* image = rt->FindByPath("CrossPromo/Popup/Image");
      shown = popup && popup->activeInTree() && image &&
              image->GetComponent<engine::ui::Image>()->sprite == SaveLoadValues::kFileName;
    }
    if (!shown) state.SkipWithError("the promo picture was not shown within 10 s");

    state.PauseTiming();
    engine::Workers::WaitIdle();
    rt.reset();
    engine::MainThread::Reset();
    state.ResumeTiming();
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["longest_frame_ms"] = longestFrame;
  state.counters["png_bytes"] = static_cast<double>(png.size());
  server.stop();
  listener.join();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  engine::Application::SetDataDir("");
}
BENCHMARK(BM_MenuStartToPromoShown)
    ->ArgName("side")
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
