// Cost of one engine frame: 1,000 objects with 3 trivial components each.
// "s/component" is the frame time spread over the 3,000 Updates (printed as e.g. "8.1n": ns).
#include <benchmark/benchmark.h>

#include "platform/engine/runtime.h"

namespace {

struct Spin : engine::Component {
  float value = 1.0f;
  void Update() override { value = value * 0.999f + engine::Time::deltaTime(); }
};
struct Drift : engine::Component {
  void Update() override { transform().localPosition.x += 0.001f; }
};
struct Count : engine::Component {
  int ticks = 0;
  void Update() override { ++ticks; }
};

constexpr int kObjects = 1000;
constexpr int kComponentsPerObject = 3;

void Populate(engine::Runtime& rt) {
  for (int i = 0; i < kObjects; ++i) {
    auto& o = rt.CreateObject("o" + std::to_string(i));
    o.AddComponent<Spin>();
    o.AddComponent<Drift>();
    o.AddComponent<Count>();
  }
  rt.Frame(1.0 / 60);  // everything starts
}

void BM_Frame1000x3(benchmark::State& state) {
  engine::Runtime rt;
  Populate(rt);
  for (auto _ : state) rt.Frame(1.0 / 60);
  state.counters["s/component"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kObjects * kComponentsPerObject,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frame1000x3);

// The same world with one waiting sequence per object (timers that do not fire).
engine::Co Wait() {
  co_await engine::WaitGameTime(1e9f);
}

void BM_Frame1000x3With1000Sequences(benchmark::State& state) {
  engine::Runtime rt;
  Populate(rt);
  rt.ForEachObject([](engine::Object& o) { engine::StartSequence(*o.GetComponent<Count>(), Wait()); });
  for (auto _ : state) rt.Frame(1.0 / 60);
  state.counters["s/component"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kObjects * kComponentsPerObject,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frame1000x3With1000Sequences);

}  // namespace

BENCHMARK_MAIN();
