// Settings store speed: durable writes (one fsync'd commit each) and reads, on a real
// file in a temporary folder. Run from a Release build:
//   ./store_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/store.h"
#include "tests/support/temp_dir.h"

namespace {

// Names are built before the timed loops, so string building is not measured; Keys(3) ends with
// HasWeaponNumber2.
std::vector<std::string> Keys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back("HasWeaponNumber" + std::to_string(i));
  return keys;
}

void BM_SqliteSetInt(benchmark::State& state) {
  // Locals are destroyed in reverse order, so the folder object, declared first, outlives the
  // store whose file sits in it.
  test::TempDir dir;
  auto store = engine::MakeSqliteStore(dir.File("settings.db"));
  int32_t v = 0;
  for (auto _ : state) {
    if (!store->SetInt("Cash", v++)) state.SkipWithError("write failed");
  }
  // kIsRate divides the count by elapsed time; with UseRealTime that is wall-clock time, so
  // waiting on the disk counts too.
  state.counters["writes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteSetInt)->UseRealTime()->MinTime(2.0);

// Ten writes in one Transaction: one commit, one sync.
void BM_SqliteTransactionOf10(benchmark::State& state) {
  test::TempDir dir;
  auto store = engine::MakeSqliteStore(dir.File("settings.db"));
  const auto keys = Keys(10);
  int32_t v = 0;
  for (auto _ : state) {
    store->Transaction([&] {
      for (auto& k : keys) store->SetInt(k, v);
      return true;
    });
    ++v;
  }
  // Counts single writes, not transactions: 100 iterations count as 1000 writes.
  state.counters["writes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 10), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteTransactionOf10)->UseRealTime()->MinTime(2.0);

// Reads cycling over 100 keys of `store`.
void ReadLoop(benchmark::State& state, engine::SettingsStore& store) {
  const auto keys = Keys(100);
  // Filling every key before timing starts means the loop reads stored values instead of falling
  // back to the default 0.
  for (auto& k : keys) store.SetInt(k, 1);
  size_t i = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += store.GetInt(keys[i], 0);
    i = (i + 1) % keys.size();
  }
  // Consumes the sum so that the compiler cannot discard the reads as unused work.
  benchmark::DoNotOptimize(sum);
  state.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SqliteGetInt(benchmark::State& state) {
  test::TempDir dir;
  auto store = engine::MakeSqliteStore(dir.File("settings.db"));
  ReadLoop(state, *store);
}
BENCHMARK(BM_SqliteGetInt)->UseRealTime();

// Runs the same loop as BM_SqliteGetInt on the in-memory store, so the two rates compare directly.
void BM_MemoryGetInt(benchmark::State& state) {
  auto store = engine::MakeMemoryStore();
  ReadLoop(state, *store);
}
BENCHMARK(BM_MemoryGetInt)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
