// Main-thread costs of the ad manager.
//
//   BM_PacingDecision/store:0|1   one CanShowAdsNow: the remote gap, the stored stamp read and
//                                 parsed, the wall clock; store 0 = in memory, 1 = the SQLite
//                                 settings file. The log is off, as the start-up scene leaves it.
//   BM_CallbackHandOver           one network callback handed to the main thread: a worker posts
//                                 it (untimed), the main thread's drain runs it (timed): the
//                                 weak handle to the manager, then its handler. Time is per batch
//                                 of 256; the counter "handover" is the time of one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "ads/monetization_manager.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/store/default_store.h"
#include "platform/engine/timestamp.h"
#include "platform/engine/wall_clock.h"
#include "platform/remote/remote_config.h"

namespace {

namespace fs = std::filesystem;

struct World {
  fs::path dir = fs::temp_directory_path() / ("tarvion-ads-bench-" + std::to_string(::getpid()));
  std::unique_ptr<engine::Runtime> rt;
  MonetizationManager* m = nullptr;
  explicit World(bool sqlite) {
    fs::create_directories(dir);
    engine::Application::SetDataDir(dir.string());
    if (sqlite)
      engine::OpenDefaultStore();
    else
      engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Log::SetEnabled(false);
    remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync({{"maxCountToShowAdmob", 45}});
    rt = std::make_unique<engine::Runtime>();
    m = &engine::CreateObject("MonetizationManager").AddComponent<MonetizationManager>();
    rt->Frame(1.0 / 60);
  }
  ~World() {
    rt.reset();
    engine::Workers::WaitIdle();
    engine::MainThread::Drain();
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Log::SetEnabled(true);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_PacingDecision(benchmark::State& state) {
  World w(state.range(0) != 0);
  // A stamp 10 s old: the decision parses it, logs nothing and refuses.
  engine::Settings::SetString("LastAdViewedTime",
                              engine::FormatTimestamp(engine::SecondsToCivil(
                                  static_cast<int64_t>(engine::WallClock::LocalSeconds()) - 10)));
  for (auto _ : state) benchmark::DoNotOptimize(w.m->CanShowAdsNow());
}
BENCHMARK(BM_PacingDecision)->ArgName("store")->Arg(0)->Arg(1);

void BM_CallbackHandOver(benchmark::State& state) {
  World w(false);
  constexpr int kBatch = 256;
  auto self = std::make_shared<MonetizationManager*>(w.m);
  std::weak_ptr<MonetizationManager*> weak = self;
  for (auto _ : state) {
    // As a network thread raises its callbacks: posted off the main thread.
    engine::Workers::Run([weak] {
      for (int i = 0; i < kBatch; ++i)
        engine::MainThread::Post([weak, placement = std::string("Android_Interstitial")] {
          if (auto p = weak.lock()) (*p)->OnUnityAdsShowClick(placement);
        });
    });
    engine::Workers::WaitIdle();
    auto t0 = std::chrono::steady_clock::now();
    engine::MainThread::Drain();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  // Time per iteration is one batch; "handover" is the main-thread time of one callback.
  state.counters["handover"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallbackHandOver)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
