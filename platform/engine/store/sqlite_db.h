#pragma once
// [SECTION] Small SQLite helpers shared by the settings store and the analytics client.
//
// OpenChecked opens a database file the way every durable table of the game wants it:
// WAL journal, synchronous=FULL, extended error codes, a busy time-out, and a health
// check. A file that is not a database, fails `PRAGMA quick_check` or does not fit the
// caller's schema is moved aside (never deleted) and a fresh database is created.
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace engine::sqlite {

struct OpenOptions {
  // Run on every open, e.g. "CREATE TABLE IF NOT EXISTS ...". Must be idempotent.
  std::string schema;
  // A statement that must prepare against the schema (catches a foreign table layout).
  std::string probe;
  // How long a statement waits for another connection's lock before failing. Usually 5000.
  int busyTimeoutMs = 5000;
  // Names the database in log lines ("Settings store", "Analytics database").
  std::string what = "Database";
  // A file that can be read but not written opens read-only (OpenResult::readOnly)
  // instead of failing.
  bool allowReadOnly = false;
  // true: every commit is synced to disk before it returns and survives a power cut.
  // false: a commit survives the process being killed, but the last ones may roll back
  // if the machine itself goes down; no sync on the calling thread per commit.
  bool syncEachCommit = true;
};

struct OpenResult {
  sqlite3* db = nullptr;     // nullptr when no database could be opened or created
  std::string error;         // why, when db is nullptr
  std::string movedAsideTo;  // where a damaged file went, "" when none was moved
  bool readOnly = false;     // opened read-only (OpenOptions::allowReadOnly)
  std::string problem;       // why it is read-only, fit for the player's eyes
};

// Opens (or creates) the database at `path`. ":memory:" gives a private in-memory one.
// Never deletes a file: one whose content is damaged (or a folder in its place) is
// renamed to path + ".corrupt-<unix time>" (its -wal and -shm companions go along)
// with a log line, then a fresh file is made. A file that is merely busy, in an
// unwritable folder or unreadable for lack of permission is left where it is, and the
// error says what to fix.
OpenResult OpenChecked(const std::string& path, const OpenOptions& options);

// Renames `path` and its -wal/-shm/-journal companions to path + ".corrupt-<unix time>"
// (with "-1", "-2"... appended when that name is taken). Returns the new name, or ""
// when the main file could not be renamed.
std::string MoveAside(const std::string& path);

// Runs SQL that returns no rows. Returns false and fills `error` on failure.
bool Exec(sqlite3* db, const char* sql, std::string* error = nullptr);

// A prepared statement, finalized on destruction. Use() resets it afterwards, so a
// half-read SELECT never keeps a read transaction open.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Resets the statement and clears its bindings when it leaves scope.
  class Use {
   public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    sqlite3_stmt* s_;
  };
  Use Scoped() const { return Use(stmt_); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The connection's latest error message, with its extended code ("database is locked (5)").
std::string ErrorOf(sqlite3* db);

}  // namespace engine::sqlite
