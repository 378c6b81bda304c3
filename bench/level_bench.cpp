// The mission scene under load: level 12 (10 enemies), every enemy hunting, the
// kit's bot playing. Enemies and player are made unkillable so all ten keep hunting
// for the whole measurement.
//
//   BM_LevelFrame        CPU time of one 1/60 s frame; counters median_us and p99_us
//   BM_LevelSimulation   simulated seconds per wall second (counter sim_per_wall), 30 s runs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/kit/kit.h"
#include "platform/remote/analytics.h"
#include "scenes/bootstrap.h"
#include "scenes/level_run.h"
#include "scenes/scenes.h"

namespace {

constexpr int32_t kLevel = 12;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Fight {
  std::unique_ptr<engine::Runtime> rt;
  std::unique_ptr<scenes::LevelRun> run;

  Fight() {
    engine::Log::SetStderr(false);
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Settings::SetInt("shownMsg2", 1);
    remote::Analytics::UseMemory();
    engine::Random::InitState(3);
    rt = std::make_unique<engine::Runtime>();
    scenes::RegisterAll(*rt);
    scenes::CreateLongLivedObjects();
    run = std::make_unique<scenes::LevelRun>(*rt, scenes::PlayMode::Bot);
    run->Start(kLevel);
    run->Frame();  // the batch is spawned
    for (auto* ai : kit::EnemyAI::All()) {
      ai->huntPlayer = true;
      ai->CharacterDamageComponent->hitPoints = 1e9f;
    }
  }
  void Frame() {
    if (auto* p = kit::Player::Main()) p->HitPoints = p->maximumHitPoints;
    run->Frame();
  }
};

void BM_LevelFrame(benchmark::State& state) {
  Fight fight;
  for (int i = 0; i < 120; ++i) fight.Frame();  // past the start-up
  std::vector<double> samples;
  for (auto _ : state) {
    double t0 = ThreadCpuSeconds();
    fight.Frame();
    samples.push_back(ThreadCpuSeconds() - t0);
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1e6;
    state.counters["enemies"] = static_cast<double>(kit::EnemyAI::All().size());
  }
}
BENCHMARK(BM_LevelFrame)->Iterations(3600)->Unit(benchmark::kMicrosecond);

void BM_LevelSimulation(benchmark::State& state) {
  double simulated = 0, wall = 0;
  for (auto _ : state) {
    Fight fight;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 30 * 60; ++i) fight.Frame();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    simulated += 30.0;
  }
  state.counters["sim_per_wall"] = simulated / wall;
}
BENCHMARK(BM_LevelSimulation)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
