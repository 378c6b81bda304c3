// The shooter kit headless: how fast a fight simulates, and how the autopilot fares.
//
//   BM_KitSkirmish10Hunters   the bot against 10 hunting enemies on the level's map at
//                             1/60 s steps, until every enemy is down (the player cannot
//                             die here, so the whole fight is timed). Counters: simulated
//                             seconds per wall second (frame timing included), thread CPU
//                             time per frame (median, p99).
//   BM_KitBotLevel/<n>        the bot with the stock rifle against level n's enemy batch
//                             (count, hunters and zones as the spawner makes them), over
//                             several seeds: wins, time to win, hit points left.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/level_rules.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/kit/arena.h"
#include "platform/kit/bot.h"
#include "platform/kit/kit.h"
#include "platform/kit/nav.h"

namespace {

using kit::Vec3;

// The level's batch: start marker, enemy total, hunter count and zone per enemy,
// from the game's own level rules (the hunter factor at the middle of its band).
struct Batch {
  int marker, total, hunters;
  std::vector<int> zones;
};

Batch LevelBatch(int level) {
  Batch b{};
  b.marker = level_rules::MarkerIndex(level);
  b.total = level_rules::EnemyTotal(level).total;
  level_rules::Band band = level_rules::HunterBand(level);
  b.hunters = level_rules::HunterQuota(level, b.total, 0.5f * (band.from + band.to));
  for (int a = 0; a < b.total; ++a) b.zones.push_back(level_rules::ZoneIndex(b.marker, b.total, a, level));
  return b;
}

struct Result {
  int killed = 0, total = 0;
  float hitPoints = 0;
  double simSeconds = 0, wallSeconds = 0;
  std::vector<double> frameMicros;
};

// CPU time of this thread (the game is single-threaded), microseconds.
double ThreadCpuMicros() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

Result Play(const Batch& batch, uint64_t seed, bool allHunt, bool godMode, double maxSeconds,
            bool timeFrames) {
  Result r;
  engine::Runtime rt;
  auto arena = kit::Arena::Load("Maps/arena");
  kit::Arena::SetCurrent(arena);
  engine::Random::InitState(seed);
  kit::PlayerDef def;
  def.weapons = kit::DefaultWeapons();
  def.startWeapon = 1;
  def.input = std::make_shared<kit::BotInput>();
  def.followSprintHold = true;  // the level's job in the game
  if (godMode) def.weapons[1].ammo = 100000;
  auto* player = kit::MakePlayer(def, arena->playerPositions[static_cast<size_t>(batch.marker)])
                     .GetComponent<kit::Player>();
  int killed = 0;
  for (int i = 0; i < batch.total; ++i) {
    kit::EnemyDef d = (allHunt || i < batch.hunters) ? kit::HunterDef() : kit::SoldierDef();
    Vec3 at = kit::PointInZone(arena->spawnZones[static_cast<size_t>(batch.zones[static_cast<size_t>(i)])]);
    auto& e = engine::Instantiate(kit::MakeEnemyTemplate(d), at);
    e.GetComponent<kit::EnemyAI>()->huntPlayer = allHunt || i < batch.hunters;
    e.GetComponent<kit::EnemyDamage>()->died.Subscribe([&killed] { ++killed; });
  }
  r.total = batch.total;
  const double step = 1.0 / 60.0;
  auto start = std::chrono::steady_clock::now();
  if (timeFrames) r.frameMicros.reserve(static_cast<size_t>(maxSeconds / step) + 1);
  while (killed < batch.total && player->HitPoints > 0 && r.simSeconds < maxSeconds) {
    if (godMode) player->HitPoints = 100.0f;
    if (timeFrames) {
      double t0 = ThreadCpuMicros();
      rt.Frame(step);
      r.frameMicros.push_back(ThreadCpuMicros() - t0);
    } else {
      rt.Frame(step);
    }
    r.simSeconds += step;
  }
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.killed = killed;
  r.hitPoints = player->HitPoints;
  kit::Arena::SetCurrent(nullptr);
  return r;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

void BM_KitSkirmish10Hunters(benchmark::State& state) {
  Batch b{0, 10, 10, {}};
  for (int i = 0; i < 10; ++i) b.zones.push_back(1 + (i % 3) * 2 + (i / 3) * 4);  // zones 1, 3, 5, 7, 9, ...
  double sim = 0, wall = 0;
  std::vector<double> frames;
  uint64_t seed = 1;
  int kills = 0, runs = 0;
  for (auto _ : state) {
    Result r = Play(b, seed++, true, true, 300.0, true);
    sim += r.simSeconds;
    wall += r.wallSeconds;
    kills += r.killed;
    ++runs;
    frames.insert(frames.end(), r.frameMicros.begin(), r.frameMicros.end());
  }
  state.counters["sim_s_per_wall_s"] = sim / wall;
  state.counters["cpu_us_per_frame_median"] = Percentile(frames, 0.5);
  state.counters["cpu_us_per_frame_p99"] = Percentile(frames, 0.99);
  state.counters["sim_s_per_fight"] = sim / runs;
  state.counters["kills_per_fight"] = static_cast<double>(kills) / runs;
}
BENCHMARK(BM_KitSkirmish10Hunters)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kSeeds = 100;

void BM_KitBotLevel(benchmark::State& state) {
  int level = static_cast<int>(state.range(0));
  Batch b = LevelBatch(level);
  int wins = 0, runs = 0, timeouts = 0;
  double winTime = 0, hpLeft = 0;
  uint64_t seed = 1000;
  for (auto _ : state) {
    for (int s = 0; s < kSeeds; ++s) {
      Result r = Play(b, seed++, false, false, 300.0, false);
      ++runs;
      if (r.killed == r.total) {
        ++wins;
        winTime += r.simSeconds;
        hpLeft += r.hitPoints;
      } else if (r.hitPoints > 0) {
        ++timeouts;  // nobody won in 300 s: something got stuck
      }
    }
  }
  state.counters["enemies"] = b.total;
  state.counters["hunters"] = b.hunters;
  state.counters["win_rate"] = static_cast<double>(wins) / runs;
  state.counters["win_s"] = wins ? winTime / wins : 0;
  state.counters["hp_left"] = wins ? hpLeft / wins : 0;
  state.counters["timeouts"] = timeouts;
}
BENCHMARK(BM_KitBotLevel)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(12)
    ->Arg(19)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The pieces: one ray across the map, one refresh of the shared distance field.
void BM_KitRaycast(benchmark::State& state) {
  auto arena = kit::Arena::Load("Maps/arena");
  engine::Random::InitState(5);
  std::vector<std::pair<Vec3, Vec3>> rays;
  for (int i = 0; i < 1024; ++i) {
    Vec3 o(engine::Random::Range(-38.0f, 38.0f), 1.5f, engine::Random::Range(-38.0f, 38.0f));
    Vec3 d = glm::normalize(Vec3(engine::Random::Range(-1.0f, 1.0f), engine::Random::Range(-0.1f, 0.1f),
                                 engine::Random::Range(-1.0f, 1.0f)));
    rays.push_back({o, d});
  }
  size_t i = 0;
  for (auto _ : state) {
    float t;
    Vec3 n;
    auto& r = rays[i++ & 1023];
    benchmark::DoNotOptimize(arena->Raycast(r.first, r.second, 60.0f, t, n));
  }
}
BENCHMARK(BM_KitRaycast);

void BM_KitFlowField(benchmark::State& state) {
  auto arena = kit::Arena::Load("Maps/arena");
  const kit::NavGrid& nav = arena->nav();
  kit::FlowField f;
  int goal = nav.CellAt(arena->playerPositions[0]);
  for (auto _ : state) {
    f.Compute(nav, goal);
    benchmark::DoNotOptimize(f.Distance(0));
  }
}
BENCHMARK(BM_KitFlowField)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
