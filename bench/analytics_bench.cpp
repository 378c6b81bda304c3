// Analytics speed: events queued per second (each one a durable SQLite commit on a real
// file, or in memory), and upload throughput to a collector on 127.0.0.1 that reads the
// records as a REST proxy would. Run from a Release build:
//   ./analytics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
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
