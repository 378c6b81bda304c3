#include "platform/remote/analytics.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/engine/app.h"
#include "platform/engine/log.h"
#include "platform/engine/store/sqlite_db.h"

namespace remote {
namespace sq = engine::sqlite;
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY,"
    " name TEXT,"
    " at_unix_ms INTEGER,"
    " uploaded INTEGER DEFAULT 0)";

enum class DbState { NotOpened, Open, Failed };

struct Db {
  sqlite3* db = nullptr;
  sq::Statement insert, all, pending, mark;
  ~Db() {
    insert = {};
    all = {};
    pending = {};
    mark = {};
    sqlite3_close_v2(db);
  }
};

struct State {
  std::mutex mu;
  DbState state = DbState::NotOpened;
  std::unique_ptr<Db> db;
  std::vector<std::string> session;
};

State& S() {
  static State s;
  return s;
}

// Caller holds the lock.
bool OpenLocked(State& s, const std::string& path) {
  s.db.reset();
  sq::OpenOptions o;
  o.schema = kSchema;
  o.probe = "SELECT id, name, at_unix_ms, uploaded FROM events LIMIT 0";
  o.what = "Analytics database";
  sq::OpenResult r = sq::OpenChecked(path, o);
  if (r.db) {
    auto db = std::make_unique<Db>();
    db->db = r.db;
    db->insert = sq::Statement(r.db, "INSERT INTO events(name, at_unix_ms, uploaded) VALUES(?1, ?2, 0)");
    db->all = sq::Statement(r.db, "SELECT id, name, at_unix_ms, uploaded FROM events ORDER BY id");
    db->pending = sq::Statement(
        r.db, "SELECT id, name, at_unix_ms, uploaded FROM events WHERE uploaded = 0 ORDER BY id LIMIT ?1");
    db->mark = sq::Statement(r.db, "UPDATE events SET uploaded = 1 WHERE id = ?1");
    if (db->insert && db->all && db->pending && db->mark) {
      s.db = std::move(db);
      s.state = DbState::Open;
      return true;
    }
    engine::Log::Write("Analytics database " + path +
                       " could not prepare its statements: " + sq::ErrorOf(r.db));
  }
  s.state = DbState::Failed;
  engine::Log::Write("Analytics: events are kept for this run only");
  return false;
}

void EnsureOpenLocked(State& s) {
  if (s.state == DbState::NotOpened) OpenLocked(s, Analytics::DefaultPath());
}

std::vector<AnalyticsEvent> ReadEvents(sqlite3_stmt* st) {
  std::vector<AnalyticsEvent> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    AnalyticsEvent e;
    e.id = sqlite3_column_int64(st, 0);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (p) e.name.assign(p, static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    e.atUnixMs = sqlite3_column_int64(st, 2);
    e.uploaded = sqlite3_column_int(st, 3) != 0;
    out.push_back(std::move(e));
  }
  return out;
}

int64_t NowUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void Analytics::LogEvent(const std::string& name) {
  if (name.empty()) {
    engine::Log::Write("Analytics: refused an event with an empty name");
    return;
  }
  engine::Log::Write("Analytics event: " + name);
  State& s = S();
  std::lock_guard lock(s.mu);
  s.session.push_back(name);
  EnsureOpenLocked(s);
  if (s.state != DbState::Open) return;
  sqlite3_stmt* st = s.db->insert.get();
  auto use = s.db->insert.Scoped();
  sqlite3_bind_text64(st, 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  sqlite3_bind_int64(st, 2, NowUnixMs());
  if (sqlite3_step(st) != SQLITE_DONE)
    engine::Log::Write("Analytics: could not store event " + name + ": " + sq::ErrorOf(s.db->db));
}

bool Analytics::Open(const std::string& path) {
  State& s = S();
  std::lock_guard lock(s.mu);
  return OpenLocked(s, path);
}

std::string Analytics::DefaultPath() {
  return engine::Application::persistentDataPath() + "/analytics.db";
}

void Analytics::UseMemory() {
  State& s = S();
  std::lock_guard lock(s.mu);
  OpenLocked(s, ":memory:");
}

void Analytics::Close() {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.db.reset();
  s.state = DbState::NotOpened;
}

bool Analytics::IsOpen() {
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.state == DbState::Open;
}

std::vector<std::string> Analytics::SessionEvents() {
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.session;
}

void Analytics::ClearSession() {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.session.clear();
}

std::vector<AnalyticsEvent> Analytics::StoredEvents() {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  if (s.state != DbState::Open) return {};
  auto use = s.db->all.Scoped();
  return ReadEvents(s.db->all.get());
}

std::vector<AnalyticsEvent> Analytics::PendingBatch(size_t max) {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  if (s.state != DbState::Open || max == 0) return {};
  auto use = s.db->pending.Scoped();
  sqlite3_bind_int64(s.db->pending.get(), 1, static_cast<sqlite3_int64>(std::min<size_t>(max, INT64_MAX)));
  return ReadEvents(s.db->pending.get());
}

bool Analytics::MarkUploaded(const std::vector<int64_t>& ids) {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  if (s.state != DbState::Open) return false;
  sqlite3* db = s.db->db;
  std::string err;
  if (!sq::Exec(db, "BEGIN IMMEDIATE", &err)) {
    engine::Log::Write("Analytics: could not mark events as uploaded: " + err);
    return false;
  }
  for (int64_t id : ids) {
    auto use = s.db->mark.Scoped();
    sqlite3_bind_int64(s.db->mark.get(), 1, id);
    if (sqlite3_step(s.db->mark.get()) != SQLITE_DONE) {
      engine::Log::Write("Analytics: could not mark events as uploaded: " + sq::ErrorOf(db));
      if (!sqlite3_get_autocommit(db)) sq::Exec(db, "ROLLBACK");
      return false;
    }
  }
  if (!sq::Exec(db, "COMMIT", &err)) {
    engine::Log::Write("Analytics: could not mark events as uploaded: " + err);
    if (!sqlite3_get_autocommit(db)) sq::Exec(db, "ROLLBACK");
    return false;
  }
  return true;
}

}  // namespace remote
