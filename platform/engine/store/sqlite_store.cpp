// [SECTION] The SQLite settings store.
//
// One table, one row per key. The type column says which value column counts:
//   1 int32  -> ivalue
//   2 float  -> ivalue holds the IEEE-754 bit pattern (so NaN payloads, -0 and every
//               value read back bit-exact); fvalue repeats it as REAL for people
//               reading the file with the sqlite3 tool
//   3 text   -> svalue
// Durability comes from the connection settings in sqlite_db.cpp (WAL, synchronous=FULL):
// a write outside a Transaction is its own committed transaction before it returns.
#include "platform/engine/store/sqlite_store.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "platform/engine/bit_cast.h"
#include "platform/engine/log.h"
#include "platform/engine/store/sqlite_db.h"
#include "platform/engine/thread_check.h"

namespace engine {
namespace {

constexpr int kInt = 1;
constexpr int kFloat = 2;
constexpr int kText = 3;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL,"
    " ivalue INTEGER,"
    " fvalue REAL,"
    " svalue TEXT"
    ") WITHOUT ROWID";

class SqliteStore final : public SettingsStore {
 public:
  SqliteStore(sqlite3* db, std::string path, bool readOnly, std::string readOnlyWhy)
      : db_(db),
        path_(std::move(path)),
        readOnly_(readOnly),
        readOnlyWhy_(std::move(readOnlyWhy)),
        get_(db, "SELECT type, ivalue, svalue FROM prefs WHERE key = ?1"),
        has_(db, "SELECT 1 FROM prefs WHERE key = ?1"),
        put_(db,
             "INSERT INTO prefs(key, type, ivalue, fvalue, svalue) VALUES(?1, ?2, ?3, ?4, ?5) "
             "ON CONFLICT(key) DO UPDATE SET type = excluded.type, ivalue = excluded.ivalue, "
             "fvalue = excluded.fvalue, svalue = excluded.svalue"),
        del_(db, "DELETE FROM prefs WHERE key = ?1"),
        delAll_(db, "DELETE FROM prefs"),
        all_(db, "SELECT key, type, ivalue, svalue FROM prefs ORDER BY key") {}

  ~SqliteStore() override {
    // close_v2 waits for the statements, which are finalized right after this body.
    sqlite3_close_v2(db_);
  }

  StoreHealth Health() const override {
    if (readOnly_) return {StoreMode::ReadOnly, readOnlyWhy_};
    return {StoreMode::Saved, lastWriteError_};
  }

  bool Prepared() const { return get_ && has_ && put_ && del_ && delAll_ && all_; }

  int32_t GetInt(const std::string& key, int32_t def) const override {
    StoreValue v;
    if (!Lookup(key, v)) return def;
    if (auto* i = std::get_if<int32_t>(&v)) return *i;
    return def;
  }
  float GetFloat(const std::string& key, float def) const override {
    StoreValue v;
    if (!Lookup(key, v)) return def;
    if (auto* f = std::get_if<float>(&v)) return *f;
    return def;
  }
  std::string GetString(const std::string& key, const std::string& def) const override {
    StoreValue v;
    if (!Lookup(key, v)) return def;
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return def;
  }

  bool SetInt(const std::string& key, int32_t value) override {
    return Put(key, kInt, value, static_cast<double>(value), nullptr);
  }
  bool SetFloat(const std::string& key, float value) override {
    // SQLite turns a NaN REAL into NULL; the bit pattern in ivalue is what counts.
    return Put(key, kFloat, static_cast<int64_t>(BitCast<uint32_t>(value)), static_cast<double>(value),
               nullptr);
  }
  bool SetString(const std::string& key, const std::string& value) override {
    return Put(key, kText, 0, std::nullopt, &value);
  }

  bool HasKey(const std::string& key) const override {
    auto use = has_.Scoped();
    BindKey(has_.get(), key);
    int rc = sqlite3_step(has_.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) ReadFailed(key);
    return rc == SQLITE_ROW;
  }

  bool DeleteKey(const std::string& key) override {
    if (!WriteAllowed(key)) return false;
    auto use = del_.Scoped();
    BindKey(del_.get(), key);
    if (sqlite3_step(del_.get()) != SQLITE_DONE) return WriteFailed(key, sqlite::ErrorOf(db_));
    return WriteDone();
  }

  bool DeleteAll() override {
    if (!WriteAllowed("*")) return false;
    auto use = delAll_.Scoped();
    if (sqlite3_step(delAll_.get()) != SQLITE_DONE) return WriteFailed("*", sqlite::ErrorOf(db_));
    return WriteDone();
  }

  std::vector<std::pair<std::string, StoreValue>> All() const override {
    std::vector<std::pair<std::string, StoreValue>> out;
    auto use = all_.Scoped();
    sqlite3_stmt* s = all_.get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      StoreValue v;
      if (ValueOf(s, 1, 2, 3, v)) out.emplace_back(ColumnText(s, 0), std::move(v));
    }
    if (rc != SQLITE_DONE) ReadFailed("*");
    return out;
  }

  // Outermost level: BEGIN IMMEDIATE (takes the write lock up front, so the commit
  // cannot meet a busy writer half-way). Nested levels: savepoints, so an inner body
  // that returns false undoes only its own writes. A write that fails anywhere inside
  // fails every level that is open, down to the outermost.
  bool Transaction(const std::function<bool()>& body) override {
    CheckMainThread("a settings store transaction");
    const int level = depth_;
    if (level > 0 && sqlite3_get_autocommit(db_)) {
      txFailed_ = true;
      Log::Write("Could not store preference value (the surrounding transaction was already rolled back)");
      return false;
    }
    const std::string name = "nest" + std::to_string(level);
    const std::string begin = level == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT " + name;
    std::string err;
    if (!sqlite::Exec(db_, begin.c_str(), &err)) {
      if (level > 0) txFailed_ = true;
      Log::Write("Could not store preference value (could not start a transaction: " + err + ")");
      return false;
    }
    ++depth_;
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
      --depth_;
      Undo(level, name);
      throw;
    }
    --depth_;
    if (ok && !txFailed_) {
      const std::string end = level == 0 ? "COMMIT" : "RELEASE " + name;
      if (sqlite::Exec(db_, end.c_str(), &err)) return WriteDone();
      Log::Write("Could not store preference value (could not commit: " + err + ")");
      lastWriteError_ = "the latest change could not be saved: " + err;
      txFailed_ = true;
    }
    Undo(level, name);
    return false;
  }

 private:
  void Undo(int level, const std::string& name) {
    // After some errors SQLite has already rolled the whole transaction back.
    if (!sqlite3_get_autocommit(db_)) {
      if (level == 0) {
        sqlite::Exec(db_, "ROLLBACK");
      } else {
        sqlite::Exec(db_, ("ROLLBACK TO " + name).c_str());
        sqlite::Exec(db_, ("RELEASE " + name).c_str());
      }
    }
    if (level == 0) txFailed_ = false;
  }

  static void BindKey(sqlite3_stmt* s, const std::string& key) {
    sqlite3_bind_text64(s, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  static std::string ColumnText(sqlite3_stmt* s, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    int n = sqlite3_column_bytes(s, col);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
  }

  // Fills `out` from the current row; false for a row this version does not understand
  // (it then reads as absent).
  static bool ValueOf(sqlite3_stmt* s, int typeCol, int intCol, int textCol, StoreValue& out) {
    switch (sqlite3_column_int(s, typeCol)) {
      case kInt: {
        int64_t v = sqlite3_column_int64(s, intCol);
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
        out.emplace<int32_t>(static_cast<int32_t>(v));
        return true;
      }
      case kFloat:
        out.emplace<float>(BitCast<float>(static_cast<uint32_t>(sqlite3_column_int64(s, intCol))));
        return true;
      case kText:
        out.emplace<std::string>(ColumnText(s, textCol));
        return true;
      default:
        return false;
    }
  }

  bool Lookup(const std::string& key, StoreValue& out) const {
    auto use = get_.Scoped();
    sqlite3_stmt* s = get_.get();
    BindKey(s, key);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return ValueOf(s, 0, 1, 2, out);
    if (rc != SQLITE_DONE) ReadFailed(key);
    return false;
  }

  bool Put(const std::string& key, int type, int64_t i, std::optional<double> f, const std::string* text) {
    if (!WriteAllowed(key)) return false;
    auto use = put_.Scoped();
    sqlite3_stmt* s = put_.get();
    BindKey(s, key);
    sqlite3_bind_int(s, 2, type);
    sqlite3_bind_int64(s, 3, i);
    if (f) sqlite3_bind_double(s, 4, *f);
    if (text) sqlite3_bind_text64(s, 5, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (sqlite3_step(s) != SQLITE_DONE) return WriteFailed(key, sqlite::ErrorOf(db_));
    return WriteDone();
  }

  bool WriteAllowed(const std::string& key) {
    CheckMainThread("a settings store write");
    // Inside a Transaction whose SQLite transaction vanished (rolled back by an error),
    // a write would land on its own: refuse it so the batch stays all-or-nothing.
    if (depth_ > 0 && sqlite3_get_autocommit(db_))
      return WriteFailed(key, "the surrounding transaction was already rolled back");
    return true;
  }

  // Outside a transaction a write is committed when it returns; inside one, the commit
  // says.
  bool WriteDone() {
    if (depth_ == 0) lastWriteError_.clear();
    return true;
  }

  bool WriteFailed(const std::string& key, const std::string& why) {
    if (depth_ > 0) txFailed_ = true;
    if (!readOnly_) lastWriteError_ = "the latest change could not be saved: " + why;
    Log::Write("Could not store preference value (key \"" + key + "\" in " + path_ + ": " + why + ")");
    return false;
  }

  void ReadFailed(const std::string& key) const {
    Log::Write("Could not read preference value (key \"" + key + "\" in " + path_ + ": " +
               sqlite::ErrorOf(db_) + ")");
  }

  sqlite3* db_;
  std::string path_;
  bool readOnly_;
  std::string readOnlyWhy_;
  std::string lastWriteError_;
  sqlite::Statement get_, has_, put_, del_, delAll_, all_;
  int depth_ = 0;
  bool txFailed_ = false;
};

}  // namespace

std::unique_ptr<SettingsStore> MakeSqliteStore(const std::string& path, const SqliteStoreOptions& options) {
  sqlite::OpenOptions open;
  open.schema = kSchema;
  open.probe = "SELECT key, type, ivalue, fvalue, svalue FROM prefs LIMIT 0";
  open.busyTimeoutMs = options.busyTimeoutMs;
  open.what = "Settings store";
  open.allowReadOnly = true;
  sqlite::OpenResult r = sqlite::OpenChecked(path, open);
  std::string problem = r.error;
  if (r.db) {
    bool readOnly = r.readOnly;
    std::string why = r.problem;
    if (options.queryOnly) {
      sqlite::Exec(r.db, "PRAGMA query_only = ON");
      readOnly = true;
      why = "writes are switched off for this run";
    }
    auto store = std::make_unique<SqliteStore>(r.db, path, readOnly, why);
    if (store->Prepared()) return store;
    problem = "its statements could not be prepared: " + sqlite::ErrorOf(r.db);
    Log::Write("Settings store " + path + " could not prepare its statements: " + sqlite::ErrorOf(r.db));
  }
  // Nothing on disk is touched further; the game still runs, it only forgets, and says so.
  Log::Write("Settings store " + path + " is unavailable; settings are kept in memory for this run only");
  return MakeMemoryStore(path + " could not be opened: " + problem);
}

std::unique_ptr<SettingsStore> MakeSqliteStore(const std::string& path) {
  return MakeSqliteStore(path, SqliteStoreOptions{});
}

}  // namespace engine
