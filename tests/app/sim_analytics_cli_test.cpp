// tarvion-sim's analytics and store commands against what a damaged or busy file holds:
// a bad byte is shown as U+FFFD and never ends the command, a read-only command makes
// nothing, and a database held by another process makes `flush` fail instead of
// sending the same events again and again.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/sim_child.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// A child ended by a signal gives -1, so a crash cannot pass for either exit code the tests
// expect, 0 or 1.
int ExitCode(const test::SimOutcome& o) {
  return WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1;
}

// A final newline adds no empty entry, but a blank line in the middle is kept and counts towards
// the sizes the tests assert.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Each statement commits by itself, and the connection is closed before returning, so the next
// tarvion-sim process finds the rows in place and no lock left by this helper. The tables must
// already exist, because opening a missing path would only give an empty database.
void Exec(const std::string& path, const std::vector<std::string>& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  for (auto& s : sql) EXPECT_EQ(sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << s;
  sqlite3_close(db);
}

const std::string kFfd = "\xef\xbf\xbd";  // U+FFFD

// A collector that counts the records it receives.
struct Collector {
  // Atomic because the handler runs on a server thread while the test reads the count. Declared
  // before the server, so it is built first and outlives it.
  std::atomic<int> records{0};
  test::LocalHttpServer server{[this](httplib::Server& s) {
    s.Post("/topics/events", [this](const httplib::Request& req, httplib::Response& res) {
      // Counts each quoted "key" in the body: a batch with two of them adds 2. Moving `at` on by
      // one keeps find from returning the same match forever.
      std::string::size_type at = 0;
      while ((at = req.body.find("\"key\"", at)) != std::string::npos) ++records, ++at;
      res.set_content("{}", "application/vnd.kafka.v2+json");
    });
  }};
  std::string Flag() const { return "analytics.collector=" + server.Url("/topics/events"); }
};

}  // namespace

TEST(SimAnalytics, ADamagedRowIsShownRejectedAndTheCommandsKeepWorking) {
  test::TempDir dir;
  Collector collector;
  // A run of the game leaves a queue; then one row's name and another's time are damaged.
  auto made = test::RunSim({"analytics", "flush", "--data-dir", dir.path()});
  // This flush also creates the database and its events table, which the inserts below need.
  ASSERT_EQ(ExitCode(made), 0) << made.out;  // an empty queue: nothing to send
  const std::string db = dir.File("analytics.db");
  // Rows 1 and 4 are sound. Row 2 carries the byte FF, which UTF-8 never uses; casting a blob to
  // TEXT stores it unchanged. Row 3 has the smallest 64-bit integer as its time.
  Exec(db, {"INSERT INTO events(name, at_unix_ms) VALUES('CALL_Good_1', 1797977424123)",
            "INSERT INTO events(name, at_unix_ms) VALUES(CAST(X'43414C4C5FFF41' AS TEXT), 1797977424123)",
            "INSERT INTO events(name, at_unix_ms) VALUES('CALL_Time', -9223372036854775808)",
            "INSERT INTO events(name, at_unix_ms) VALUES('CALL_Good_2', 1797977424124)"});

  auto dump = test::RunSim({"analytics", "dump", "--data-dir", dir.path()});
  ASSERT_EQ(ExitCode(dump), 0) << dump.out;
  auto lines = Lines(dump.out);
  ASSERT_EQ(lines.size(), 4u) << dump.out;
  EXPECT_NE(lines[1].find("\"name\":\"CALL_" + kFfd + "A\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"state\":\"rejected\",\"damaged\":true"), std::string::npos) << lines[1];
  // The extreme time must come out as a date far before year 0, without wrapping round, and the
  // row after it must still be listed.
  EXPECT_NE(lines[2].find("\"time\":\"-292275055-05-16T16:47:04.192Z\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("\"state\":\"pending\""), std::string::npos) << lines[3];

  auto flush = test::RunSim({"analytics", "flush", "--data-dir", dir.path(), "--set", collector.Flag()});
  EXPECT_EQ(ExitCode(flush), 0) << flush.out;
  // The four rows split into 2 sent and 2 rejected; the collector's own count then confirms the
  // sent figure independently.
  EXPECT_NE(flush.out.find("\"outcome\":\"delivered\",\"sent\":2"), std::string::npos) << flush.out;
  EXPECT_NE(flush.out.find("\"rejected\":2"), std::string::npos) << flush.out;
  EXPECT_EQ(collector.records.load(), 2) << "the damaged rows never leave";

  auto script = test::RunSim({"script", "/dev/null", "--data-dir", dir.path()});
  EXPECT_EQ(ExitCode(script), 0) << script.out;
}

TEST(SimAnalytics, FlushFailsWhileAnotherProcessHoldsTheDatabase) {
  test::TempDir dir;
  Collector collector;
  ASSERT_EQ(ExitCode(test::RunSim({"analytics", "flush", "--data-dir", dir.path()})), 0);
  const std::string path = dir.File("analytics.db");
  Exec(path, {"INSERT INTO events(name, at_unix_ms) VALUES('CALL_Held', 1797977424123)"});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the write lock at once instead of at the first write. It is held until flush
  // has exited, so flush can send the event but cannot record that it did.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto flush = test::RunSim({"analytics", "flush", "--data-dir", dir.path(), "--set", collector.Flag()});
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The collector accepted the event, yet the run must count as failed, since its result could not
  // be stored.
  EXPECT_EQ(ExitCode(flush), 1) << flush.out;
  EXPECT_NE(flush.out.find("\"outcome\":\"failed\""), std::string::npos) << flush.out;
  EXPECT_EQ(collector.records.load(), 1) << "sent once, not again and again";
}

TEST(SimAnalytics, ReadOnlyCommandsOnAMissingFolderCreateNothing) {
  test::TempDir dir;
  const std::string missing = dir.File("never");
  auto pending = test::RunSim({"analytics", "pending", "--data-dir", missing});
  EXPECT_EQ(ExitCode(pending), 0);
  EXPECT_NE(pending.out.find("\"pending\":0"), std::string::npos) << pending.out;
  EXPECT_NE(pending.out.find("\"installId\":\"\""), std::string::npos) << pending.out;
  auto dump = test::RunSim({"analytics", "dump", "--data-dir", missing});
  EXPECT_EQ(ExitCode(dump), 0);
  EXPECT_EQ(dump.out, "");
  // Checked last, so it covers both commands above.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(SimStore, DumpShowsANonUtf8KeyWithReplacementCharactersAndTheWholeStore) {
  test::TempDir dir;
  ASSERT_EQ(ExitCode(test::RunSim({"store", "set", "Cash", "int", "250", "--data-dir", dir.path()})), 0);
  // The store set above made the prefs table and the first of the three expected lines. Here type
  // 3 goes with svalue and type 1 with ivalue, and the bad byte sits in both a key and a value.
  Exec(dir.File("settings.db"),
       {"INSERT INTO prefs(key, type, svalue) VALUES(CAST(X'4241ff44' AS TEXT), 3, CAST(X'76ff' AS TEXT))",
        "INSERT INTO prefs(key, type, ivalue) VALUES('Zeta', 1, 7)"});
  auto dump = test::RunSim({"store", "dump", "--data-dir", dir.path()});
  EXPECT_EQ(ExitCode(dump), 0) << dump.out;
  auto lines = Lines(dump.out);
  ASSERT_EQ(lines.size(), 3u) << dump.out;
  EXPECT_NE(dump.out.find("\"key\":\"BA" + kFfd + "D\""), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\"value\":\"v" + kFfd + "\""), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\"key\":\"Zeta\""), std::string::npos) << "the rest is still printed";
}
