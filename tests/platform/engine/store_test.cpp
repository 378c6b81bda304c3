// The settings store: typed values and defaults, transactions, persistence, crash
// safety, damaged files and failed writes.
#include "platform/engine/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/bit_cast.h"
#include "platform/engine/store/default_store.h"
#include "platform/engine/store/sqlite_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {
// Checks the settings store through its common interface, first with the same tests for the memory
// and SQLite versions, then with tests of the SQLite file itself. The file tests work in temporary
// folders: they write from a child process, kill a writer, damage the file, or block writes
// through a second database connection, and then reopen the path to see what really reached the
// disk. Captured log lines show whether trouble was reported. The last tests cover the
// process-wide current store, which they must reset when done.
constexpr const char* kWriteFailed = "Could not store preference value";

// A file that cannot be opened reads as an empty string. Binary mode keeps the bytes exact for
// comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The mode is added to binary output; the default replaces what the file held.
void WriteAll(const std::string& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(path, std::ios::binary | std::ios::out | mode);
  out << bytes;
}
// Files in `dir` whose name starts with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    if (n.rfind(prefix, 0) == 0) out.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting gives the callers a stable list.
  std::sort(out.begin(), out.end());
  return out;
}
// Runs `body` in a forked child process; returns its wait status.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit skips the exit handlers and stream buffers inherited from the test process. Objects
  // local to the body, such as a store, are destroyed before this when the body returns.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}
// Works on its own connection, beside whatever store has the file open. A failed ASSERT leaves
// only this helper; the calling test goes on.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// [SECTION] Behaviour shared by both stores

struct Kind {
  const char* name;
  // Gets a folder to keep files in; the memory version ignores it.
  std::function<std::unique_ptr<SettingsStore>(const std::string& dir)> make;
};
void PrintTo(const Kind& c, std::ostream* os) {
  *os << c.name;
}
const Kind kKinds[] = {
    {"Memory", [](const std::string&) { return MakeMemoryStore(); }},
    {"Sqlite", [](const std::string& dir) { return MakeSqliteStore(dir + "/settings.db"); }},
};

class EveryStore : public testing::TestWithParam<Kind> {
 protected:
  test::TempDir dir;
  // Declared after dir because it needs the path. Members are destroyed in reverse order, so the
  // store closes its file before the folder goes.
  std::unique_ptr<SettingsStore> store = GetParam().make(dir.path());
};
}  // namespace

TEST_P(EveryStore, ValuesReadBackExactly) {
  // A NaN with extra bits set, to show that the bits are kept and not just the fact that it is a
  // NaN.
  const float nanWithPayload = engine::BitCast<float>(0x7fc12345u);
  const int32_t ints[] = {0, 1, 2, -1, INT_MIN, INT_MAX};
  // Edge values: negative zero, a denormal, the largest finite float, both infinities and the NaN.
  const float floats[] = {0.1f, -0.0f, 1e-45f, FLT_MAX, -FLT_MIN, INFINITY, -INFINITY, nanWithPayload};
  const std::string texts[] = {
      "", "Cash", "2024-05-01 13:45:10", "héllo wörld ✓", std::string("a\0b", 3), std::string(100000, 'x')};
  for (int32_t v : ints) {
    ASSERT_TRUE(store->SetInt("int", v));
    // 77 is not among the test values, so a lost write cannot pass by returning the default.
    EXPECT_EQ(store->GetInt("int", 77), v);
  }
  for (float v : floats) {
    ASSERT_TRUE(store->SetFloat("float", v));
    // Compared as bits, because a NaN does not equal itself and -0.0 equals 0.0.
    EXPECT_EQ(engine::BitCast<uint32_t>(store->GetFloat("float", 7.0f)), engine::BitCast<uint32_t>(v)) << v;
  }
  for (const auto& v : texts) {
    ASSERT_TRUE(store->SetString("text", v));
    EXPECT_EQ(store->GetString("text", "def"), v);
  }
  // A stored 2 is just 2: reading booleans as "exactly 1" is the caller's business.
  store->SetInt("IsRateDone", 2);
  EXPECT_EQ(store->GetInt("IsRateDone", 0), 2);
}

TEST_P(EveryStore, AbsentKeysAndKeysOfAnotherTypeReadAsTheDefault) {
  store->SetInt("i", 5);
  store->SetFloat("f", 2.5f);
  store->SetString("s", "text");
  // What each getter should return for one key, given the defaults -1, -1.5 and "d".
  struct Read {
    const char* key;
    int32_t i;
    float f;
    std::string s;
  };
  const Read reads[] = {
      {"absent", -1, -1.5f, "d"},                                                   // never written
      {"i", 5, -1.5f, "d"},                                                         // only GetInt sees it
      {"f", -1, 2.5f, "d"},       {"s", -1, -1.5f, "text"}, {"I", -1, -1.5f, "d"},  // keys are case-sensitive
  };
  for (const auto& r : reads) {
    EXPECT_EQ(store->GetInt(r.key, -1), r.i) << r.key;
    EXPECT_EQ(store->GetFloat(r.key, -1.5f), r.f) << r.key;
    EXPECT_EQ(store->GetString(r.key, "d"), r.s) << r.key;
  }
  // Writing another type replaces the value and its type.
  store->SetString("i", "now text");
  // The integer 5 must be gone rather than kept beside the text.
  EXPECT_EQ(store->GetInt("i", -1), -1);
  EXPECT_EQ(store->GetString("i"), "now text");
}

TEST_P(EveryStore, HasKeyDeleteKeyDeleteAllAndAllSortedByKey) {
  store->SetInt("b", 1);
  store->SetFloat("a", 0.5f);
  store->SetString("B", "x");
  store->SetInt("HasWeaponNumber12", 1);
  // This name is a prefix of the one above, so the delete below shows that keys match whole.
  store->SetInt("HasWeaponNumber1", 0);
  auto all = store->All();
  std::vector<std::string> keys;
  for (auto& [k, v] : all) keys.push_back(k);
  // Plain byte order: capitals come before small letters, and a shorter name before a longer one
  // that starts with it.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "HasWeaponNumber1", "HasWeaponNumber12", "a", "b"}));
  // Index 3 is key "a" and index 0 is key "B". std::get throws if the value came back with another
  // type.
  EXPECT_EQ(std::get<float>(all[3].second), 0.5f);
  EXPECT_EQ(std::get<std::string>(all[0].second), "x");

  EXPECT_TRUE(store->HasKey("HasWeaponNumber1"));
  EXPECT_TRUE(store->DeleteKey("HasWeaponNumber1"));
  EXPECT_FALSE(store->HasKey("HasWeaponNumber1"));
  EXPECT_TRUE(store->HasKey("HasWeaponNumber12"));
  EXPECT_EQ(store->GetInt("HasWeaponNumber1", 9), 9);
  // Deleting a key that does not exist counts as success.
  EXPECT_TRUE(store->DeleteKey("never-there"));
  EXPECT_TRUE(store->DeleteAll());
  EXPECT_TRUE(store->All().empty());
  EXPECT_FALSE(store->HasKey("b"));
}

TEST_P(EveryStore, TransactionLandsWholeOrNotAtAll) {
  store->SetInt("cash", 100);
  store->SetString("weapon", "pistol");

  EXPECT_FALSE(store->Transaction([&] {
    store->SetInt("cash", 40);
    store->SetString("weapon", "rifle");
    // cash is overwritten and then deleted, so the rollback has to bring back a key that is
    // missing by then.
    store->DeleteKey("cash");
    EXPECT_FALSE(store->HasKey("cash")) << "the body sees its own writes";
    return false;
  }));
  EXPECT_EQ(store->GetInt("cash"), 100);
  EXPECT_EQ(store->GetString("weapon"), "pistol");

  EXPECT_TRUE(store->Transaction([&] {
    store->SetInt("cash", 40);
    store->SetString("weapon", "rifle");
    return true;
  }));
  EXPECT_EQ(store->GetInt("cash"), 40);
  EXPECT_EQ(store->GetString("weapon"), "rifle");

  // A body that throws undoes its writes and the exception goes on.
  EXPECT_THROW(store->Transaction([&]() -> bool {
    store->SetInt("cash", 0);
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  // 40 comes from the transaction that was committed above.
  EXPECT_EQ(store->GetInt("cash"), 40);
  EXPECT_TRUE(store->SetInt("cash", 41)) << "the store still works after the throw";
}

TEST_P(EveryStore, NestedTransactionsUndoOnlyTheirOwnLevel) {
  store->SetInt("a", 1);
  store->SetInt("b", 1);
  store->SetInt("c", 1);
  EXPECT_TRUE(store->Transaction([&] {
    store->SetInt("a", 2);
    EXPECT_FALSE(store->Transaction([&] {
      store->SetInt("b", 2);
      return false;
    }));
    EXPECT_TRUE(store->Transaction([&] {
      store->SetInt("c", 2);
      // A third level: its result becomes the result of the second level, so both are committed.
      return store->Transaction([&] { return store->SetInt("c", 3); });
    }));
    return true;
  }));
  // a was written by the outer level, b was undone with its own level, and c has the value of the
  // innermost level.
  EXPECT_EQ(store->GetInt("a"), 2);
  EXPECT_EQ(store->GetInt("b"), 1);
  EXPECT_EQ(store->GetInt("c"), 3);

  EXPECT_FALSE(store->Transaction([&] {
    // The inner level succeeds with 9, but that lasts only if the outer level is committed too.
    store->Transaction([&] { return store->SetInt("a", 9); });
    return false;  // the outer level takes the inner, committed level with it
  }));
  EXPECT_EQ(store->GetInt("a"), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryStore, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// [SECTION] The SQLite store on disk

namespace {
class SqliteStoreFile : public testing::Test {
 protected:
  test::TempDir dir;
  std::string path = dir.File("settings.db");
  // Captures from before the test body on, so lines logged while a store opens are seen.
  test::LogCapture log;
};
}  // namespace

TEST_F(SqliteStoreFile, ValuesSurviveAProcessRestart) {
  // The float next to 0.3. Stored as a short decimal such as 0.3, it would read back as its
  // neighbour, and the bit comparison would fail.
  const float sens = std::nextafter(0.3f, 1.0f);
  int status = InChild([&] {
    // Opened inside the child, so the values below can reach the parent only through the file.
    auto s = MakeSqliteStore(path);
    bool ok = s->SetInt("Cash", 1250) && s->SetFloat("AimSensitivity", sens) &&
              s->SetString("First_Open_Date", "5/1/2024 1:45:10 PM") && s->SetInt("gone", 1) &&
              s->DeleteKey("gone");
    return ok ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto s = MakeSqliteStore(path);
  EXPECT_EQ(s->GetInt("Cash"), 1250);
  EXPECT_EQ(engine::BitCast<uint32_t>(s->GetFloat("AimSensitivity")), engine::BitCast<uint32_t>(sens));
  EXPECT_EQ(s->GetString("First_Open_Date"), "5/1/2024 1:45:10 PM");
  // Set and deleted in the child; the delete must survive the restart as well.
  EXPECT_FALSE(s->HasKey("gone"));
  EXPECT_FALSE(log.Has("moved it aside"));
}

namespace {
struct CrashCase {
  const char* name;
  bool transaction;  // each round of writes in one Transaction, or key by key
};
void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.name;
}
class SqliteStoreCrash : public testing::TestWithParam<CrashCase> {};

constexpr int kIntKeys = 6;
// Long enough to spill over several pages, so a torn write would show.
std::string TextFor(int32_t n) {
  std::string s = "value-" + std::to_string(n) + "-";
  while (s.size() < 6000) s += std::to_string(n * 7919 + static_cast<int32_t>(s.size()));
  return s;
}
}  // namespace

// A writer killed at a random moment leaves every key with its old or its new value,
// and every write that had returned is there.
TEST_P(SqliteStoreCrash, KilledWriterLeavesOldOrNewValuesAndKeepsFinishedWrites) {
  test::TempDir dir;
  const std::string path = dir.File("settings.db");
  const bool tx = GetParam().transaction;
  // A fixed seed repeats the same delays, though where the kill lands still depends on scheduling.
  std::mt19937 rng(12345);
  // The rounds share one file, so each writer continues from what the last killed one left behind.
  for (int round = 0; round < 4; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      auto s = MakeSqliteStore(path);
      // n0 is the first key written in a round, so it holds the newest number after a kill.
      // Starting one above it keeps the round numbers rising.
      for (int32_t n = s->GetInt("n0", 0) + 1;; ++n) {
        auto writeAll = [&] {
          bool ok = true;
          // &= does not short-circuit, so the remaining keys are written even after a failure.
          for (int k = 0; k < kIntKeys; ++k) ok &= s->SetInt("n" + std::to_string(k), n);
          ok &= s->SetString("text", TextFor(n));
          ok &= s->SetFloat("float", static_cast<float>(n) + 0.5f);
          return ok;
        };
        bool ok = tx ? s->Transaction(writeAll) : writeAll();
        // A normal exit fails the WIFSIGNALED check in the parent, so a write error is not
        // mistaken for the kill.
        if (!ok) _exit(3);
        // Reported only once every write of round n has returned.
        if (write(fds[1], &n, sizeof n) != sizeof n) _exit(4);
      }
    }
    // With the parent's copy of the write end open, the draining loop below would wait forever
    // instead of reaching the end of the pipe.
    close(fds[1]);
    int32_t reported = 0;
    // Blocks until the first full round is done, so the kill does not hit a store that is still
    // being created.
    ASSERT_EQ(read(fds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
    usleep(std::uniform_int_distribution<int>(0, 30000)(rng));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    // Reads the reports left in the pipe after the kill; the last one is the newest round known to
    // be finished.
    for (int32_t more; read(fds[0], &more, sizeof more) == static_cast<ssize_t>(sizeof more);)
      reported = more;
    close(fds[0]);

    auto s = MakeSqliteStore(path);
    // Every key in writing order, with the round number its value belongs to.
    std::vector<int32_t> seen;
    for (int k = 0; k < kIntKeys; ++k) seen.push_back(s->GetInt("n" + std::to_string(k), -1));
    std::string text = s->GetString("text", "");
    // Skips the 6 characters of "value-"; atoi stops at the dash after the number.
    int32_t textRound = std::atoi(text.c_str() + 6);
    EXPECT_EQ(text, TextFor(textRound)) << "torn text value";
    seen.push_back(textRound);
    float f = s->GetFloat("float", -1.0f);
    // The writer stores n + 0.5, so the floor gives the round number back and the fraction must be
    // exactly one half.
    EXPECT_EQ(f, std::floor(f) + 0.5f) << "torn float value";
    seen.push_back(static_cast<int32_t>(std::floor(f)));

    // The front is n0, written first, and the back is the float, written last, so the back is the
    // oldest value.
    const int32_t newest = seen.front();
    EXPECT_GE(seen.back(), reported) << "a write that had returned was lost";
    // The round after the last report may be under way or complete but not yet reported; the bound
    // leaves one more round of slack.
    EXPECT_LE(newest, reported + 2);
    for (size_t i = 1; i < seen.size(); ++i) {
      if (tx) {
        EXPECT_EQ(seen[i], newest) << "half a transaction landed, key " << i;
      } else {
        // Key by key: a prefix holds round N+1, the rest round N.
        EXPECT_TRUE(seen[i] == seen[i - 1] || seen[i] == seen[i - 1] - 1) << "key " << i;
        // Together with the check above this allows a single step down: 8 8 8 7 7 7 7 7 passes,
        // while 8 7 6 fails at the 6.
        EXPECT_GE(seen[i], newest - 1) << "key " << i;
      }
    }
    // A killed writer must be recovered from in place, not treated as a damaged file.
    EXPECT_TRUE(FilesStartingWith(dir.path(), "settings.db.corrupt").empty()) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SqliteStoreCrash,
                         testing::Values(CrashCase{"KeyByKey", false}, CrashCase{"Transaction", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// [SECTION] Damaged files are moved aside, never deleted

namespace {
struct Damage {
  const char* name;
  // Puts the damage at the path before the store under test is opened.
  std::function<void(const std::string& path)> apply;
  bool isFile;  // the thing moved aside is a file whose bytes can be compared
};
void PrintTo(const Damage& c, std::ostream* os) {
  *os << c.name;
}
class SqliteStoreDamage : public testing::TestWithParam<Damage> {};

const Damage kDamages[] = {
    {"NotADatabase",
     [](const std::string& p) {
       std::string junk;
       std::mt19937 rng(1);
       // The seed is fixed, so the junk is the same in each run.
       for (int i = 0; i < 5000; ++i) junk += static_cast<char>(rng());
       WriteAll(p, junk);
     },
     true},
    {"DamagedPages",
     [](const std::string& p) {
       {
         // 200 values of 1000 bytes make the file far larger than the part overwritten below.
         auto s = MakeSqliteStore(p);
         for (int i = 0; i < 200; ++i)
           s->SetString("key" + std::to_string(i), std::string(1000, 'a' + i % 26));
       }  // closing checkpoints the log into the file
       // Opened for reading and writing without truncation, so the rest of the file stays as it
       // was.
       std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
       // Overwrites bytes 12288 to 20479. The start of the file stays intact, so it still looks
       // like a database and the damage lies further in.
       f.seekp(4096 * 3);
       f << std::string(8192, '\x5a');
     },
     true},
    {"ForeignTable",
     [](const std::string& p) { Sql(p, "CREATE TABLE prefs(a, b); INSERT INTO prefs VALUES(1, 2)"); }, true},
    {"FolderInTheWay", [](const std::string& p) { fs::create_directory(p); }, false},
};
}  // namespace

TEST_P(SqliteStoreDamage, IsMovedAsideWithALogLineAndAFreshStoreStarts) {
  test::TempDir dir;
  test::LogCapture log;
  const std::string path = dir.File("settings.db");
  GetParam().apply(path);
  // Read before the store opens, because opening moves the file away.
  const std::string original = GetParam().isFile ? ReadAll(path) : "";

  auto s = MakeSqliteStore(path);
  auto aside = FilesStartingWith(dir.path(), "settings.db.corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(log.Has("moved it aside to " + aside[0])) << "log: " << testing::PrintToString(log.Lines());
  if (GetParam().isFile) {
    // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure message.
    EXPECT_TRUE(ReadAll(aside[0]) == original) << "the damaged file is kept as it was";
  } else {
    EXPECT_TRUE(fs::is_directory(aside[0]));
  }
  EXPECT_TRUE(s->All().empty());
  EXPECT_TRUE(s->SetInt("Cash", 5));
  // Closes the store first, so the next line reads from the file and not through the same
  // connection.
  s.reset();
  EXPECT_EQ(MakeSqliteStore(path)->GetInt("Cash"), 5) << "the fresh store is a real file";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SqliteStoreDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteStoreFile, ASecondDamagedFileGetsItsOwnName) {
  for (int i = 0; i < 2; ++i) {
    // Replaces the whole file, including the fresh store that the first pass created. The text
    // differs per pass so the two kept files can be told apart.
    WriteAll(path, "not a database, attempt " + std::to_string(i) + std::string(2000, '!'));
    // The temporary store is closed at the end of this statement, before the file is written
    // again.
    MakeSqliteStore(path);
  }
  auto aside = FilesStartingWith(dir.path(), "settings.db.corrupt-");
  ASSERT_EQ(aside.size(), 2u);
  // If the second move had replaced the first file, or both held the same bytes, the first damaged
  // content would be lost.
  EXPECT_TRUE(ReadAll(aside[0]) != ReadAll(aside[1]));
}

TEST_F(SqliteStoreFile, AFolderThatCannotHoldTheFileLeavesAWorkingInMemoryStore) {
  // The parent is a plain file: nothing can be created, and nothing is moved.
  WriteAll(dir.File("blocker"), "x");
  auto s = MakeSqliteStore(dir.File("blocker") + "/settings.db");
  EXPECT_TRUE(log.Has("kept in memory for this run only"));
  // The file standing in the way must keep its content.
  EXPECT_EQ(ReadAll(dir.File("blocker")), "x");
  EXPECT_TRUE(s->SetInt("Cash", 3));
  EXPECT_EQ(s->GetInt("Cash"), 3);
}

// [SECTION] Failed writes

namespace {
struct Failure {
  const char* name;
  // Makes writes to the store file fail; returns the store to use and an undo.
  std::function<std::unique_ptr<SettingsStore>(const std::string& path, std::function<void()>& undo)> apply;
};
void PrintTo(const Failure& c, std::ostream* os) {
  *os << c.name;
}
class SqliteStoreFailedWrite : public testing::TestWithParam<Failure> {};

const Failure kFailures[] = {
    {"ReadOnlyMedium",
     [](const std::string& p, std::function<void()>&) {
       SqliteStoreOptions o;
       // Reads must go on working in this mode, since the test reads the old values back through
       // the same store.
       o.queryOnly = true;
       return MakeSqliteStore(p, o);
     }},
    {"LockedByAnotherWriter",
     [](const std::string& p, std::function<void()>& undo) {
       SqliteStoreOptions o;
       // Each blocked write waits this long before it gives up, and the test makes several, so the
       // value is kept short.
       o.busyTimeoutMs = 50;
       auto s = MakeSqliteStore(p, o);
       sqlite3* other = nullptr;
       sqlite3_open(p.c_str(), &other);
       // Takes SQLite's write lock at once, without writing anything. The store is opened before
       // this, so only its later writes are blocked.
       sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
       // Releases the lock and closes the second connection; it has to run before the test opens
       // the file again.
       undo = [other] {
         sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
         sqlite3_close(other);
       };
       return s;
     }},
    {"RejectedByTheDatabase",
     [](const std::string& p, std::function<void()>&) {
       // The triggers need the prefs table to exist, which is why the test creates and fills a
       // store before applying the failure. RAISE(ABORT) makes the statement fail with an error.
       Sql(p,
           "CREATE TRIGGER no_insert BEFORE INSERT ON prefs BEGIN SELECT RAISE(ABORT, 'rejected'); END;"
           "CREATE TRIGGER no_update BEFORE UPDATE ON prefs BEGIN SELECT RAISE(ABORT, 'rejected'); END;"
           "CREATE TRIGGER no_delete BEFORE DELETE ON prefs BEGIN SELECT RAISE(ABORT, 'rejected'); END;");
       return MakeSqliteStore(p);
     }},
};
}  // namespace

TEST_P(SqliteStoreFailedWrite, LogsTheLineReturnsFalseAndKeepsTheOldValue) {
  test::TempDir dir;
  const std::string path = dir.File("settings.db");
  {
    // Closed at the end of this block, so the old values are on disk before writes start to fail.
    auto s = MakeSqliteStore(path);
    s->SetInt("Cash", 100);
    s->SetString("LastAdViewedTime", "old");
  }
  // Starts after the setup, so just the lines from here on are counted.
  test::LogCapture log;
  std::function<void()> undo;
  auto s = GetParam().apply(path, undo);

  EXPECT_FALSE(s->SetInt("Cash", 5));
  EXPECT_FALSE(s->SetString("LastAdViewedTime", "new"));
  EXPECT_FALSE(s->SetFloat("AimSensitivity", 1.0f));
  EXPECT_FALSE(s->DeleteKey("Cash"));
  EXPECT_FALSE(s->DeleteAll());
  // The body hands on the failed write, so the transaction reports failure as well.
  EXPECT_FALSE(s->Transaction([&] { return s->SetInt("Cash", 6); }));
  EXPECT_EQ(s->GetInt("Cash"), 100);
  EXPECT_EQ(s->GetString("LastAdViewedTime"), "old");
  EXPECT_FALSE(s->HasKey("AimSensitivity"));
  // Six calls above must fail, and each has to log at least one line with this prefix. A
  // transaction may log more than one, so this is a lower bound.
  EXPECT_GE(log.StartingWith(kWriteFailed).size(), 6u) << testing::PrintToString(log.Lines());
  for (auto& l : log.StartingWith(kWriteFailed))
    EXPECT_EQ(l.find("new"), std::string::npos) << "values stay out of the log";

  // Set only in the case that holds a lock; the others leave it empty, and calling an empty
  // std::function throws.
  if (undo) undo();
  s.reset();
  // A new store reads the file itself, so the old values must be there and not merely remembered
  // by the failing store.
  auto again = MakeSqliteStore(path);
  EXPECT_EQ(again->GetInt("Cash"), 100);
  EXPECT_EQ(again->GetString("LastAdViewedTime"), "old");
}

INSTANTIATE_TEST_SUITE_P(Ways, SqliteStoreFailedWrite, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteStoreFile, AWriteFailingInsideATransactionUndoesTheWholeTransaction) {
  auto s = MakeSqliteStore(path);
  // The rows must exist first, because the trigger below fires on updates and not on inserts.
  for (const char* k : {"a", "b", "c"}) s->SetInt(k, 1);
  // Relies on the store changing an existing key through an UPDATE, which includes an upsert. A
  // REPLACE would delete and insert, and the trigger would not fire.
  Sql(path,
      "CREATE TRIGGER reject_b BEFORE UPDATE ON prefs WHEN NEW.key = 'b' BEGIN SELECT RAISE(ABORT, 'no'); "
      "END;");
  EXPECT_FALSE(s->Transaction([&] {
    // This write succeeds at the time but must still be undone with the rest.
    EXPECT_TRUE(s->SetInt("a", 2));
    EXPECT_FALSE(s->SetInt("b", 2));
    s->SetInt("c", 2);
    return true;  // even a body that ignores the failure cannot land half of it
  }));
  EXPECT_FALSE(s->Transaction([&] {
    s->SetInt("a", 3);
    // The inner result is dropped and the outer body returns true, so the store itself has to
    // remember that a write failed.
    s->Transaction([&] { return s->SetInt("b", 3); });  // the failure is deep inside
    return true;
  }));
  for (const char* k : {"a", "b", "c"}) EXPECT_EQ(s->GetInt(k), 1) << k;
  EXPECT_TRUE(log.Has(kWriteFailed));
  // The trigger rejects only key b, so a failure here would mean that the failed transaction was
  // left open.
  EXPECT_TRUE(s->SetInt("a", 4)) << "the store works on after the failed transaction";
}

// [SECTION] The current store

TEST(CurrentStore, WithNoneInstalledAMemoryStoreIsInstalledWithOneLogLine) {
  test::LogCapture log;
  // Removes whatever store an earlier test may have installed, so the first access below finds
  // none.
  SetCurrentStore(nullptr);
  EXPECT_FALSE(HasCurrentStore());
  // This first access installs the memory store; the later calls must use the same one, or the
  // value 3 would be lost.
  EXPECT_TRUE(Settings::SetInt("Cash", 3));
  EXPECT_EQ(Settings::GetInt("Cash"), 3);
  EXPECT_TRUE(HasCurrentStore());
  // Exactly one line, although the store was used more than once.
  EXPECT_EQ(log.StartingWith("No settings store was installed").size(), 1u);
  SetCurrentStore(nullptr);
}

TEST(CurrentStore, OpenDefaultStoreKeepsSettingsInTheAppDataFolder) {
  test::TempDir dir;
  // Must be set before OpenDefaultStore, which places its file in this folder.
  Application::SetDataDir(dir.path());
  OpenDefaultStore();
  EXPECT_TRUE(Settings::SetInt("LastLevelComplete", 12));
  // Takes the store out of use before the same file is opened directly below.
  SetCurrentStore(nullptr);
  // The data folder is process-wide, so it is put back to empty before the temporary one is
  // deleted.
  Application::SetDataDir("");
  // Reads through a separate store, which pins down the file name and its place in the data
  // folder.
  EXPECT_EQ(MakeSqliteStore(dir.File("settings.db"))->GetInt("LastLevelComplete"), 12);
}
