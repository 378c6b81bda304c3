// From launch to the main menu, and from the start button to a playable level.
//
//   BM_LaunchToMenu/paced:0|1       start-up scene -> interactive main menu (its first
//                                   frame has run), offline: the fetch fails at once.
//                                   Counter sim_s: simulated seconds (the fixed waits of
//                                   the start-up sequence); the wall time above them is
//                                   the overhead.
//   BM_StartButtonToLevel/paced:0|1 "START" pressed -> the mission scene's first frame
//                                   with its loading cover gone.
// Unpaced runs advance 1/60 s frames as fast as the CPU allows (the waits cost no wall
// time); paced runs sleep to real time, as a player sees it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "scenes/bootstrap.h"
#include "scenes/scenes.h"
#include "scenes/script_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_LaunchToMenu(benchmark::State& state) {
  engine::Log::SetStderr(false);
  scenes::ScriptOptions o;
  o.paced = state.range(0) != 0;
  o.fileName = "bench";
  double sim = 0;
  for (auto _ : state) {
    std::ostringstream out, err;
    auto r = scenes::RunScript("wait-scene mainMenuScene 10\n", o, out, err);
    if (r.exitCode != 0) state.SkipWithError(err.str().c_str());
    sim = r.simSeconds;
  }
  state.counters["sim_s"] = sim;
}
BENCHMARK(BM_LaunchToMenu)->ArgName("paced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartButtonToLevel(benchmark::State& state) {
  engine::Log::SetStderr(false);
  bool paced = state.range(0) != 0;
  const double step = 1.0 / 60.0;
  double framesToLevel = 0;
  for (auto _ : state) {
    state.PauseTiming();
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Settings::SetInt("shownMsg2", 1);  // no briefing: the level is playable at once
    remote::Analytics::UseMemory();
    auto rt = std::make_unique<engine::Runtime>();
    scenes::RegisterAll(*rt);
    scenes::CreateLongLivedObjects();
    rt->LoadScene(scenes::kMainMenu);
    rt->Frame(step);
    rt->FindByPath("MenuCanvas/PlayButton")->GetComponent<engine::ui::Button>()->Press();
    rt->FindByPath("LevelCanvas/Levels/Level01")->GetComponent<engine::ui::Button>()->Press();
    auto* start = rt->FindByPath("LevelCanvas/StartButton")->GetComponent<engine::ui::Button>();
    state.ResumeTiming();

    auto t0 = Clock::now();
    start->Press();
    int frames = 0;
    double simulated = 0;
    for (;;) {
      rt->Frame(step);
      ++frames;
      simulated += step;
      if (paced) std::this_thread::sleep_until(t0 + std::chrono::duration<double>(simulated));
      if (rt->GetActiveScene().name != scenes::kLevel) continue;
      engine::Object* cover = rt->FindByPath("Loading");
      if (cover && !cover->activeInTree()) break;
      if (frames > 600) {
        state.SkipWithError("the level never became playable");
        break;
      }
    }
    framesToLevel = frames;

    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  state.counters["frames"] = framesToLevel;
}
BENCHMARK(BM_StartButtonToLevel)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
