#include "platform/engine/store/sqlite_db.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/engine/log.h"

namespace engine::sqlite {
namespace fs = std::filesystem;

// [SECTION] Statements

Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

Statement::Use::~Use() {
  if (!s_) return;
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

std::string ErrorOf(sqlite3* db) {
  if (!db) return "out of memory";
  return std::string(sqlite3_errmsg(db)) + " (" + std::to_string(sqlite3_extended_errcode(db)) + ")";
}

bool Exec(sqlite3* db, const char* sql, std::string* error) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK && error) {
    *error = std::string(msg ? msg : sqlite3_errstr(rc)) + " (" +
             std::to_string(sqlite3_extended_errcode(db)) + ")";
  }
  sqlite3_free(msg);
  return rc == SQLITE_OK;
}

// [SECTION] Moving a damaged file aside

std::string MoveAside(const std::string& path) {
  std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  std::string target = base;
  std::error_code ec;
  for (int n = 1;
       fs::exists(fs::symlink_status(target, ec)) || fs::exists(fs::symlink_status(target + "-wal", ec)); ++n)
    target = base + "-" + std::to_string(n);
  if (std::rename(path.c_str(), target.c_str()) != 0) return "";
  // A stale WAL left beside a fresh file would be replayed into it: the companions
  // travel with the file they belong to.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::string from = path + suffix;
    if (fs::exists(fs::symlink_status(from, ec))) std::rename(from.c_str(), (target + suffix).c_str());
  }
  return target;
}

// [SECTION] Opening

namespace {

enum class Health { Ok, Damaged, Unavailable };

struct Attempt {
  Health health = Health::Ok;
  std::string reason;
};

// Damage is what a fresh file cures; anything else (busy, I/O, no space, no permission
// on the folder) is left alone so that a healthy file is never moved away.
Health Classify(int extendedCode) {
  switch (extendedCode & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Health::Damaged;
    default:
      return Health::Unavailable;
  }
}

Attempt TryOpen(const std::string& path, const OpenOptions& opt, sqlite3** out) {
  *out = nullptr;
  const bool memory = path == ":memory:";
  std::error_code ec;
  const bool existed = !memory && fs::exists(fs::symlink_status(path, ec));
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto fail = [&](Health h, std::string reason) {
    sqlite3_close_v2(db);
    return Attempt{h, std::move(reason)};
  };
  if (rc != SQLITE_OK) {
    std::string why = ErrorOf(db);
    // Something that is there but cannot be opened as a file (a folder, an unreadable
    // file) is in the way of the store: it goes aside like a damaged one.
    bool inTheWay = existed && ((rc & 0xff) == SQLITE_CANTOPEN || Classify(rc) == Health::Damaged);
    return fail(inTheWay ? Health::Damaged : Health::Unavailable, why);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, opt.busyTimeoutMs);

  auto stepFail = [&](const char* what) {
    int code = sqlite3_extended_errcode(db);
    return fail(Classify(code), std::string(what) + ": " + ErrorOf(db));
  };

  {
    Statement check(db, "PRAGMA quick_check");
    if (!check) return stepFail("quick check");
    auto use = check.Scoped();
    int s = sqlite3_step(check.get());
    if (s != SQLITE_ROW) return stepFail("quick check");
    const char* first = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    std::string verdict = first ? first : "";
    if (verdict != "ok") return fail(Health::Damaged, "integrity check failed: " + verdict);
  }
  // synchronous=FULL: with WAL, every commit syncs the log to disk before the write
  // returns, so a finished write survives a crash, SIGKILL or power loss. NORMAL would
  // only survive the process dying; the last writes could roll back after a power cut.
  std::string err;
  if (!Exec(db, "PRAGMA synchronous=FULL", &err)) return fail(Classify(sqlite3_extended_errcode(db)), err);
  if (!opt.schema.empty() && !Exec(db, opt.schema.c_str(), &err))
    return fail(Classify(sqlite3_extended_errcode(db)), "schema: " + err);
  if (!opt.probe.empty()) {
    Statement probe(db, opt.probe.c_str());
    if (!probe) {
      int code = sqlite3_extended_errcode(db);
      // A plain SQL error here means the file holds a table of another layout.
      Health h = (code & 0xff) == SQLITE_ERROR ? Health::Damaged : Classify(code);
      return fail(h, "unexpected table layout: " + ErrorOf(db));
    }
  }
  // WAL last: switching rewrites the file header, and a file that failed the checks
  // above is moved aside exactly as it was found.
  if (!memory) {
    Statement wal(db, "PRAGMA journal_mode=WAL");
    if (!wal) return stepFail("WAL mode");
    auto use = wal.Scoped();
    if (sqlite3_step(wal.get()) != SQLITE_ROW) return stepFail("WAL mode");
    const char* mode = reinterpret_cast<const char*>(sqlite3_column_text(wal.get(), 0));
    if (!mode || std::string(mode) != "wal") {
      // Some file systems cannot share memory for WAL; the rollback journal with a full
      // sync keeps every write just as durable, only slower.
      Log::Write(opt.what + " " + path + " runs without WAL (journal mode " + (mode ? mode : "?") + ")");
    }
  }
  *out = db;
  return {};
}

}  // namespace

OpenResult OpenChecked(const std::string& path, const OpenOptions& options) {
  OpenResult result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* db = nullptr;
    Attempt a = TryOpen(path, options, &db);
    if (a.health == Health::Ok) {
      result.db = db;
      return result;
    }
    if (a.health == Health::Unavailable || attempt == 1 || path == ":memory:") {
      result.error = a.reason;
      Log::Write(options.what + " " + path + " could not be opened: " + a.reason);
      return result;
    }
    std::string moved = MoveAside(path);
    if (moved.empty()) {
      result.error = a.reason + "; it could not be moved aside";
      Log::Write(options.what + " " + path + " is unreadable (" + a.reason +
                 ") and could not be moved aside; it was left untouched");
      return result;
    }
    result.movedAsideTo = moved;
    Log::Write(options.what + " " + path + " was unreadable (" + a.reason + "); moved it aside to " + moved +
               " and started a fresh one");
  }
  return result;
}

}  // namespace engine::sqlite
