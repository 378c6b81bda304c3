#include "platform/engine/store/sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/engine/app.h"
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

namespace {
// Renames without ever replacing what is already at `to`.
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A file system (or a libc, as the web build's) without RENAME_NOREPLACE: check first
  // (the names carry the time, so nothing else races for them).
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}
}  // namespace

std::string MoveAside(const std::string& path) {
  const char* const companions[] = {"-wal", "-shm", "-journal"};
  std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  std::error_code ec;
  auto taken = [&](const std::string& name) {
    if (fs::exists(fs::symlink_status(name, ec))) return true;
    for (const char* suffix : companions)
      if (fs::exists(fs::symlink_status(name + suffix, ec))) return true;
    return false;
  };
  std::string target;
  for (int n = 0; n < 10000; ++n) {
    target = n == 0 ? base : base + "-" + std::to_string(n);
    if (taken(target)) continue;
    if (RenameNoReplace(path, target)) break;
    if (errno != EEXIST) return "";
    target.clear();
  }
  if (target.empty()) return "";
  // A stale WAL left beside a fresh file would be replayed into it: the companions
  // travel with the file they belong to.
  for (const char* suffix : companions) {
    std::string from = path + suffix;
    if (fs::exists(fs::symlink_status(from, ec))) RenameNoReplace(from, target + suffix);
  }
  return target;
}

// [SECTION] Opening

namespace {

enum class Health { Ok, Damaged, Unavailable };

struct Attempt {
  Health health = Health::Ok;
  std::string reason;
  int code = SQLITE_OK;  // the SQLite result code that made it fail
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

std::string FolderOf(const std::string& path) {
  std::string dir = fs::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Why this user may not read the file at `path`, or "" when it may (or it is absent).
std::string ReadPermissionProblem(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  if (errno != EACCES && errno != EPERM) return "";
  return "no permission to read " + path + " (give this user read and write access to it, e.g. chmod u+rw, " +
         "or run the game as its owner)";
}

// Why a file that opened for reading cannot be written; `failure` is what went wrong
// when writing was tried.
std::string ReadOnlyReason(const std::string& path, const std::string& failure) {
  std::string dir = FolderOf(path);
  if (::access(dir.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
    return errno == EROFS ? "the disk holding " + dir + " is mounted read-only"
                          : "the folder " + dir + " is read-only for this user (give it write access)";
  if (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
    return path + " is read-only for this user (give it write access, e.g. chmod u+w)";
  return path + " cannot be written" + (failure.empty() ? "" : ": " + failure);
}

enum class Access {
  ReadWrite,
  ReadOnly,
  // Read-only, and trusting that nobody writes meanwhile: what lets a WAL file be read
  // from a folder where its shared-memory index cannot be created.
  Immutable,
};

// A file: URI for `path` (SQLite's URI rules: '?', '#' and '%' are escaped).
std::string FileUri(const std::string& path, const char* query) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '?' || c == '#' || c == '%' || c <= 0x20 || c >= 0x7f) {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?" + query;
}

Attempt TryOpen(const std::string& path, const OpenOptions& opt, Access access, sqlite3** out) {
  *out = nullptr;
  const bool memory = path == ":memory:";
  const bool readOnly = access != Access::ReadWrite;
  sqlite3* db = nullptr;
  int rc = access == Access::ReadWrite
               ? sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
           : access == Access::ReadOnly ? sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr)
                                        : sqlite3_open_v2(FileUri(path, "immutable=1").c_str(), &db,
                                                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  auto fail = [&](Health h, std::string reason, int code) {
    sqlite3_close_v2(db);
    return Attempt{h, std::move(reason), code};
  };
  if (rc != SQLITE_OK) {
    int code = db ? sqlite3_extended_errcode(db) : rc;
    return fail(Classify(rc), ErrorOf(db), code);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, opt.busyTimeoutMs);
  // A file this user may read but not write opens read-only even when asked for more.
  const bool connectionReadOnly = memory ? false : sqlite3_db_readonly(db, "main") == 1;

  auto stepFail = [&](const char* what) {
    int code = sqlite3_extended_errcode(db);
    return fail(Classify(code), std::string(what) + ": " + ErrorOf(db), code);
  };

  {
    Statement check(db, "PRAGMA quick_check");
    if (!check) return stepFail("quick check");
    auto use = check.Scoped();
    int s = sqlite3_step(check.get());
    if (s != SQLITE_ROW) return stepFail("quick check");
    const char* first = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    std::string verdict = first ? first : "";
    if (verdict != "ok") return fail(Health::Damaged, "integrity check failed: " + verdict, SQLITE_CORRUPT);
  }
  // synchronous=FULL: with WAL, every commit syncs the log to disk before the write
  // returns, so a finished write survives a crash, SIGKILL or power loss. NORMAL only
  // survives the process dying; the last writes could roll back after a power cut.
  // A throw-away folder syncs nothing (OFF): a commit still survives the process dying.
  std::string err;
  const char* sync = Application::throwAwayData() ? "PRAGMA synchronous=OFF"
                     : opt.syncEachCommit         ? "PRAGMA synchronous=FULL"
                                                  : "PRAGMA synchronous=NORMAL";
  if (!Exec(db, sync, &err))
    return fail(Classify(sqlite3_extended_errcode(db)), err, sqlite3_extended_errcode(db));
  if (!opt.schema.empty() && !Exec(db, opt.schema.c_str(), &err))
    return fail(Classify(sqlite3_extended_errcode(db)), "schema: " + err, sqlite3_extended_errcode(db));
  if (!opt.probe.empty()) {
    Statement probe(db, opt.probe.c_str());
    if (!probe) {
      int code = sqlite3_extended_errcode(db);
      // A plain SQL error here means the file holds a table of another layout.
      Health h = (code & 0xff) == SQLITE_ERROR ? Health::Damaged : Classify(code);
      return fail(h, "unexpected table layout: " + ErrorOf(db), code);
    }
  }
  // WAL last: switching rewrites the file header, and a file that failed the checks
  // above is moved aside exactly as it was found. A read-only file keeps its mode.
  if (!memory && !readOnly && !connectionReadOnly) {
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

// Whether a failure to open for writing may still leave the file readable.
bool WorthReadingOnly(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
         primary == SQLITE_IOERR;
}

void FinishReadOnly(const std::string& path, const OpenOptions& options, const std::string& failure,
                    OpenResult& result) {
  result.readOnly = true;
  result.problem = ReadOnlyReason(path, failure);
  Log::Write(options.what + " " + path + " is opened read-only: " + result.problem +
             ". Nothing will be saved until that is fixed.");
}

}  // namespace

OpenResult OpenChecked(const std::string& path, const OpenOptions& options) {
  OpenResult result;
  const bool memory = path == ":memory:";
  std::error_code ec;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool existed = !memory && fs::exists(fs::symlink_status(path, ec));
    Attempt a;
    if (existed && fs::is_directory(path, ec)) {
      // Not a file at all: it is in the way of the store and goes aside like a damaged one.
      a = Attempt{Health::Damaged, "a folder is in the way", SQLITE_CANTOPEN};
    } else if (std::string denied = existed ? ReadPermissionProblem(path) : ""; !denied.empty()) {
      // Unreadable is not damaged: the file stays where it is, untouched.
      result.error = denied;
      Log::Write(options.what + " " + path + " could not be opened: " + denied + "; it was left where it is");
      return result;
    } else if (std::string dir = FolderOf(path); !memory && !existed && !fs::is_directory(dir, ec)) {
      result.error = fs::exists(dir, ec) ? "the data folder " + dir + " is a file, not a folder"
                                         : "the data folder " + dir + " does not exist and could not be made";
      Log::Write(options.what + " " + path + " could not be opened: " + result.error);
      return result;
    } else {
      sqlite3* db = nullptr;
      a = TryOpen(path, options, Access::ReadWrite, &db);
      if (a.health == Health::Ok) {
        result.db = db;
        if (!memory && sqlite3_db_readonly(db, "main") == 1 && options.allowReadOnly)
          FinishReadOnly(path, options, "", result);
        return result;
      }
      if (a.health == Health::Unavailable && existed && options.allowReadOnly && WorthReadingOnly(a.code)) {
        // The file is fine but cannot be written here (a read-only folder or medium):
        // show what it holds rather than pretend it is empty.
        // Immutable only when no log is pending: a WAL's content would be ignored.
        std::error_code walEc;
        const bool walPending = fs::file_size(path + "-wal", walEc) > 0 && !walEc;
        for (Access access : {Access::ReadOnly, Access::Immutable}) {
          if (access == Access::Immutable && walPending) break;
          Attempt ro = TryOpen(path, options, access, &db);
          if (ro.health == Health::Ok) {
            result.db = db;
            FinishReadOnly(path, options, a.reason, result);
            return result;
          }
          if (ro.health == Health::Damaged) {
            a = ro;
            break;
          }
        }
      }
    }
    if (a.health == Health::Unavailable || attempt == 1 || memory) {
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
