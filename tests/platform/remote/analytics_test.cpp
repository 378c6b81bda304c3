// The analytics client: durable event log, this run's list, and the upload seam.
#include "platform/remote/analytics.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using remote::Analytics;

namespace {
// Exercises the Analytics client from naming an event to marking it uploaded. LogEvent checks the
// name, adds it to this run's list and stores it in a database; PendingBatch then reads waiting
// rows oldest first, and MarkUploaded or MarkRejected settles them by id. The client is static
// state shared by the whole process, so the fixture closes it and clears the list around each
// test, and tests that change the queue limit or the threading mode set it back. Tests use a file
// where a second process, connection or reopening matters, and a memory database elsewhere.
std::vector<std::string> Names(const std::vector<remote::AnalyticsEvent>& events) {
  std::vector<std::string> out;
  for (auto& e : events) out.push_back(e.name);
  return out;
}
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class AnalyticsClient : public testing::Test {
 protected:
  void SetUp() override {
    // No test opens the default file before this line has run, so it lands in the temporary
    // folder.
    engine::Application::SetDataDir(dir.path());
    Analytics::Close();
    Analytics::ClearSession();
  }
  void TearDown() override {
    Analytics::Close();
    Analytics::ClearSession();
    engine::Application::SetDataDir("");
  }
  test::TempDir dir;
  test::LogCapture log;
};
}  // namespace

TEST_F(AnalyticsClient, EventsAreStoredDurablyInTheAppDataFolderInOrder) {
  // Taken before the fork so that it is a lower bound for the child's time stamps as well.
  const int64_t before = NowMs();
  // A child process logs and dies without closing anything.
  pid_t pid = fork();
  if (pid == 0) {
    Analytics::LogEvent("CALL_UserRetention_Day_1");
    Analytics::LogEvent("CALL_Retention_DayCount_1");
    Analytics::LogEvent("CALL_Level_3_Complete");
    // _exit runs no destructors or exit handlers, so the rows found later were already written by
    // LogEvent itself.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(std::filesystem::exists(dir.File("analytics.db")));

  Analytics::LogEvent("CALL_RateBtn_Pressed");  // this process opens the same default file
  auto stored = Analytics::StoredEvents();
  EXPECT_EQ(Names(stored), (std::vector<std::string>{"CALL_UserRetention_Day_1", "CALL_Retention_DayCount_1",
                                                     "CALL_Level_3_Complete", "CALL_RateBtn_Pressed"}));
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_FALSE(stored[i].uploaded);
    EXPECT_GE(stored[i].atUnixMs, before);
    EXPECT_LE(stored[i].atUnixMs, NowMs());
    if (i > 0) {
      // Ids must rise strictly, while two events within one millisecond may share a time; hence GT
      // here and GE below.
      EXPECT_GT(stored[i].id, stored[i - 1].id);
      EXPECT_GE(stored[i].atUnixMs, stored[i - 1].atUnixMs);
    }
  }
  EXPECT_TRUE(log.Has("Analytics event: CALL_RateBtn_Pressed"));
  EXPECT_EQ(Analytics::SessionEvents(), (std::vector<std::string>{"CALL_RateBtn_Pressed"}))
      << "the session list is this process's own";
}

TEST_F(AnalyticsClient, SessionListKeepsThisRunsEventsUntilCleared) {
  Analytics::UseMemory();
  Analytics::LogEvent("CALL_MoreBtn_Click");
  Analytics::LogEvent("CALL_ShareGame_Pressed");
  EXPECT_EQ(Analytics::SessionEvents(),
            (std::vector<std::string>{"CALL_MoreBtn_Click", "CALL_ShareGame_Pressed"}));
  Analytics::ClearSession();
  EXPECT_TRUE(Analytics::SessionEvents().empty());
  EXPECT_EQ(Analytics::StoredEvents().size(), 2u) << "clearing the list keeps the stored events";
  EXPECT_FALSE(std::filesystem::exists(dir.File("analytics.db"))) << "memory mode writes nothing";
}

TEST_F(AnalyticsClient, AnUnopenableDatabaseIsLoggedOnceAndEventsStillReachTheLogAndTheList) {
  { std::ofstream(dir.File("not-a-folder")) << "x"; }
  // The parent of this folder is a regular file, so neither the folder nor a database in it can be
  // created.
  engine::Application::SetDataDir(dir.File("not-a-folder") + "/data");
  Analytics::LogEvent("CALL_Reward_Store");
  Analytics::LogEvent("CALL_Reward_LvlComp");
  EXPECT_FALSE(Analytics::IsOpen());
  EXPECT_EQ(Analytics::SessionEvents(),
            (std::vector<std::string>{"CALL_Reward_Store", "CALL_Reward_LvlComp"}));
  EXPECT_TRUE(log.Has("Analytics event: CALL_Reward_LvlComp"));
  int notices = 0;
  // The comparison adds 1 for each matching line. Two events were logged, so a count of 1 shows
  // that the notice is not repeated.
  for (auto& l : log.Lines()) notices += l.find("kept for this run only") != std::string::npos;
  EXPECT_EQ(notices, 1);
  // With no database the readers give empty lists and marking gives false; nothing throws.
  EXPECT_TRUE(Analytics::StoredEvents().empty());
  EXPECT_TRUE(Analytics::PendingBatch(10).empty());
  EXPECT_FALSE(Analytics::MarkUploaded({1}));

  // An explicit Open reports the same kind of failure through its result.
  EXPECT_FALSE(Analytics::Open(dir.File("not-a-folder") + "/analytics.db"));
}

TEST_F(AnalyticsClient, UploadSeamHandsOutPendingBatchesOldestFirst) {
  Analytics::UseMemory();
  for (int i = 1; i <= 5; ++i) Analytics::LogEvent("CALL_Level_" + std::to_string(i) + "_Complete");
  auto first = Analytics::PendingBatch(3);
  ASSERT_EQ(Names(first), (std::vector<std::string>{"CALL_Level_1_Complete", "CALL_Level_2_Complete",
                                                    "CALL_Level_3_Complete"}));
  // PendingBatch is a plain read: the same three events come back until MarkUploaded settles their
  // ids. An uploader that dies after reading therefore loses nothing.
  EXPECT_EQ(Names(Analytics::PendingBatch(3)), Names(first)) << "nothing is taken until it is marked";
  std::vector<int64_t> ids;
  for (auto& e : first) ids.push_back(e.id);
  EXPECT_TRUE(Analytics::MarkUploaded(ids));
  EXPECT_EQ(Names(Analytics::PendingBatch(10)),
            (std::vector<std::string>{"CALL_Level_4_Complete", "CALL_Level_5_Complete"}));
  // Delivered rows stay in the table with their flag set, so the total is still 5 while 2 are
  // pending.
  EXPECT_EQ(Analytics::StoredEvents().size(), 5u);
  EXPECT_TRUE(Analytics::StoredEvents()[0].uploaded);
}

TEST(AnalyticsNames, FitNameMakesOutsideTextPartOfAValidName) {
  // clang-format off
  const struct { const char* part; std::string want; } cases[] = {
      {"ASSAULT RIFLE",       "CALL_BuyWeapon_ASSAULT_RIFLE"},
      {"MARKSMAN RIFLE",      "CALL_BuyWeapon_MARKSMAN_RIFLE"},
      {"SMG",                 "CALL_BuyWeapon_SMG"},
      {"M4-A1 (gold)",        "CALL_BuyWeapon_M4_A1__gold_"},
      {"FUSIL \xc3\xa0 POMPE", "CALL_BuyWeapon_FUSIL___POMPE"},  // one '_' per character
      {"BAD\xff\x80" "BYTE",   "CALL_BuyWeapon_BAD__BYTE"},
      {"TAB\tNL\n",           "CALL_BuyWeapon_TAB_NL_"},
      {"",                    "CALL_BuyWeapon_"},
      {"A_VERY_LONG_DISPLAY_NAME_INDEED_FOR_A_GUN", "CALL_BuyWeapon_A_VERY_LONG_DISPLAY_NAME_"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The prefix is kept and the outside text is cut so that the whole fits into 40 characters.
    // The prefix takes 15, so 25 are left, which ends the long sample right after "NAME_".
    const std::string got = Analytics::FitName("CALL_BuyWeapon_", c.part);
    EXPECT_EQ(got, c.want) << c.part;
    // Whatever the outside text was, the result must pass the check that LogEvent makes, or the
    // event would be refused.
    EXPECT_TRUE(Analytics::IsValidEventName(got)) << got;
  }
}

TEST_F(AnalyticsClient, EventNamesAreCheckedWhenLogged) {
  Analytics::UseMemory();
  // clang-format off
  const struct { std::string name; bool ok; } cases[] = {
      {"CALL_Level_3_Complete", true},
      {"a", true},
      {std::string(40, 'x'), true},
      {"CALL_Retention_DayCount_12", true},
      {"", false},
      {std::string(41, 'x'), false},
      {"3CALL", false},
      {"_CALL", false},
      {"CALL_BuyWeapon_ASSAULT RIFLE", false},
      {"CALL-Rate", false},
      {"CALL_\xc3\xa9", false},
      {"CALL\nInjected", false},
  };
  // clang-format on
  std::vector<std::string> expected;
  // The accepted names show the rule: a letter first, then ASCII letters, digits or underscores,
  // 40 characters at most. 40 passes and 41 does not.
  for (const auto& c : cases) {
    EXPECT_EQ(Analytics::IsValidEventName(c.name), c.ok) << c.name;
    Analytics::LogEvent(c.name);
    // Collected in logging order, since the stored rows and the session list are both compared in
    // order.
    if (c.ok) expected.push_back(c.name);
  }
  EXPECT_EQ(Names(Analytics::StoredEvents()), expected) << "a bad name is neither stored";
  EXPECT_EQ(Analytics::SessionEvents(), expected) << "nor listed";
  int errors = 0;
  for (auto& l : log.Lines()) errors += l.find("refused the event name") != std::string::npos;
  // One error for each of the eight names marked false in the table.
  EXPECT_EQ(errors, 8);
  // The name is quoted with its newline turned into a question mark, so one bad name cannot break
  // the log into a false extra line.
  EXPECT_TRUE(log.Has("refused the event name \"CALL?Injected\"")) << "control characters are not logged raw";
}

TEST_F(AnalyticsClient, AFullQueueDropsTheOldestPendingEventsAndCountsThem) {
  Analytics::UseMemory();
  // With room for 3 pending events, E4 pushes out E1 and E5 pushes out E2.
  Analytics::SetQueueLimit(3);
  for (int i = 1; i <= 5; ++i) Analytics::LogEvent("E" + std::to_string(i));
  // The limit is static, so it goes back to the default; raising it does not bring the dropped
  // events back.
  Analytics::SetQueueLimit(Analytics::kDefaultQueueLimit);
  EXPECT_EQ(Names(Analytics::PendingBatch(10)), (std::vector<std::string>{"E3", "E4", "E5"}));
  auto stats = Analytics::Stats();
  EXPECT_EQ(stats.pending, 3);
  EXPECT_EQ(stats.dropped, 2);
  EXPECT_TRUE(log.Has("the queue is full"));

  // Delivered events do not count against the limit.
  std::vector<int64_t> ids;
  for (auto& e : Analytics::PendingBatch(10)) ids.push_back(e.id);
  ASSERT_TRUE(Analytics::MarkUploaded(ids));
  Analytics::SetQueueLimit(1);
  Analytics::LogEvent("E6");
  // E3 to E5 are delivered and take no room, so E6 fits into the queue of one. E7 then pushes E6
  // out, which takes the dropped count from 2 to 3.
  Analytics::LogEvent("E7");
  Analytics::SetQueueLimit(Analytics::kDefaultQueueLimit);
  EXPECT_EQ(Names(Analytics::PendingBatch(10)), (std::vector<std::string>{"E7"}));
  EXPECT_EQ(Analytics::Stats().dropped, 3);
  EXPECT_EQ(Analytics::Stats().delivered, 3);
}

// Receivers tell events apart by install id and row id together. An id used twice would make a new
// event look like a repeat of an old one, so ids must go on rising even after their rows are
// deleted.
TEST_F(AnalyticsClient, EventIdsAreNeverReusedAndTheInstallIdStaysWithTheDatabase) {
  const std::string path = dir.File("analytics.db");
  ASSERT_TRUE(Analytics::Open(path));
  const std::string install = Analytics::InstallId();
  EXPECT_EQ(install.size(), 36u);
  std::vector<int64_t> seen;
  // Deliver everything, let the history trim itself, drop through a one-event queue:
  // every new row still gets an id above all earlier ones.
  for (int round = 0; round < 3; ++round) {
    // Five more than the history keeps, so marking them all delivered forces old rows to be
    // deleted.
    for (int i = 0; i < static_cast<int>(Analytics::kDeliveredKept) + 5; ++i) Analytics::LogEvent("E");
    std::vector<int64_t> ids;
    for (auto& e : Analytics::PendingBatch(1000)) {
      ids.push_back(e.id);
      if (!seen.empty()) {
        // Also holds across rounds, because seen carries the ids of the earlier ones.
        EXPECT_GT(e.id, seen.back());
      }
      seen.push_back(e.id);
    }
    ASSERT_TRUE(Analytics::MarkUploaded(ids));
    EXPECT_EQ(Analytics::Stats().delivered, Analytics::kDeliveredKept) << "the history is trimmed";
    Analytics::SetQueueLimit(1);
    // D1 fills the queue of one and D2 pushes it out, so a pending row is deleted as well; the one
    // left is D2.
    Analytics::LogEvent("D1");
    Analytics::LogEvent("D2");
    Analytics::SetQueueLimit(Analytics::kDefaultQueueLimit);
    auto left = Analytics::PendingBatch(10);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_GT(left[0].id, seen.back());
    seen.push_back(left[0].id);
    // Settles D2 so that the next round starts with nothing pending; three rounds give the three
    // rejections checked below.
    ASSERT_TRUE(Analytics::MarkRejected({left[0].id}));
  }
  EXPECT_EQ(Analytics::Stats().rejected, 3);
  // The last stored row is the D2 of the final round, still in the table though rejected. Its
  // event id is the install id, a dash and the row id.
  EXPECT_EQ(Analytics::EventId(install, Analytics::StoredEvents().back()),
            install + "-" + std::to_string(seen.back()));

  Analytics::Close();
  ASSERT_TRUE(Analytics::Open(path));
  EXPECT_EQ(Analytics::InstallId(), install) << "kept across runs";
  // The file keeps its install id through Close and Open, while the memory database starts with
  // one of its own.
  Analytics::UseMemory();
  EXPECT_NE(Analytics::InstallId(), install) << "a fresh database is a fresh install";
}

// A file edited by hand or damaged on disk: rows whose name is no valid event name (not
// UTF-8, not text, missing) or whose time is absurd are rejected when read, never sent
// and never thrown; the sound rows around them go out as usual.
TEST_F(AnalyticsClient, DamagedRowsAreRejectedWhenReadAndTheRestStillGoesOut) {
  const std::string path = dir.File("analytics.db");
  ASSERT_TRUE(Analytics::Open(path));
  Analytics::LogEvent("CALL_Good_1");
  {
    // A second connection writes the rows straight into the table, past the name check in
    // LogEvent.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // clang-format off
    const char* rows[] = {
        "INSERT INTO events(name, at_unix_ms) VALUES(CAST(X'43414C4C5FFF' AS TEXT), 1797977424123)",  // CALL_\xff
        "INSERT INTO events(name, at_unix_ms) VALUES(X'43414C4C5F41', 1797977424123)",                // a blob
        "INSERT INTO events(name, at_unix_ms) VALUES(NULL, 1797977424123)",
        "INSERT INTO events(name, at_unix_ms) VALUES('CALL_Time_Min', -9223372036854775808)",
        "INSERT INTO events(name, at_unix_ms) VALUES('CALL_Time_Max', 9223372036854775807)",
        "INSERT INTO events(name, at_unix_ms) VALUES('CALL_Time_Text', 'soon')",
        "INSERT INTO events(name, at_unix_ms) VALUES('CALL_\xc3\xa9t\xc3\xa9', 1797977424123)",
    };
    // clang-format on
    for (const char* sql : rows)
      ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(raw);
  }
  Analytics::Close();
  ASSERT_TRUE(Analytics::Open(path));  // the count of pending rows is read again
  Analytics::LogEvent("CALL_Good_2");
  // 1 sound row, 7 damaged ones and 1 sound row make 9. Damaged rows still count as pending here,
  // because none has been read yet.
  EXPECT_EQ(Analytics::PendingCount(), 9);

  // This read is what finds and rejects the damaged rows. The counts change from 9 pending to 2
  // pending and 7 rejected, so Stats must be asked after it.
  auto batch = Analytics::PendingBatch(100);
  EXPECT_EQ(Names(batch), (std::vector<std::string>{"CALL_Good_1", "CALL_Good_2"}));
  auto stats = Analytics::Stats();
  EXPECT_EQ(stats.pending, 2);
  EXPECT_EQ(stats.rejected, 7);
  EXPECT_TRUE(log.Has("7 damaged event(s) in the queue were rejected"));
  auto stored = Analytics::StoredEvents();
  // Rejected rows are flagged and not deleted, so all 9 are still listed.
  ASSERT_EQ(stored.size(), 9u);
  int damaged = 0;
  for (auto& e : stored) {
    damaged += e.damaged;
    if (e.damaged) {
      EXPECT_TRUE(e.rejected) << e.id;
    }
  }
  EXPECT_EQ(damaged, 7);
  // Index 1 is the first row inserted by hand, right after CALL_Good_1. The bad byte comes back
  // unchanged.
  EXPECT_EQ(stored[1].name, "CALL_\xff") << "kept as stored, for the dump to show";
  EXPECT_EQ(Analytics::PendingBatch(100).size(), 2u) << "rejected once, not again";
}

// A queue far over its limit (3x the limit plus some) is trimmed in steps off the
// caller's thread: LogEvent drops at most one step, and the queue ends at its limit with
// the newest events kept. Without threads (the web build) one step runs per drain.
TEST_F(AnalyticsClient, AQueueFarOverItsLimitIsTrimmedInSteps) {
  for (bool singleThreaded : {false, true}) {
    SCOPED_TRACE(singleThreaded ? "single-threaded" : "worker");
    engine::Workers::SetSingleThreaded(singleThreaded);
    Analytics::UseMemory();
    for (int i = 0; i < 7000; ++i) Analytics::LogEvent("CALL_Old");
    // Setting the limit while 7000 rows wait makes the very next LogEvent start the trim.
    Analytics::SetQueueLimit(100);
    Analytics::LogEvent("CALL_New_1");
    if (singleThreaded) {
      EXPECT_GT(Analytics::PendingCount(), 100) << "LogEvent leaves the trim to its steps";
      engine::MainThread::Drain();
      // 7001 rows are waiting. One step of up to 2000 in LogEvent and one in the drain leave at
      // least 3001, so a larger drop means that a single call did too much.
      EXPECT_GE(Analytics::PendingCount(), 7001 - 2 * 2000) << "one step per drain";
    }
    // Events logged while the trim runs (handed over when a step holds the database)
    // are all stored, in order.
    std::vector<std::string> during;
    // At most 40 rounds, so these events and the two CALL_New ones stay under the limit of 100 and
    // none of them may be trimmed.
    for (int i = 0; i < 40 && Analytics::Trimming(); ++i) {
      during.push_back("CALL_During_" + std::to_string(i));
      Analytics::LogEvent(during.back());
      // Without a worker the trim moves on only when the main thread drains.
      if (singleThreaded) engine::MainThread::Drain();
    }
    // Waits for the worker first and drains second, so that whatever its last step handed to the
    // main thread has also run before the checks.
    engine::Workers::WaitIdle();
    engine::MainThread::Drain();
    EXPECT_FALSE(Analytics::Trimming());
    Analytics::LogEvent("CALL_New_2");
    EXPECT_EQ(Analytics::PendingCount(), 100);
    auto stats = Analytics::Stats();
    // 7000 old events, CALL_New_1, CALL_New_2 and those logged during the trim were stored; all
    // but the 100 left must be counted as dropped.
    EXPECT_EQ(stats.dropped, static_cast<int64_t>(7002 + during.size()) - 100);
    auto left = Analytics::PendingBatch(1000);
    ASSERT_EQ(left.size(), 100u);
    const auto names = Names(left);
    // Takes the tail of the queue, with two places more than during for the CALL_New events. It
    // must come before the inserts below, which change the size of during.
    std::vector<std::string> newest(names.end() - static_cast<long>(during.size()) - 2, names.end());
    during.insert(during.begin(), "CALL_New_1");
    during.push_back("CALL_New_2");
    EXPECT_EQ(newest, during);
    // Both settings are static and would otherwise carry over into later tests.
    Analytics::SetQueueLimit(Analytics::kDefaultQueueLimit);
    engine::Workers::SetSingleThreaded(false);
  }
}

// Another process holds the database past its busy time-out: the event is kept in memory
// and stored, in its place, with the next one.
TEST_F(AnalyticsClient, AnEventThatCannotBeStoredYetIsStoredWithTheNext) {
  // A file is needed here, since another connection has to lock the same database.
  const std::string path = dir.File("analytics.db");
  ASSERT_TRUE(Analytics::Open(path));
  Analytics::LogEvent("CALL_Before");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  Analytics::LogEvent("CALL_Held");
  // The held event is not in the table yet, though reading still works beside the other
  // connection's transaction.
  EXPECT_EQ(Names(Analytics::StoredEvents()), (std::vector<std::string>{"CALL_Before"}));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Storing this event first writes the waiting one, which keeps the order in which they were
  // logged.
  Analytics::LogEvent("CALL_After");
  EXPECT_EQ(Names(Analytics::StoredEvents()),
            (std::vector<std::string>{"CALL_Before", "CALL_Held", "CALL_After"}));
  // The event that waited in memory is counted once, not once for each attempt.
  EXPECT_EQ(Analytics::PendingCount(), 3);
}
