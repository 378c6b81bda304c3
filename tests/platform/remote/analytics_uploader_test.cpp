// The analytics uploader against a real collector on 127.0.0.1 that speaks the REST
// proxy's records form and keeps one copy of each event id.
#include "platform/remote/analytics_uploader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/remote/analytics.h"
#include "support/local_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using remote::Analytics;
using remote::AnalyticsUploader;
using remote::UploadOutcome;
using remote::UploadPolicy;

namespace {

// What the collector received, and how it answers the next requests.
struct CollectorLog {
  // Server threads write these fields while the test thread reads or sets them, so both sides take
  // this lock around each access.
  std::mutex mu;
  std::vector<std::string> contentTypes, accepts;
  std::vector<int64_t> dropped;  // each record's "dropped"
  std::vector<size_t> batchSizes;
  std::map<std::string, std::string> byId;          // one copy per event id
  size_t records = 0;                               // every record received, duplicates included
  std::deque<std::pair<int, std::string>> answers;  // status and body; empty = 200 "{}"
  bool holdFirst = false;                           // hold the first request until released
  std::string retryAfter;                           // sent with every answer when set
};

// Stands in for the collector: each request is parsed and recorded, then answered with the next
// prepared answer or with 200. Records are noted before the answer is chosen, so a batch that gets
// a 500 or 413 still shows up in the counts. A test prepares answers, runs the uploader and
// compares what arrived.
class Collector {
 public:
  Collector()
      : server_([this](httplib::Server& s, test::LocalHttpServer& self) {
          s.Post("/topics/events", [this, &self](const httplib::Request& req, httplib::Response& res) {
            std::pair<int, std::string> answer{200, "{}"};
            bool hold = false;
            {
              std::lock_guard lock(log.mu);
              log.contentTypes.push_back(req.get_header_value("Content-Type"));
              log.accepts.push_back(req.get_header_value("Accept"));
              // Parsing with exceptions turned off gives a value that is no object when the body
              // is broken, so such a request counts as a batch of 0 records.
              auto doc = nlohmann::json::parse(req.body, nullptr, false);
              size_t n = 0;
              if (doc.is_object() && doc["records"].is_array()) {
                for (auto& r : doc["records"]) {
                  auto& v = r["value"];
                  // emplace keeps the entry already there, so a repeated id leaves byId alone
                  // while records still grows. The difference between the two shows what was sent
                  // again.
                  log.byId.emplace(v["id"].get<std::string>(), v["name"].get<std::string>());
                  // -1 marks a record without the field, which a real count of 0 could not be told
                  // from.
                  log.dropped.push_back(v.value("dropped", int64_t{-1}));
                  ++n;
                }
              }
              log.records += n;
              log.batchSizes.push_back(n);
              if (!log.answers.empty()) {
                answer = log.answers.front();
                log.answers.pop_front();
              }
              hold = log.holdFirst;
              // Cleared at once so that just one request is held and a later retry gets through.
              log.holdFirst = false;
              if (!log.retryAfter.empty()) res.set_header("Retry-After", log.retryAfter);
            }
            // Waits after the lock is given up; holding it here would block the test thread as
            // soon as it looked at the log.
            if (hold) self.WaitForRelease();
            res.status = answer.first;
            res.set_content(answer.second, "application/vnd.kafka.v2+json");
          });
        }) {}

  std::string Url() const { return server_.Url("/topics/events"); }
  bool RequestArrived() const { return server_.RequestArrived(); }
  void Release() { server_.Release(); }
  CollectorLog log;

 private:
  // Declared after log, so it is built later and destroyed earlier: the handler never runs without
  // a log to write to.
  test::LocalHttpServer server_;
};

// Drives the worker and the main-thread dispatcher until `done` holds.
template <class Pred>
bool DrainUntil(Pred done, int maxMs = 10000) {
  for (int i = 0; i < maxMs && !done(); ++i) {
    // Upload results are delivered on the main thread, so waiting without draining would never see
    // them.
    engine::MainThread::Drain();
    if (done()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Gives no value when SendNow refuses to start or no answer comes in time, so comparing with an
// outcome fails in both cases.
std::optional<UploadOutcome> SendAndWait(AnalyticsUploader& up, double now) {
  std::optional<UploadOutcome> got;
  if (!up.SendNow(now, [&](UploadOutcome o) { got = o; })) return std::nullopt;
  DrainUntil([&] { return got.has_value(); });
  return got;
}

class Uploader : public testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetDataDir(dir.path());
    Analytics::Close();
    Analytics::ClearSession();
    // Gives each test an empty database; those that need a file open one over it.
    Analytics::UseMemory();
  }
  void TearDown() override {
    // An upload still running may hand its result to the main thread, which then marks rows. Both
    // are finished before the database is closed.
    engine::Workers::WaitIdle();
    engine::MainThread::Drain();
    Analytics::Close();
    engine::Application::SetDataDir("");
  }
  // The waits are in the seconds passed to Pump and SendNow, not in real time, so a test can jump
  // a minute ahead without sleeping.
  UploadPolicy Policy(int batch = 20) {
    UploadPolicy p;
    p.collector = collector.Url();
    p.batchSize = batch;
    p.intervalSeconds = 60;
    p.retryBaseSeconds = 2;
    p.retryMaxSeconds = 30;
    return p;
  }
  static void Log(int n, const std::string& prefix = "CALL_E") {
    // Numbers start at 0 but row ids start at 1 in a fresh database, so CALL_E0 gets id 1 and
    // CALL_E44 gets id 45.
    for (int i = 0; i < n; ++i) Analytics::LogEvent(prefix + std::to_string(i));
  }
  test::TempDir dir;
  test::LogCapture logs;
  Collector collector;
};

}  // namespace

TEST_F(Uploader, SendsFullBatchesAtOnceAndTheRestAfterTheInterval) {
  Log(45);
  const std::string install = Analytics::InstallId();
  AnalyticsUploader up(Policy(20));
  double now = 100.0;
  // Two full batches go out back to back; the last 5 wait for the interval.
  for (int frame = 0; frame < 200; ++frame) {
    // now stays at 100 throughout the loop, so a full batch is the one reason to send: 45 goes to
    // 25, then to 5, and stops there.
    up.Pump(now);
    engine::MainThread::Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Analytics::PendingCount() == 5 && !up.busy()) break;
  }
  ASSERT_EQ(Analytics::PendingCount(), 5);
  up.Pump(now + 59.0);
  EXPECT_FALSE(up.busy()) << "less than a batch waits for the interval";
  // 59 s is short of the 60 s interval and 61 s is past it, so the last 5 go out although they do
  // not fill a batch.
  up.Pump(now + 61.0);
  ASSERT_TRUE(up.busy());
  ASSERT_TRUE(DrainUntil([&] { return !up.busy(); }));

  EXPECT_EQ(Analytics::PendingCount(), 0);
  std::lock_guard lock(collector.log.mu);
  EXPECT_EQ(collector.log.batchSizes, (std::vector<size_t>{20, 20, 5}));
  for (auto& t : collector.log.contentTypes) EXPECT_EQ(t, "application/vnd.kafka.json.v2+json");
  for (auto& t : collector.log.accepts) EXPECT_EQ(t, "application/vnd.kafka.v2+json");
  ASSERT_EQ(collector.log.byId.size(), 45u);
  EXPECT_EQ(collector.log.byId[install + "-1"], "CALL_E0");
  EXPECT_EQ(collector.log.byId[install + "-45"], "CALL_E44");
}

TEST_F(Uploader, TheBodyIsTheProxysRecordsFormWithIdInstallTimeAndName) {
  remote::AnalyticsEvent e;
  e.id = 7;
  e.name = "CALL_RateBtn_Pressed";
  e.atUnixMs = 1797977424123;
  auto body = nlohmann::json::parse(AnalyticsUploader::BuildBody({e}, "abc", 4));
  EXPECT_EQ(body, nlohmann::json::parse(R"({"records":[{"key":"abc","value":{
      "id":"abc-7","installId":"abc","time":"2026-12-22T22:10:24.123Z","timeMs":1797977424123,
      "name":"CALL_RateBtn_Pressed","dropped":4}}]})"));
  // One millisecond before the epoch must round down to the previous second with 999 ms; dividing
  // towards zero would give a wrong second and a negative fraction.
  EXPECT_EQ(AnalyticsUploader::FormatUtc(-1), "1969-12-31T23:59:59.999Z");
  // Never thrown out of a frame, whatever a row holds.
  e.name = "CALL_\xff";
  e.atUnixMs = INT64_MIN;
  auto odd = nlohmann::json::parse(AnalyticsUploader::BuildBody({e}, "abc"));
  // The byte that is not UTF-8 comes out as the replacement character U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(odd["records"][0]["value"]["name"], "CALL_\xef\xbf\xbd");
  // The smallest 64-bit time gives a negative year instead of overflowing on the way.
  EXPECT_EQ(odd["records"][0]["value"]["time"], "-292275055-05-16T16:47:04.192Z");
}

TEST_F(Uploader, FailuresBackOffWithFullJitterAndTheEventsGoOutOnceTheCollectorRecovers) {
  Log(3);
  {
    std::lock_guard lock(collector.log.mu);
    // Four failures are prepared; the fifth request finds the list empty and gets the default 200.
    for (int i = 0; i < 4; ++i) collector.log.answers.push_back({500, "down"});
  }
  AnalyticsUploader up(Policy());
  double now = 10.0;
  // The upper bound starts at the base of 2 s and doubles with each failure in a row, staying
  // below the cap of 30.
  const double ceiling[] = {2, 4, 8, 16};
  for (double most : ceiling) {
    ASSERT_EQ(SendAndWait(up, now), UploadOutcome::Retrying);
    const double delay = up.nextAttemptAt() - now;
    EXPECT_GE(delay, 0.0);
    EXPECT_LE(delay, most);
    // The draw may be close to 0, and then there is no moment before the retry at which to test
    // the silence.
    if (delay > 1e-3) {
      up.Pump(now + delay - 1e-3);
      EXPECT_FALSE(up.busy()) << "no request during the back-off";
    }
    EXPECT_EQ(Analytics::PendingCount(), 3) << "nothing is lost";
    // Moves exactly to the end of the wait, so the next attempt happens at the earliest time
    // allowed.
    now += delay;
  }
  // Once the wait is over Pump sends again at once, though 3 events are fewer than a batch of 20.
  up.Pump(now);
  ASSERT_TRUE(up.busy());
  ASSERT_TRUE(DrainUntil([&] { return !up.busy(); }));
  EXPECT_EQ(Analytics::PendingCount(), 0);
  // A delivery clears the row of failures, so a later failure would start again from the smallest
  // ceiling.
  EXPECT_EQ(up.consecutiveFailures(), 0);
  EXPECT_TRUE(logs.Has("failed (HTTP status 500); next try in "));
  std::lock_guard lock(collector.log.mu);
  EXPECT_EQ(collector.log.byId.size(), 3u);
  EXPECT_EQ(collector.log.records, 15u) << "the same three events, five times";
}

// The ceiling is the base times two to the power of failures minus one, capped at the maximum, and
// the draw takes a share of it: 3 failures give 8, and 0.75 of that is 6. The wait is the longer
// of this and Retry-After, capped again. A Retry-After of -1 stands for none, and 60 failures must
// not overflow the doubling.
TEST(UploaderBackOff, FullJitterUnderTheCeilingRetryAfterHonouredEverythingCapped) {
  UploadPolicy p;
  p.retryBaseSeconds = 2;
  p.retryMaxSeconds = 30;
  // clang-format off
  const struct { int failures; double unit, retryAfter, want; } cases[] = {
      {1, 0.0,  -1,  0.0},   // full jitter: may go again at once
      {1, 0.5,  -1,  1.0},
      {3, 0.75, -1,  6.0},   // ceiling 8
      {5, 0.5,  -1,  15.0},  // ceiling 32, capped to 30 before the draw
      {60, 0.5, -1,  15.0},
      {1, 0.1,  20,  20.0},  // the server asks for longer than the draw
      {4, 0.9,  3,   14.4},  // the draw is already longer
      {1, 0.1,  1e9, 30.0},  // a Retry-After of years is capped
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(AnalyticsUploader::BackOffDelay(p, c.failures, c.unit, c.retryAfter), c.want)
        << c.failures << " failures, draw " << c.unit << ", Retry-After " << c.retryAfter;
}

TEST_F(Uploader, TheBackOffIsCappedAndReplaysForTheSameInstallAndSeed) {
  Log(1);
  UploadPolicy p = Policy();
  // Nothing listens on this port, so each attempt fails without any HTTP answer, which must back
  // off just like a 500.
  p.collector = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/topics/events";
  auto delays = [&](uint64_t seed) {
    p.jitterSeed = seed;
    // A new uploader for each call, so both the failure count and the sequence of draws start from
    // the beginning.
    AnalyticsUploader up(p);
    std::vector<double> out;
    for (int i = 0; i < 10; ++i) {
      // SendNow at time 0 works although the last wait is not over: it passes over the back-off
      // that Pump keeps. With now at 0, nextAttemptAt is the drawn wait itself.
      EXPECT_EQ(SendAndWait(up, 0.0), UploadOutcome::Retrying);
      out.push_back(up.nextAttemptAt());
      EXPECT_GE(out.back(), 0.0);
      EXPECT_LE(out.back(), 30.0);
    }
    return out;
  };
  const auto first = delays(1);
  EXPECT_EQ(delays(1), first) << "the same install and seed replay the same waits";
  EXPECT_NE(delays(2), first);
  EXPECT_EQ(Analytics::PendingCount(), 1);
}

TEST_F(Uploader, RetryAfterIsHonoured) {
  Log(2);
  {
    std::lock_guard lock(collector.log.mu);
    collector.log.answers.push_back({503, "busy"});
    // Sent with each answer, but it matters here with the 503.
    collector.log.retryAfter = "7";
  }
  AnalyticsUploader up(Policy());
  ASSERT_EQ(SendAndWait(up, 100.0), UploadOutcome::Retrying);
  // 100 plus the 7 s asked for. The value is exact because the random draw after one failure can't
  // exceed 2 s and so loses to Retry-After.
  EXPECT_DOUBLE_EQ(up.nextAttemptAt(), 107.0) << "the first draw is at most 2 s";
  up.Pump(106.9);
  EXPECT_FALSE(up.busy());
  // The end of the wait is included: 106.9 is too early and 107.0 sends.
  up.Pump(107.0);
  EXPECT_TRUE(up.busy());
  ASSERT_TRUE(DrainUntil([&] { return !up.busy(); }));
  EXPECT_EQ(Analytics::PendingCount(), 0);
}

TEST_F(Uploader, EveryRecordCarriesTheInstallsDroppedCount) {
  Analytics::SetQueueLimit(3);
  // Five events into a queue of 3 drop the two oldest, so each of the three records sent must
  // carry 2.
  Log(5);
  Analytics::SetQueueLimit(Analytics::kDefaultQueueLimit);
  ASSERT_EQ(Analytics::Stats().dropped, 2);
  AnalyticsUploader up(Policy());
  ASSERT_EQ(SendAndWait(up, 0.0), UploadOutcome::Delivered);
  std::lock_guard lock(collector.log.mu);
  EXPECT_EQ(collector.log.dropped, (std::vector<int64_t>{2, 2, 2}));
}

TEST_F(Uploader, CollectorAnswersDecideWhatIsDeliveredRejectedOrKept) {
  // Each case sends 3 events and gives the outcome with the counts left afterwards. In a 200
  // answer the offsets match the records by position: with codes null, 1 and 2 the first is
  // delivered, the second rejected and the third kept, and one kept record is enough to make the
  // outcome Retrying. 400 and 422 reject the whole batch, while 404 and 429 keep it.
  struct Case {
    const char* what;
    int status;
    std::string body;
    UploadOutcome outcome;
    int64_t pendingAfter, rejectedAfter;
  };
  // clang-format off
  const Case cases[] = {
      {"plain 204",            204, "",   UploadOutcome::Delivered, 0, 0},
      {"proxy offsets, all ok", 200, R"({"offsets":[{"partition":0,"offset":1,"error_code":null,"error":null},{"partition":0,"offset":2},{"partition":0,"offset":3,"error_code":null}]})",
                                          UploadOutcome::Delivered, 0, 0},
      {"one not retriable, one retriable", 200, R"({"offsets":[{"error_code":null},{"error_code":1,"error":"bad"},{"error_code":2,"error":"later"}]})",
                                          UploadOutcome::Retrying, 1, 1},
      {"malformed batch (422)", 422, R"({"error_code":42205})", UploadOutcome::Rejected, 0, 3},
      {"bad request (400)",     400, "",  UploadOutcome::Rejected, 0, 3},
      {"not found (404)",       404, "",  UploadOutcome::Retrying, 3, 0},
      {"too many (429)",        429, "",  UploadOutcome::Retrying, 3, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A new memory database for each case, so the rejected count of one does not run into the
    // next.
    Analytics::UseMemory();
    Log(3);
    {
      std::lock_guard lock(collector.log.mu);
      collector.log.answers.push_back({c.status, c.body});
    }
    AnalyticsUploader up(Policy());
    EXPECT_EQ(SendAndWait(up, 0.0), c.outcome) << c.what;
    EXPECT_EQ(Analytics::Stats().pending, c.pendingAfter) << c.what;
    EXPECT_EQ(Analytics::Stats().rejected, c.rejectedAfter) << c.what;
  }
}

// The refused batch is halved, not the configured size: 6 waiting with batches of 20
// go out as 3 after one 413, not as 10 (which would be the same 6 again).
TEST_F(Uploader, ATooLargeBatchIsHalvedFromWhatWasRefused) {
  Log(6);
  {
    std::lock_guard lock(collector.log.mu);
    collector.log.answers.push_back({413, ""});
  }
  AnalyticsUploader up(Policy(20));
  double now = 0;
  // Each round makes one attempt, and the limit on rounds ends the test should the queue never
  // empty.
  for (int i = 0; i < 10 && Analytics::PendingCount() > 0; ++i) SendAndWait(up, now += 1);
  EXPECT_EQ(up.batchSize(), 3);
  EXPECT_EQ(Analytics::PendingCount(), 0);
  std::lock_guard lock(collector.log.mu);
  // The 6 are refused, then go out as two batches of 3.
  EXPECT_EQ(collector.log.batchSizes, (std::vector<size_t>{6, 3, 3}));
}

TEST_F(Uploader, ATooLargeBatchIsHalvedUntilItFits) {
  Log(8);
  {
    std::lock_guard lock(collector.log.mu);
    collector.log.answers.push_back({413, ""});
    collector.log.answers.push_back({413, ""});
  }
  AnalyticsUploader up(Policy(8));
  double now = 0;
  // Two refusals take the size from 8 to 4 to 2. It then stays at 2 after successes, so the 8
  // events need four more requests.
  for (int i = 0; i < 20 && Analytics::PendingCount() > 0; ++i) SendAndWait(up, now += 1);
  EXPECT_EQ(up.batchSize(), 2);
  EXPECT_EQ(Analytics::PendingCount(), 0);
  std::lock_guard lock(collector.log.mu);
  EXPECT_EQ(collector.log.batchSizes, (std::vector<size_t>{8, 4, 2, 2, 2, 2}));
}

// Another process holds the database past its busy time-out: the collector's answer
// cannot be written down, so the batch counts as failed and goes again later.
TEST_F(Uploader, ADeliveryThatCannotBeStoredIsAFailureAndGoesAgain) {
  // Replaces the memory database from SetUp, because the second connection needs a file to lock.
  const std::string path = dir.File("analytics.db");
  ASSERT_TRUE(Analytics::Open(path));
  Log(3);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  AnalyticsUploader up(Policy());
  // The collector answers 200, yet the outcome is a failure: the rows could not be marked, so they
  // are still pending and must go again.
  EXPECT_EQ(SendAndWait(up, 0.0), UploadOutcome::Retrying);
  EXPECT_EQ(up.consecutiveFailures(), 1);
  EXPECT_EQ(Analytics::PendingCount(), 3);
  EXPECT_TRUE(logs.Has("the delivery could not be stored"));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // With the lock gone the same rows are sent under the same ids.
  EXPECT_EQ(SendAndWait(up, up.nextAttemptAt()), UploadOutcome::Delivered);
  EXPECT_EQ(Analytics::PendingCount(), 0);
  std::lock_guard lock(collector.log.mu);
  // 3 events sent twice make 6 records but 3 ids, so the repeat does no harm at a collector that
  // keeps one copy of each id.
  EXPECT_EQ(collector.log.records, 6u);
  EXPECT_EQ(collector.log.byId.size(), 3u);
}

TEST_F(Uploader, WithNoCollectorEventsStayQueued) {
  Log(30);
  UploadPolicy p = Policy();
  p.collector = "";
  AnalyticsUploader up(p);
  // 30 events are more than a batch and the time is far past the interval, so the missing address
  // is the one reason not to send.
  up.Pump(1e9);
  EXPECT_FALSE(up.busy());
  EXPECT_FALSE(up.SendNow(0));
  EXPECT_EQ(Analytics::PendingCount(), 30);
}

TEST_F(Uploader, AnAnswerAfterTheUploaderIsGoneLeavesTheEventsPending) {
  Log(2);
  {
    std::lock_guard lock(collector.log.mu);
    collector.log.holdFirst = true;
  }
  {
    AnalyticsUploader up(Policy());
    ASSERT_TRUE(up.SendNow(0));
    // Waits until the collector has the request, so the uploader is destroyed while its answer is
    // still on the way.
    ASSERT_TRUE(DrainUntil([&] { return collector.RequestArrived(); }));
  }
  // The release must come before WaitIdle, since the worker is still waiting for this answer.
  collector.Release();
  engine::Workers::WaitIdle();
  // Runs whatever the late answer left for the main thread; with the uploader gone, it must not
  // mark the rows.
  engine::MainThread::Drain();
  EXPECT_EQ(Analytics::PendingCount(), 2);
}

// A process logs events, sends them, and is killed while the collector holds its
// answer. The next run sends the same events with the same ids; the collector keeps
// one copy of each, so nothing is lost and nothing is counted twice. The child is
// forked before any thread exists (the collector's start after), so it may start its own.
TEST(UploaderCrash, NothingIsLostAcrossAKillBetweenSendAndAcknowledge) {
  size_t threads = 0;
  // Linux lists one entry here for each thread of the process.
  for ([[maybe_unused]] auto& t : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  if (threads > 1) GTEST_SKIP() << "needs a process of its own (CTest runs every test alone)";
  test::TempDir dir;
  const std::string path = dir.File("analytics.db");
  // The child exists before the collector does, so the address, known only later, reaches it
  // through this pipe.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // While the child kept its own copy of the write end, its read would never see the end of the
    // pipe if the parent closed it early.
    close(pipeFds[1]);
    std::string url;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') url += c;
    // An ordinary exit makes the parent's check for a death by signal fail, so this error does not
    // pass unnoticed.
    if (!Analytics::Open(path)) _exit(3);
    for (int i = 0; i < 12; ++i) Analytics::LogEvent("CALL_Level_" + std::to_string(i + 1) + "_Complete");
    UploadPolicy p;
    p.collector = url;
    AnalyticsUploader up(p);
    up.SendNow(0);
    for (;;) {  // waits for an answer that never comes
      engine::MainThread::Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  close(pipeFds[0]);
  Collector collector;
  {
    std::lock_guard lock(collector.log.mu);
    // Set before the address is sent; otherwise the child's request could be answered before the
    // hold is in place.
    collector.log.holdFirst = true;
  }
  // The newline tells the child's read loop that the address is complete.
  const std::string line = collector.Url() + "\n";
  ASSERT_EQ(write(pipeFds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(pipeFds[1]);
  bool arrived = DrainUntil([&] { return collector.RequestArrived(); }, 60000);
  // Killed and waited for before arrived is checked, so that a failed check leaves no child
  // running.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(arrived);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Lets the held request finish, so the collector is not left waiting for an answer whose
  // receiver is dead.
  collector.Release();

  ASSERT_TRUE(Analytics::Open(path));
  EXPECT_EQ(Analytics::PendingCount(), 12) << "unacknowledged events are still pending";
  UploadPolicy p;
  p.collector = collector.Url();
  AnalyticsUploader up(p);
  // The hold was used up by the child's request, so this one is answered at once.
  ASSERT_EQ(SendAndWait(up, 0), UploadOutcome::Delivered);
  EXPECT_EQ(Analytics::PendingCount(), 0);
  {
    std::lock_guard lock(collector.log.mu);
    // 12 records from the killed child and the same 12 from this run.
    EXPECT_EQ(collector.log.records, 24u) << "sent twice";
    ASSERT_EQ(collector.log.byId.size(), 12u) << "kept once";
    // The install id is read from the reopened file, so finding the child's last event under it
    // shows that both runs used the same ids.
    EXPECT_EQ(collector.log.byId[Analytics::InstallId() + "-12"], "CALL_Level_12_Complete");
  }
  // No fixture tidies up after this test, so it finishes the worker and the main thread itself
  // before closing the database.
  engine::Workers::WaitIdle();
  engine::MainThread::Drain();
  Analytics::Close();
}
