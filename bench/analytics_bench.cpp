// Analytics speed: events queued per second (each one a durable SQLite commit on a real
// file, or in memory), upload throughput to a collector on 127.0.0.1 that reads the
// records as a REST proxy would, and the first events logged on a queue far over its
// limit (3,000,000 pending rows, limit 10,000). Run from a Release build:
//   ./analytics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/remote/analytics.h"
#include "platform/remote/analytics_uploader.h"
#include "tests/support/local_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

void Quiet() {
  engine::Log::SetEnabled(false);
}

void BM_LogEventFile(benchmark::State& state) {
  Quiet();
  test::TempDir dir;
  if (!remote::Analytics::Open(dir.File("analytics.db"))) state.SkipWithError("no database");
  for (auto _ : state) remote::Analytics::LogEvent("CALL_Level_12_Complete");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  remote::Analytics::Close();
  remote::Analytics::ClearSession();
}
BENCHMARK(BM_LogEventFile)->UseRealTime()->MinTime(2.0);

// A full queue: every event also drops the oldest one.
void BM_LogEventFileFullQueue(benchmark::State& state) {
  Quiet();
  test::TempDir dir;
  if (!remote::Analytics::Open(dir.File("analytics.db"))) state.SkipWithError("no database");
  remote::Analytics::SetQueueLimit(1000);
  for (int i = 0; i < 1000; ++i) remote::Analytics::LogEvent("CALL_Fill");
  for (auto _ : state) remote::Analytics::LogEvent("CALL_Level_12_Complete");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  remote::Analytics::SetQueueLimit(remote::Analytics::kDefaultQueueLimit);
  remote::Analytics::Close();
  remote::Analytics::ClearSession();
}
BENCHMARK(BM_LogEventFileFullQueue)->UseRealTime()->MinTime(2.0);

void BM_LogEventMemory(benchmark::State& state) {
  Quiet();
  remote::Analytics::UseMemory();
  for (auto _ : state) {
    remote::Analytics::LogEvent("CALL_Level_12_Complete");
    if (remote::Analytics::PendingCount() > 100000) {
      state.PauseTiming();
      remote::Analytics::UseMemory();
      remote::Analytics::ClearSession();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  remote::Analytics::Close();
  remote::Analytics::ClearSession();
}
BENCHMARK(BM_LogEventMemory)->UseRealTime()->MinTime(1.0);

// The player presses Share on a device whose queue holds 3,000,000 pending events while
// the limit is 10,000 (a limit lowered by the deployment, or a file from an older build).
// Timed: that first event, on a queue the game opened at start-up. Counters: `openMs`,
// that opening (on the start-up's first frame: the health check and the count of
// pending rows read the whole file); `worstEventMs`, the slowest of the events logged
// one per 16 ms frame while the trim runs on its worker; `trimMs`, the wall time from
// the press until the queue is back at its limit.
void BM_LogEventOverCap(benchmark::State& state) {
  Quiet();
  constexpr int64_t kRows = 3000000;
  test::TempDir dir;
  const std::string seed = dir.File("seed.db"), path = dir.File("analytics.db");
  if (!remote::Analytics::Open(seed)) state.SkipWithError("no database");
  remote::Analytics::Close();
  sqlite3* raw = nullptr;
  sqlite3_open(seed.c_str(), &raw);
  sqlite3_exec(raw,
               ("BEGIN; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                std::to_string(kRows) +
                ") INSERT INTO events(name, at_unix_ms, uploaded) SELECT 'CALL_Old', 1797977424123, 0 FROM c;"
                " COMMIT; PRAGMA wal_checkpoint(TRUNCATE);")
                   .c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  double worstMs = 0, trimMs = 0, openMs = 0;
  for (auto _ : state) {
    std::filesystem::copy_file(seed, path, std::filesystem::copy_options::overwrite_existing);
    remote::Analytics::SetQueueLimit(10000);
    auto opening = std::chrono::steady_clock::now();
    if (!remote::Analytics::Open(path)) state.SkipWithError("no database");
    auto t0 = std::chrono::steady_clock::now();
    openMs = std::max(openMs, std::chrono::duration<double, std::milli>(t0 - opening).count());
    remote::Analytics::LogEvent("CALL_ShareGame_Pressed");
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // Frames of 16 ms, one event each, until the trim is done.
    while (remote::Analytics::PendingCount() > 10000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      auto a = std::chrono::steady_clock::now();
      remote::Analytics::LogEvent("CALL_Level_12_Complete");
      auto b = std::chrono::steady_clock::now();
      worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(b - a).count());
    }
    engine::Workers::WaitIdle();
    trimMs = std::max(
        trimMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (remote::Analytics::PendingCount() != 10000) state.SkipWithError("not trimmed to the limit");
    remote::Analytics::Close();
    remote::Analytics::ClearSession();
  }
  state.counters["worstEventMs"] = worstMs;
  state.counters["trimMs"] = trimMs;
  state.counters["openMs"] = openMs;
  remote::Analytics::SetQueueLimit(remote::Analytics::kDefaultQueueLimit);
}
BENCHMARK(BM_LogEventOverCap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

// One batch of state.range(0) events per iteration: body, POST, the collector's parse,
// the answer on the main thread, and the events marked delivered. The queue is in memory
// here, so the figure is the uploader's own; a file queue adds one synced commit per batch.
void BM_UploadBatch(benchmark::State& state) {
  Quiet();
  std::atomic<int64_t> received{0};
  test::LocalHttpServer server([&](httplib::Server& s) {
    s.Post("/topics/events", [&](const httplib::Request& req, httplib::Response& res) {
      auto doc = nlohmann::json::parse(req.body, nullptr, false);
      if (doc.is_object() && doc["records"].is_array())
        received += static_cast<int64_t>(doc["records"].size());
      res.set_content(R"({"offsets":[]})", "application/vnd.kafka.v2+json");
    });
  });
  remote::Analytics::UseMemory();
  const int batch = static_cast<int>(state.range(0));
  remote::UploadPolicy policy;
  policy.collector = server.Url("/topics/events");
  policy.batchSize = batch;
  remote::AnalyticsUploader up(policy);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < batch; ++i) remote::Analytics::LogEvent("CALL_Level_12_Complete");
    remote::Analytics::ClearSession();
    state.ResumeTiming();
    std::optional<remote::UploadOutcome> got;
    up.SendNow(0, [&](remote::UploadOutcome o) { got = o; });
    while (!got) {
      engine::MainThread::Drain();
      if (!got) std::this_thread::yield();
    }
    if (*got != remote::UploadOutcome::Delivered) state.SkipWithError("upload failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch);
  state.counters["received"] = static_cast<double>(received.load());
  remote::Analytics::Close();
}
BENCHMARK(BM_UploadBatch)->Arg(20)->Arg(100)->Arg(500)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
