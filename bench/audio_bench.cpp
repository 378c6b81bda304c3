// Audio cost of a fire fight: 10 enemies shooting bursts around the listener (3D), the
// player firing an automatic (2D) and the impacts, on the OpenAL null device
// (ALSOFT_DRIVERS=null, which mixes on its own thread in real time like a sound card).
//
//   BM_AudioFrame_TenEnemiesFiring   main-thread time of one frame's audio calls
//   BM_MixerThread_TenEnemiesFiring  the mixer thread's CPU time per 60 Hz frame, measured
//                                    over paced seconds of play (process CPU - main thread)
//   BM_Generate*                     start-up cost of making the sounds
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "game/game_sounds.h"
#include "game/level_audio.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"

namespace {

// Stand-in for ten kit enemies: each fires bursts of 3 shots 0.35 s apart, then pauses
// 1.4 s; every other shot misses and cracks into the arena. The player holds the trigger
// of an automatic rifle (0.11 s) with impacts.
class FireFight : public engine::Component {
 public:
  LevelAudio* audio = nullptr;
  double next[10] = {};
  int burst[10] = {};
  double nextPlayer = 0;
  int shots = 0;
  void Update() override {
    double now = engine::Runtime::Current().time();
    for (int i = 0; i < 10; ++i) {
      if (now < next[i]) continue;
      float a = 0.628f * static_cast<float>(i);
      engine::Vec3 at(12.0f * std::cos(a), 1.5f, 12.0f * std::sin(a));
      audio->PlayEnemyShot(at, i % 3 == 0);
      if (++shots % 2) audio->PlayImpact(engine::Vec3(0.5f, 1.0f, -0.5f), false);
      if (++burst[i] == 3) {
        burst[i] = 0;
        next[i] = now + 1.4 + 0.05 * i;
      } else {
        next[i] = now + 0.35;
      }
    }
    if (now >= nextPlayer) {
      audio->PlayPlayerShot(WeaponSound::Rifle);
      audio->PlayImpact(engine::Vec3(0, 1, -20), true);
      nextPlayer = now + 0.11;
    }
  }
};

struct Scene {
  engine::Runtime rt;
  LevelAudio* audio;
  Scene() {
    setenv("ALSOFT_DRIVERS", "null", 0);
    engine::Audio::Init();
    auto& cam = rt.CreateObject("Camera");
    cam.AddComponent<engine::AudioListener>();
    audio = &rt.CreateObject("LevelAudio").AddComponent<LevelAudio>();
    rt.CreateObject("FireFight").AddComponent<FireFight>().audio = audio;
    GameSounds::Prepare();
    rt.Frame(1.0 / 60);
  }
};

double Cpu(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_AudioFrame_TenEnemiesFiring(benchmark::State& state) {
  Scene s;
  for (auto _ : state) s.rt.Frame(1.0 / 60);
  state.counters["voices"] = engine::Audio::activeOneShots();
}
BENCHMARK(BM_AudioFrame_TenEnemiesFiring)->Unit(benchmark::kMicrosecond);

void BM_MixerThread_TenEnemiesFiring(benchmark::State& state) {
  Scene s;
  double mixerPerFrame = 0;
  for (auto _ : state) {
    double p0 = Cpu(CLOCK_PROCESS_CPUTIME_ID), t0 = Cpu(CLOCK_THREAD_CPUTIME_ID);
    uint64_t frames = engine::headless::Advance(s.rt, 2.0, {1.0 / 60, true});
    double p1 = Cpu(CLOCK_PROCESS_CPUTIME_ID), t1 = Cpu(CLOCK_THREAD_CPUTIME_ID);
    mixerPerFrame = ((p1 - p0) - (t1 - t0)) / static_cast<double>(frames);
    state.SetIterationTime(mixerPerFrame);
  }
  state.counters["mixer_us_per_frame"] = mixerPerFrame * 1e6;
  state.counters["voices"] = engine::Audio::activeOneShots();
}
BENCHMARK(BM_MixerThread_TenEnemiesFiring)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

void BM_GenerateMenuMusic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GameSounds::GenerateMenuMusic());
}
BENCHMARK(BM_GenerateMenuMusic)->Unit(benchmark::kMillisecond);

void BM_GenerateAllEffects(benchmark::State& state) {
  int n = 0;
  const char* const* names = GameSounds::EffectNames(n);
  for (auto _ : state)
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(GameSounds::GenerateEffect(names[i]));
}
BENCHMARK(BM_GenerateAllEffects)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
