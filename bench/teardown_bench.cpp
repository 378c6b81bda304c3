// Tearing down a wide tree: one parent with N children, each with a component that runs
// a sequence (as the shop's weapon buttons do). The time per child should stay flat as
// N grows; "s/child" is printed per child (e.g. "150n": ns).
#include <benchmark/benchmark.h>

#include "platform/engine/runtime.h"
#include "platform/engine/sequence.h"

namespace {

struct Pulse : engine::Component {
  void Start() override { engine::StartSequence(*this, Beat()); }
  engine::Co Beat() {
    for (;;) co_await engine::WaitGameTime(0.5f);
  }
};

void BM_DestroyWideTree(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = std::make_unique<engine::Runtime>();
    auto& parent = rt->CreateObject("List");
    for (int i = 0; i < n; ++i) rt->CreateObject("Item" + std::to_string(i), &parent).AddComponent<Pulse>();
    rt->Frame(1.0 / 60);  // every sequence starts
    state.ResumeTiming();
    rt->Destroy(&parent);
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  state.counters["s/child"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DestroyWideTree)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
