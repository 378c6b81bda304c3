/*
 * Exercises the configuration client against a local HTTP server whose status and body each test
 * chooses, then its text conversions and its task type on their own. Values pass through two
 * stages: a fetch brings them in and an activation makes them readable, with registered defaults
 * and then a static empty value behind them. Each client created on the same data folder acts as a
 * new run, because values and the fetch time are kept in remote_config.json there. Work hops
 * between worker threads and the main-thread queue, so tests wait through a helper that serves
 * both, and workers must be idle before a test replaces the stored file.
 */
#include "platform/remote/remote_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

using remote::ConfigValue;
using remote::LastFetchStatus;
using remote::RemoteConfig;
using remote::ValueSource;

namespace {

// Alternates between letting the workers finish and running the main-thread queue, since a step on
// one side can queue the next on the other. It throws after 200 rounds so that a stuck task ends
// the test before its result is read.
template <class T>
void Await(const remote::Task<T>& task) {
  for (int i = 0; i < 200 && !task.IsCompleted(); ++i) {
    engine::Workers::WaitIdle();
    engine::MainThread::Drain();
  }
  if (!task.IsCompleted()) throw std::runtime_error("the task never completed");
}

// Values are text even for numbers and booleans. They differ from the local defaults, 30 against
// 45 for example, so a read shows where it came from. The last parameter carries no value and
// defers to the local default.
const char* kTemplate = R"({
  "parameters": {
    "maxCountToShowAdmob": {"defaultValue": {"value": "30"}},
    "hasFirstInterAd": {"defaultValue": {"value": "false"}},
    "newGamePromotedName": {"defaultValue": {"value": "SKY RAID"}},
    "adMobOrUnityFactr": {"defaultValue": {"value": "3"}},
    "customShareAppUrl": {"defaultValue": {"useInAppDefault": true}}
  },
  "version": {"versionNumber": "7"}
})";

class RemoteConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::Application::SetDataDir(dir.path()); }
  void TearDown() override {
    // A worker may still be storing values or have queued a result, so both are finished before
    // the data folder is unset.
    engine::Workers::WaitIdle();
    engine::MainThread::Drain();
    engine::Application::SetDataDir("");
  }

  // What the server answers next: a status and a body.
  void Serve(int status, std::string body) {
    // The server's thread reads the answer under the same lock, so it sees status and body as a
    // matching pair.
    std::lock_guard lock(mu);
    answerStatus = status;
    answerBody = std::move(body);
  }

  // Each call creates a separate client on the same data folder, which is how the tests imitate a
  // restart. An empty endpoint selects the local server here, so a test that wants no endpoint
  // must create its client directly.
  std::shared_ptr<RemoteConfig> Client(std::string endpoint = "") {
    RemoteConfig::Settings s;
    s.endpoint = endpoint.empty() ? server.Url("/template.json") : endpoint;
    s.connectTimeoutSeconds = 2;
    s.timeoutSeconds = 5;
    return RemoteConfig::Create(s);
  }

  // Covers the same five keys as the template, with integers, a boolean and strings to exercise
  // the different kinds of default.
  static remote::Defaults LocalDefaults() {
    return {{"adMobOrUnityFactr", 1},
            {"hasFirstInterAd", true},
            {"maxCountToShowAdmob", 45},
            {"newGamePromotedName", "MORE GAMES"},
            {"customShareAppUrl", "http://share.example/app"}};
  }

  // Contents of every file `name` was moved aside to, oldest name first.
  std::vector<std::string> ReadAside(const std::string& name) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
      std::string f = e.path().filename().string();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (f.rfind(name + ".corrupt-", 0) == 0) names.push_back(f);
    }
    // Shorter names go first, so a suffix of -10 would also come after -2, which plain text order
    // would reverse.
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;  // "-2" sorts after the plain name
    });
    std::vector<std::string> out;
    // A file that cannot be read shows up as a question mark, so the comparison fails visibly and
    // the entry is not lost.
    for (auto& f : names) out.push_back(engine::DataFiles::Read(f).value_or("?"));
    return out;
  }

  test::TempDir dir;
  std::mutex mu;
  int answerStatus = 200;
  std::string answerBody = kTemplate;
  // Counts requests on the server's thread while tests read it without the lock, hence atomic.
  std::atomic<int> hits{0};
  // Declared last, so the server is built after the answer, the lock and the counter its handler
  // uses, and is destroyed before them.
  test::LocalHttpServer server{[this](httplib::Server& s) {
    s.Get("/template.json", [this](const httplib::Request&, httplib::Response& r) {
      ++hits;
      std::lock_guard lock(mu);
      r.status = answerStatus;
      r.set_content(answerBody, "application/json");
    });
  }};
};

}  // namespace

TEST_F(RemoteConfigTest, FetchActivateAndTypedReads) {
  auto rc = Client();
  Await(rc->SetDefaultsAsync(LocalDefaults()));
  EXPECT_EQ(rc->Info().lastFetchStatus, LastFetchStatus::NoFetchYet);

  auto fetch = rc->FetchAsync(0);
  // The call itself sets Pending before it returns, so the status can be checked without waiting
  // for a worker.
  EXPECT_EQ(rc->Info().lastFetchStatus, LastFetchStatus::Pending);
  Await(fetch);
  EXPECT_FALSE(fetch.IsFaulted()) << fetch.Error();
  auto info = rc->Info();
  EXPECT_EQ(info.lastFetchStatus, LastFetchStatus::Success);
  EXPECT_GT(info.fetchTime.time_since_epoch().count(), 0);
  EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").LongValue(), 45) << "fetched values wait for activation";

  auto activate = rc->ActivateAsync();
  Await(activate);
  // True means the activation put newly fetched values in place. The second activation below has
  // nothing new and returns false.
  EXPECT_TRUE(activate.Result());
  auto gap = rc->GetValue("maxCountToShowAdmob");
  EXPECT_EQ(gap.LongValue(), 30);
  EXPECT_EQ(gap.source, ValueSource::RemoteValue);
  EXPECT_FALSE(rc->GetValue("hasFirstInterAd").BooleanValue());
  EXPECT_EQ(rc->GetValue("newGamePromotedName").StringValue(), "SKY RAID");
  auto share = rc->GetValue("customShareAppUrl");  // the template keeps the local default
  EXPECT_EQ(share.StringValue(), "http://share.example/app");
  EXPECT_EQ(share.source, ValueSource::DefaultValue);

  auto again = rc->ActivateAsync();
  Await(again);
  EXPECT_FALSE(again.Result()) << "nothing new to activate";
}

TEST_F(RemoteConfigTest, UnregisteredKeysReadTheValueActivatedInAnEarlierRun) {
  {
    // The inner scope destroys the first client, so the next one can know the values only from the
    // stored file.
    auto fresh = Client();
    auto v = fresh->GetValue("adMobOrUnityFactr");
    // With neither an activated value nor a default, the read falls back to a static value that
    // gives false, 0 and empty text.
    EXPECT_EQ(v.source, ValueSource::StaticValue);
    EXPECT_FALSE(v.BooleanValue());
    EXPECT_EQ(v.LongValue(), 0);
    EXPECT_EQ(v.StringValue(), "");
    Await(fresh->FetchAsync(0));
    Await(fresh->ActivateAsync());
  }
  // The next run: a new client, before any default is registered.
  auto next = Client();
  auto factor = next->GetValue("adMobOrUnityFactr");
  EXPECT_EQ(factor.LongValue(), 3);
  EXPECT_EQ(factor.source, ValueSource::RemoteValue);
  EXPECT_EQ(next->GetValue("neverSeen").source, ValueSource::StaticValue);
  EXPECT_GT(next->Info().fetchTime.time_since_epoch().count(), 0) << "the fetch time is kept too";
  // The local default for this key is 1, so reading 3 afterwards shows that registering defaults
  // does not cover activated values.
  Await(next->SetDefaultsAsync(LocalDefaults()));
  EXPECT_EQ(next->GetValue("adMobOrUnityFactr").LongValue(), 3) << "activated values win over defaults";
}

TEST_F(RemoteConfigTest, WithNoEndpointTheFetchFailsAtOnceAndDefaultsApply) {
  // Created directly because the Client helper would replace an empty endpoint with the server's
  // address.
  RemoteConfig::Settings offline;  // endpoint ""
  auto rc = RemoteConfig::Create(offline);
  Await(rc->SetDefaultsAsync(LocalDefaults()));
  auto fetch = rc->FetchAsync(0);
  // Checked without waiting: the failure is already in the task when the call returns.
  EXPECT_TRUE(fetch.IsCompleted()) << "no endpoint: nothing to wait for";
  EXPECT_TRUE(fetch.IsFaulted());
  EXPECT_EQ(rc->Info().lastFetchStatus, LastFetchStatus::Failure);
  EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").LongValue(), 45);
  EXPECT_TRUE(rc->GetValue("hasFirstInterAd").BooleanValue());
  EXPECT_EQ(hits.load(), 0);
}

TEST_F(RemoteConfigTest, FailedFetchesActivateNothingAndReadTheDefaults) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool refused;
    remote::FetchFailureReason reason;
  };
  const Case cases[] = {
      {"server error", 500, "oops", false, remote::FetchFailureReason::Error},
      {"throttled", 429, "", false, remote::FetchFailureReason::Throttled},
      {"not json", 200, "<html>", false, remote::FetchFailureReason::Invalid},
      {"no parameters", 200, R"({"conditions": []})", false, remote::FetchFailureReason::Invalid},
      {"refused", 200, kTemplate, true, remote::FetchFailureReason::Error},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the stored file so that no case can read or activate something left by an earlier
    // one.
    std::filesystem::remove(dir.File("remote_config.json"));
    Serve(c.status, c.body);
    // The refused case is set up with a good template, but the client is pointed at a closed port.
    // The failure therefore comes from the connection and not from the reply.
    auto rc = c.refused ? Client("http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/t.json")
                        : Client();
    Await(rc->SetDefaultsAsync(LocalDefaults()));
    auto fetch = rc->FetchAsync(0);
    Await(fetch);
    EXPECT_TRUE(fetch.IsFaulted());
    auto info = rc->Info();
    EXPECT_EQ(info.lastFetchStatus, LastFetchStatus::Failure);
    EXPECT_EQ(info.lastFetchFailureReason, c.reason);
    EXPECT_FALSE(info.lastFetchError.empty());
    auto activate = rc->ActivateAsync();
    Await(activate);
    // A failed fetch leaves nothing waiting, so activation reports false and the reads stay with
    // the defaults.
    EXPECT_FALSE(activate.Result());
    EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").LongValue(), 45);
    EXPECT_TRUE(rc->GetValue("hasFirstInterAd").BooleanValue());
    EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").source, ValueSource::DefaultValue);
  }
}

TEST_F(RemoteConfigTest, AFetchWithinTheCacheExpiryUsesNoNetwork) {
  auto rc = Client();
  Await(rc->FetchAsync(0));
  ASSERT_EQ(hits.load(), 1);
  auto firstTime = rc->Info().fetchTime;

  // The last fetch was moments ago, well within 3600 seconds, so the task is complete on return
  // and the recorded fetch time does not move.
  auto cached = rc->FetchAsync(3600);
  EXPECT_TRUE(cached.IsCompleted());
  EXPECT_FALSE(cached.IsFaulted());
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(rc->Info().lastFetchStatus, LastFetchStatus::Success);
  EXPECT_EQ(rc->Info().fetchTime, firstTime);

  Await(rc->FetchAsync(0));
  EXPECT_EQ(hits.load(), 2) << "an expiry of zero always asks the server";

  // The cache outlives the run: the next client's fetch within the hour stays local,
  // and what it fetched last time can still be activated.
  engine::Workers::WaitIdle();
  auto next = Client();
  Await(next->FetchAsync(3600));
  EXPECT_EQ(hits.load(), 2);
  auto activate = next->ActivateAsync();
  Await(activate);
  // The first client never activated what it fetched. A true result here shows that values waiting
  // for activation are stored as well as active ones.
  EXPECT_TRUE(activate.Result());
  EXPECT_EQ(next->GetValue("maxCountToShowAdmob").LongValue(), 30);
}

TEST_F(RemoteConfigTest, UnreadableStoredValuesAreSetAsideNotLost) {
  // JSON cut off in the middle, as an interrupted write could leave it.
  ASSERT_TRUE(engine::DataFiles::Write("remote_config.json", "{\"active\": [1,"));
  auto rc = Client();
  EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").source, ValueSource::StaticValue);
  // The damaged text must survive byte for byte under the other name.
  EXPECT_EQ(ReadAside("remote_config.json"), std::vector<std::string>{"{\"active\": [1,"});
  Await(rc->FetchAsync(0));
  Await(rc->ActivateAsync());
  // Read through one more client, so the value must have reached a newly written file and not just
  // the memory of the first.
  EXPECT_EQ(Client()->GetValue("maxCountToShowAdmob").LongValue(), 30);
}

// Each of these used to crash start-up (deep nesting: the copy of "active" recursed
// 400,000 times) or was undefined (a fetch time past 2262 overflowed the clock).
TEST_F(RemoteConfigTest, DamagedStoredValuesAreMovedAsideUnderNamesNeverReused) {
  const std::string deep = "{\"active\": " + std::string(400000, '[') + "}";
  const std::string cases[] = {
      deep,
      "{\"active\": {\"maxCountToShowAdmob\": 30}}",  // a value that is not text
      "{\"active\": {}, \"lastSuccessfulFetchMs\": \"soon\"}",
  };
  std::vector<std::string> written;
  for (auto& text : cases) {
    ASSERT_TRUE(engine::DataFiles::Write("remote_config.json", text));
    // The list grows with each round because files set aside earlier stay in the folder: one after
    // the first case, three after the last. A reused name would overwrite one and make the lists
    // differ.
    written.push_back(text);
    auto rc = Client();
    EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").source, ValueSource::StaticValue);
    // The file is moved and not copied, so the next start does not meet the same damage again.
    EXPECT_FALSE(engine::DataFiles::Exists("remote_config.json"));
    // Each gets a name of its own, also within the same second. The names say when,
    // not in which order, once the runs straddle a second: compare as sets.
    auto aside = ReadAside("remote_config.json");
    auto expected = written;
    std::sort(aside.begin(), aside.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(aside, expected);
  }
}

TEST_F(RemoteConfigTest, StoredFetchTimeOutOfRangeIsIgnoredAndTheValuesKept) {
  // A signed 64-bit count of nanoseconds ends near 9223372036854 ms, so the first value is just
  // past it. The second is the largest unsigned 64-bit number, which no signed one can hold, and
  // the third lies before the epoch.
  for (const char* ms : {"9300000000000", "18446744073709551615", "-5"}) {
    SCOPED_TRACE(ms);
    engine::Workers::WaitIdle();  // the last round's fetch stores its values on a worker
    ASSERT_TRUE(engine::DataFiles::Write(
        "remote_config.json",
        std::string(R"({"active": {"maxCountToShowAdmob": "30"}, "lastSuccessfulFetchMs": )") + ms + "}"));
    auto rc = Client();
    EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").LongValue(), 30);
    // A default time point is the epoch, which here means that no fetch time is known.
    EXPECT_EQ(rc->Info().fetchTime, std::chrono::system_clock::time_point{});
    // Only the time is unusable, so the file stays in place and its values still load.
    EXPECT_TRUE(ReadAside("remote_config.json").empty());
    // With no trusted fetch time the cache is stale: the next fetch asks the server.
    Await(rc->FetchAsync(3600));
    EXPECT_EQ(hits.load(), 1);
    // Back to zero so that each round can expect exactly one request.
    hits = 0;
  }
}

TEST_F(RemoteConfigTest, DeeplyNestedReplyIsRefusedAndTheDefaultsStay) {
  // The brackets are never closed, so the text is broken as well as deep.
  Serve(200, R"({"parameters": {"maxCountToShowAdmob": {"defaultValue": {"value": )" +
                 std::string(400000, '[') + "}}}}");
  auto rc = Client();
  Await(rc->SetDefaultsAsync(LocalDefaults()));
  auto fetch = rc->FetchAsync(0);
  Await(fetch);
  EXPECT_TRUE(fetch.IsFaulted());
  EXPECT_EQ(rc->Info().lastFetchFailureReason, remote::FetchFailureReason::Invalid);
  // Incomplete JSON would also be reported as Invalid. The message is what shows that the depth
  // limit stopped the parse.
  EXPECT_NE(rc->Info().lastFetchError.find("nested deeper than 64"), std::string::npos)
      << rc->Info().lastFetchError;
  Await(rc->ActivateAsync());
  EXPECT_EQ(rc->GetValue("maxCountToShowAdmob").LongValue(), 45);
}

TEST(RemoteConfigValue, TypedReadsOfText) {
  // Boolean and integer are two independent readings of the same text: "1" is true and 1, "true"
  // is true but 0, and "45" is 45 but false.
  struct Case {
    std::string data;
    bool boolean;
    int64_t integer;
  };
  const Case cases[] = {
      {"45", false, 45},
      {" 45 ", false, 45},
      {"45.9", false, 45},
      {"-3", false, -3},
      {"+7", false, 7},
      {"1", true, 1},
      {"0", false, 0},
      {"true", true, 0},
      {"TRUE", true, 0},
      {"on", true, 0},
      {"yes", true, 0},
      {"false", false, 0},
      {"maybe", false, 0},
      {"", false, 0},
      {"99999999999999999999", false, std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", false, std::numeric_limits<int64_t>::min()},
  };
  // Integer reads skip spaces around the number and stop at the decimal point, so "45.9" gives 45.
  // Text without a number gives 0, and twenty nines clamp to the 64-bit limit without wrapping.
  // The string read returns the text unchanged, spaces included.
  for (auto& c : cases) {
    SCOPED_TRACE("\"" + c.data + "\"");
    ConfigValue v{c.data, ValueSource::RemoteValue};
    EXPECT_EQ(v.BooleanValue(), c.boolean);
    EXPECT_EQ(v.LongValue(), c.integer);
    EXPECT_EQ(v.StringValue(), c.data);
  }
  EXPECT_EQ(remote::Variant(true).ToText(), "true");
  EXPECT_EQ(remote::Variant(45).ToText(), "45");
  EXPECT_EQ(remote::Variant("MORE GAMES").ToText(), "MORE GAMES");
  EXPECT_EQ(remote::Variant("MORE GAMES").type(), remote::Variant::Type::String);
}

TEST(RemoteTask, ContinuationsRunOnTheirThreads) {
  test::TempDir dir;
  engine::Application::SetDataDir(dir.path());
  // Starts at -1 so that a continuation that never ran differs from one that ran on the main
  // thread, which stores 0. It is atomic because a worker writes it.
  std::atomic<int> onWorker{-1};
  auto check = remote::App::CheckAndFixDependenciesAsync();
  auto after = check.ContinueWith([&](remote::Task<remote::DependencyStatus> t) {
    onWorker = engine::MainThread::IsMainThread() ? 0 : 1;
    EXPECT_EQ(t.Result(), remote::DependencyStatus::Available);
  });
  bool onMain = false;
  auto main = after.ContinueWithOnMainThread(
      [&](remote::Task<void>) { onMain = engine::MainThread::IsMainThread(); });
  // Waiting for the last task in the chain is enough, since it can complete only after the two
  // before it.
  Await(main);
  EXPECT_EQ(onWorker.load(), 1) << "the dependency answer is handled on a worker thread";
  EXPECT_TRUE(onMain);
  // The dependency check must leave no probe file behind in the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir.File(".remote_config_probe")));

  remote::App::SetDependencyStatusForTesting(remote::DependencyStatus::UnavailableMissing);
  auto failed = remote::App::CheckAndFixDependenciesAsync();
  Await(failed);
  EXPECT_EQ(failed.Result(), remote::DependencyStatus::UnavailableMissing);
  // The forced status is set through a static call, so it is cleared again for whatever runs next
  // in this process.
  remote::App::SetDependencyStatusForTesting(std::nullopt);

  // A continuation that throws faults the task it returns.
  remote::TaskCompletionSource<int> source;
  auto thrown =
      source.GetTask().ContinueWithOnMainThread([](remote::Task<int>) { throw std::runtime_error("boom"); });
  source.SetResult(4);
  // The second result is refused and the first one stays, which the read of 4 further down
  // confirms.
  EXPECT_FALSE(source.SetResult(5)) << "a task completes once";
  Await(thrown);
  EXPECT_TRUE(thrown.IsFaulted());
  EXPECT_EQ(thrown.Error(), "boom");
  EXPECT_EQ(source.GetTask().Result(), 4);
  engine::Application::SetDataDir("");
}

// A task whose source goes without completing it frees its continuations and what
// they captured (they once kept their own task alive, and with it the whole chain).
TEST(RemoteTask, ATaskThatNeverCompletesLetsGoOfItsContinuations) {
  auto captured = std::make_shared<int>(7);
  // Watches the captured object without keeping it alive, so it expires once the last continuation
  // holding a copy is gone.
  std::weak_ptr<int> watch = captured;
  bool ran = false;
  {
    remote::TaskCompletionSource<int> source;
    auto first =
        source.GetTask().ContinueWithOnMainThread([captured, &ran](remote::Task<int>) { ran = true; });
    auto second = first.ContinueWith([captured](remote::Task<void>) {});
    // Drops the test's own handle. From here on only the copies inside the two chained
    // continuations keep the object alive.
    captured.reset();
    EXPECT_FALSE(watch.expired()) << "held while the task may still complete";
  }
  // Runs anything that may have been queued for the main thread, so the flag below would reveal a
  // continuation that was called after its source had gone.
  engine::MainThread::Drain();
  EXPECT_TRUE(watch.expired()) << "the continuations outlived the task they wait for";
  EXPECT_FALSE(ran);

  // Completed as usual, a continuation whose caller kept no handle still runs.
  remote::TaskCompletionSource<int> source;
  int seen = 0;
  // The returned task is thrown away at once. The pending continuation must therefore be kept by
  // the task it waits for and not by the caller.
  source.GetTask().ContinueWithOnMainThread([&seen](remote::Task<int> t) { seen = t.Result(); });
  source.SetResult(9);
  // Completing the source is not enough, because this continuation is bound to the main thread and
  // runs when its queue is drained.
  engine::MainThread::Drain();
  EXPECT_EQ(seen, 9);
}
