#include "platform/remote/analytics.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/store/sqlite_db.h"
#include "platform/engine/wall_clock.h"

namespace remote {
namespace sq = engine::sqlite;
namespace {

// `uploaded`: 0 pending, 1 delivered, 2 rejected by the collector.
// `meta` holds the install id and the dropped and rejected counts.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY,"
    " name TEXT,"
    " at_unix_ms INTEGER,"
    " uploaded INTEGER DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS events_by_state ON events(uploaded, id);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);";

// Failed is kept apart from NotOpened so that a database that would not open is not tried again on
// each event.
enum class DbState { NotOpened, Open, Failed };

// Rows deleted per step when the queue is over its limit. One step holds the lock for a
// few milliseconds, so LogEvent on the main thread never waits long for a trim.
constexpr int64_t kTrimStep = 2000;
// Rows LogEvent drops itself when the queue is over its limit by no more than this (a
// full queue: one); a queue further over is left to the trim.
constexpr int64_t kInlineDrop = 16;
// How long a statement waits for another process holding the database (tarvion-sim next
// to the game): short, since LogEvent runs on the main thread.
constexpr int kBusyTimeoutMs = 500;
// Times a row may carry: 1970-01-01 to 9999-12-31, in milliseconds.
constexpr int64_t kLatestRowMs = 253402300799999;

struct Db {
  sqlite3* db = nullptr;
  sq::Statement insert, all, pending, mark, dropOldest, trimHistory, count, getMeta, addMeta;
  std::string installId;
  int64_t pendingCount = 0;
  int64_t trimSteps = 0;
  ~Db() {
    // Member destructors run after this body, so the statements are cleared by hand first.
    // Otherwise sqlite3_close_v2 would find them unfinished and put off the real close.
    for (auto* st : {&insert, &all, &pending, &mark, &dropOldest, &trimHistory, &count, &getMeta, &addMeta})
      *st = {};
    sqlite3_close_v2(db);
  }
};

using Unstored = std::pair<std::string, int64_t>;  // name, time

struct State {
  std::mutex mu;  // the database and everything below it, unless said otherwise
  DbState state = DbState::NotOpened;
  std::unique_ptr<Db> db;
  size_t queueLimit = Analytics::kDefaultQueueLimit;
  uint64_t generation = 0;            // raised at every open and close: a running trim stops
  std::atomic<bool> trimming{false};  // a trim task is queued or running (read without `mu`)
  // Copies for readers that must not wait for a trim step (PendingCount, every frame).
  std::atomic<bool> open{false};
  std::atomic<int64_t> pending{0};
  // Events logged while a trim step held `mu`: LogEvent hands them over instead of
  // waiting, and the trim (or the next LogEvent) stores them first, in order.
  std::mutex inboxMu;
  std::vector<Unstored> inbox;
  std::mutex sessionMu;  // guards `session` only
  std::vector<std::string> session;
  // Events that could not be stored (the database busy in another process, a full
  // disk), oldest first: stored before the next event, so none is lost while the game
  // runs. At most the queue's limit; beyond it the oldest are counted as dropped.
  std::deque<Unstored> unstored;
  int64_t unstoredDropped = 0;
};

State& S() {
  static State s;
  return s;
}

// Caller holds `mu`: the copies readers see without it.
void PublishLocked(State& s) {
  s.open = s.state == DbState::Open && s.db;
  s.pending = s.db ? s.db->pendingCount : 0;
}

// A random (version 4) UUID. Not the game's seeded generator: ids must differ between
// installs even when every run uses the same seed.
std::string NewInstallId() {
  std::random_device rd;
  std::array<uint8_t, 16> b{};
  // Each 32-bit draw fills four bytes, lowest byte first, so four draws make the 16 bytes.
  for (size_t i = 0; i < b.size(); i += 4) {
    uint32_t v = rd();
    for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // Puts version 4 in the high half of byte 6 and the variant bits 10 at the top of byte 8: 0xff
  // becomes 0x4f here and 0xbf on the next line.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 hyphens and the ending zero make 37.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

// A key that has no row yet reads as 0, so the counters need no initial rows.
int64_t MetaInt(Db& d, const char* key) {
  auto use = d.getMeta.Scoped();
  sqlite3_bind_text(d.getMeta.get(), 1, key, -1, SQLITE_STATIC);
  return sqlite3_step(d.getMeta.get()) == SQLITE_ROW ? sqlite3_column_int64(d.getMeta.get(), 0) : 0;
}

// Inserts the key on first use and adds to it afterwards: adding 3 to a missing key stores 3, and
// adding 2 later makes it 5.
bool AddMeta(Db& d, const char* key, int64_t n) {
  auto use = d.addMeta.Scoped();
  sqlite3_bind_text(d.addMeta.get(), 1, key, -1, SQLITE_STATIC);
  sqlite3_bind_int64(d.addMeta.get(), 2, n);
  return sqlite3_step(d.addMeta.get()) == SQLITE_DONE;
}

int64_t CountState(Db& d, int state) {
  auto use = d.count.Scoped();
  sqlite3_bind_int(d.count.get(), 1, state);
  return sqlite3_step(d.count.get()) == SQLITE_ROW ? sqlite3_column_int64(d.count.get(), 0) : 0;
}

// The install id of the database, made and stored in its first open.
bool LoadInstallId(Db& d) {
  sq::Statement get(d.db, "SELECT value FROM meta WHERE key = 'installId'");
  if (!get) return false;
  {
    // The inner block ends this use of the read statement before the insert below runs.
    auto use = get.Scoped();
    if (sqlite3_step(get.get()) == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(get.get(), 0));
      // A null or empty stored value counts as missing. The insert below uses OR REPLACE so that
      // such a row is overwritten instead of causing a key conflict.
      if (p && *p) {
        d.installId = p;
        return true;
      }
    }
  }
  std::string id = NewInstallId();
  sq::Statement put(d.db, "INSERT OR REPLACE INTO meta(key, value) VALUES('installId', ?1)");
  if (!put) return false;
  auto use = put.Scoped();
  sqlite3_bind_text(put.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(put.get()) != SQLITE_DONE) return false;
  // Set after the row is stored, so an id that could not be saved is not handed out.
  d.installId = id;
  return true;
}

// Caller holds the lock.
bool OpenLocked(State& s, const std::string& path) {
  s.db.reset();
  ++s.generation;
  s.trimming = false;
  sq::OpenOptions o;
  o.schema = kSchema;
  o.probe = "SELECT id, name, at_unix_ms, uploaded FROM events LIMIT 0";
  o.what = "Analytics database";
  // Events are logged from the main thread, often on a button press: a sync there
  // would stall the frame. A killed game keeps every logged event; only a power cut
  // can lose the last few (the player's progress lives in the settings store, which
  // syncs each commit).
  o.syncEachCommit = false;
  o.busyTimeoutMs = kBusyTimeoutMs;
  sq::OpenResult r = sq::OpenChecked(path, o);
  if (r.db) {
    auto db = std::make_unique<Db>();
    db->db = r.db;
    sqlite3* h = r.db;
    db->insert = sq::Statement(h, "INSERT INTO events(name, at_unix_ms, uploaded) VALUES(?1, ?2, 0)");
    db->all = sq::Statement(h, "SELECT id, name, at_unix_ms, uploaded FROM events ORDER BY id");
    db->pending = sq::Statement(
        h, "SELECT id, name, at_unix_ms, uploaded FROM events WHERE uploaded = 0 ORDER BY id LIMIT ?1");
    db->mark = sq::Statement(h, "UPDATE events SET uploaded = ?2 WHERE id = ?1 AND uploaded = 0");
    db->dropOldest = sq::Statement(
        h, "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE uploaded = 0 ORDER BY id LIMIT ?1)");
    // Delivered and rejected rows are history: the newest kDeliveredKept stay.
    db->trimHistory = sq::Statement(h,
                                    "DELETE FROM events WHERE uploaded != 0 AND id < (SELECT id FROM events"
                                    " WHERE uploaded != 0 ORDER BY id DESC LIMIT 1 OFFSET ?1)");
    db->count = sq::Statement(h, "SELECT COUNT(*) FROM events WHERE uploaded = ?1");
    db->getMeta = sq::Statement(h, "SELECT value FROM meta WHERE key = ?1");
    db->addMeta = sq::Statement(h,
                                "INSERT INTO meta(key, value) VALUES(?1, ?2)"
                                " ON CONFLICT(key) DO UPDATE SET value = COALESCE(value, 0) + ?2");
    bool prepared = db->insert && db->all && db->pending && db->mark && db->dropOldest && db->trimHistory &&
                    db->count && db->getMeta && db->addMeta;
    if (prepared && LoadInstallId(*db)) {
      db->pendingCount = CountState(*db, 0);
      s.db = std::move(db);
      s.state = DbState::Open;
      return true;
    }
    engine::Log::Write("Analytics database " + path + " could not be prepared: " + sq::ErrorOf(h));
  }
  s.state = DbState::Failed;
  engine::Log::Write("Analytics: events are kept for this run only");
  return false;
}

void PublishLocked(State& s);

void EnsureOpenLocked(State& s) {
  if (s.state == DbState::NotOpened) {
    OpenLocked(s, Analytics::DefaultPath());
    PublishLocked(s);
  }
}

// Rows are checked as they are read: the file may have been damaged or edited by hand,
// so a name that is no valid event name (not UTF-8, too long, not text at all) or a time
// outside 1970-9999 marks the row damaged. A damaged row is never uploaded; it is shown
// as rejected, its name as read (a display repairs what is not UTF-8).
std::vector<AnalyticsEvent> ReadEvents(sqlite3_stmt* st) {
  std::vector<AnalyticsEvent> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    AnalyticsEvent e;
    e.id = sqlite3_column_int64(st, 0);
    const bool nameIsText = sqlite3_column_type(st, 1) == SQLITE_TEXT;
    const bool timeIsInteger = sqlite3_column_type(st, 2) == SQLITE_INTEGER;
    // Read as a blob: no conversion, the bytes as stored.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
    if (p) e.name.assign(p, static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    e.atUnixMs = sqlite3_column_int64(st, 2);
    int state = sqlite3_column_int(st, 3);
    e.uploaded = state == 1;
    e.rejected = state == 2;
    e.damaged = !nameIsText || !timeIsInteger || !Analytics::IsValidEventName(e.name) || e.atUnixMs < 0 ||
                e.atUnixMs > kLatestRowMs;
    if (e.damaged && !e.uploaded) e.rejected = true;
    out.push_back(std::move(e));
  }
  return out;
}

// The device's date and time, as the game reads it (scripts and tests may move it).
int64_t NowUnixMs() {
  return static_cast<int64_t>(std::floor(engine::WallClock::Now() * 1000.0));
}

void Rollback(sqlite3* db) {
  // Autocommit is on when no transaction is open, as after a plain insert that failed or an error
  // on which SQLite rolled back by itself. ROLLBACK would then be an error.
  if (!sqlite3_get_autocommit(db)) sq::Exec(db, "ROLLBACK");
}

void StartTrimLocked(State& s);

// Drops up to `n` of the oldest pending events and counts them as dropped, in the caller's
// transaction. Returns false on a database error.
bool DropOldestLocked(Db& d, int64_t n, int64_t& dropped) {
  {
    auto use = d.dropOldest.Scoped();
    sqlite3_bind_int64(d.dropOldest.get(), 1, n);
    if (sqlite3_step(d.dropOldest.get()) != SQLITE_DONE) return false;
  }
  dropped = sqlite3_changes(d.db);
  return AddMeta(d, "dropped", dropped);
}

// Inserts one event and, when the queue is over its limit, drops the oldest pending
// ones, all in one transaction. The new row goes in first, so the newest row is never
// the one deleted and row ids keep growing. A queue further over its limit than
// kInlineDrop (a lower limit, or a file from a build with a higher one) is trimmed by a
// worker in steps instead.
bool InsertLocked(State& s, const std::string& name, int64_t atUnixMs) {
  Db& d = *s.db;
  const int64_t limit = static_cast<int64_t>(s.queueLimit);
  const int64_t over = d.pendingCount + 1 - limit;
  const int64_t excess = over <= kInlineDrop ? over : 0;
  std::string err;
  if (excess > 0 && !sq::Exec(d.db, "BEGIN IMMEDIATE", &err)) {
    LogAnalyticsError("Analytics: could not store event " + name + ": " + err);
    return false;
  }
  bool ok;
  int64_t dropped = 0;
  {
    auto use = d.insert.Scoped();
    sqlite3_bind_text64(d.insert.get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_bind_int64(d.insert.get(), 2, atUnixMs);
    ok = sqlite3_step(d.insert.get()) == SQLITE_DONE;
  }
  if (ok && excess > 0) {
    ok = DropOldestLocked(d, excess, dropped);
    ok = ok && sq::Exec(d.db, "COMMIT", &err);
  }
  if (!ok) {
    LogAnalyticsError("Analytics: could not store event " + name + ": " + sq::ErrorOf(d.db));
    Rollback(d.db);
    return false;
  }
  d.pendingCount += 1 - dropped;
  if (excess > 0 && !s.trimming)
    engine::Log::Write("Analytics: the queue is full (" + std::to_string(limit) +
                       " events); the oldest was dropped");
  if (d.pendingCount > limit) StartTrimLocked(s);
  return true;
}

void TrimStepLocked(State& s, uint64_t generation);
void StoreLocked(State& s);

// One step of the trim: runs on a worker (or, with no threads, at a drain of the main
// thread) and queues the next step until the queue is within its limit. LogEvent never
// waits for a step: it hands its event over (State::inbox) and the step stores it.
// Between steps the worker pauses, so other callers get the lock too.
void TrimStep(uint64_t generation) {
  if (!engine::Workers::SingleThreaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  State& s = S();
  std::lock_guard lock(s.mu);
  TrimStepLocked(s, generation);
  if (s.state == DbState::Open && s.generation == generation) StoreLocked(s);
  PublishLocked(s);
}

// The end of a trim: the connection checkpoints its write-ahead log by itself again.
void EndTrimLocked(State& s) {
  s.trimming = false;
  if (s.db) sq::Exec(s.db->db, "PRAGMA wal_autocheckpoint=1000");
}

void TrimStepLocked(State& s, uint64_t generation) {
  if (s.generation != generation || s.state != DbState::Open) {
    if (s.generation == generation) s.trimming = false;
    return;
  }
  Db& d = *s.db;
  const int64_t over = d.pendingCount - static_cast<int64_t>(s.queueLimit);
  if (over <= 0) {
    EndTrimLocked(s);
    return;
  }
  std::string err;
  int64_t dropped = 0;
  bool ok = sq::Exec(d.db, "BEGIN IMMEDIATE", &err) &&
            DropOldestLocked(d, std::min(over, kTrimStep), dropped) && sq::Exec(d.db, "COMMIT", &err);
  if (!ok) {
    LogAnalyticsError("Analytics: could not trim the queue: " + (err.empty() ? sq::ErrorOf(d.db) : err));
    Rollback(d.db);
    EndTrimLocked(s);  // the next LogEvent tries again
    return;
  }
  d.pendingCount -= dropped;
  // The steps' own checkpoints, here on the worker: one inside a commit on the main
  // thread would copy megabytes there.
  if (++d.trimSteps % 8 == 0)
    sqlite3_wal_checkpoint_v2(d.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (d.pendingCount > static_cast<int64_t>(s.queueLimit) && dropped > 0) {
    engine::Workers::Run([generation] { TrimStep(generation); });
  } else {
    EndTrimLocked(s);
    engine::Log::Write("Analytics: the queue was trimmed to " + std::to_string(d.pendingCount) + " events");
  }
}

void StartTrimLocked(State& s) {
  if (s.trimming) return;
  s.trimming = true;
  if (!engine::Workers::SingleThreaded()) sq::Exec(s.db->db, "PRAGMA wal_autocheckpoint=0");
  engine::Log::Write("Analytics: the queue holds " + std::to_string(s.db->pendingCount) +
                     " events, over its limit of " + std::to_string(s.queueLimit) +
                     "; the oldest are dropped in the background");
  const uint64_t generation = s.generation;
  engine::Workers::Run([generation] { TrimStep(generation); });
}

// Stores the events handed over and those not stored yet, oldest first.
void StoreLocked(State& s) {
  {
    std::lock_guard inbox(s.inboxMu);
    for (auto& e : s.inbox) s.unstored.push_back(std::move(e));
    s.inbox.clear();
  }
  if (s.state != DbState::Open) {
    s.unstored.clear();  // kept for this run only: the session list has them
    return;
  }
  while (!s.unstored.empty() && InsertLocked(s, s.unstored.front().first, s.unstored.front().second))
    s.unstored.pop_front();
  while (s.unstored.size() > s.queueLimit) {
    s.unstored.pop_front();
    ++s.unstoredDropped;
  }
  if (s.unstoredDropped > 0 && s.unstored.empty() && AddMeta(*s.db, "dropped", s.unstoredDropped))
    s.unstoredDropped = 0;
}

// Sets the state of pending rows and trims the history, in one transaction.
bool SetStateLocked(State& s, const std::vector<int64_t>& ids, int state, const char* what) {
  Db& d = *s.db;
  std::string err;
  if (!sq::Exec(d.db, "BEGIN IMMEDIATE", &err)) {
    engine::Log::Write(std::string("Analytics: could not mark events as ") + what + ": " + err);
    return false;
  }
  int64_t changed = 0;
  bool ok = true;
  for (int64_t id : ids) {
    auto use = d.mark.Scoped();
    sqlite3_bind_int64(d.mark.get(), 1, id);
    sqlite3_bind_int(d.mark.get(), 2, state);
    if (sqlite3_step(d.mark.get()) != SQLITE_DONE) {
      ok = false;
      break;
    }
    changed += sqlite3_changes(d.db);
  }
  if (ok && state == 2) ok = AddMeta(d, "rejected", changed);
  if (ok) {
    auto use = d.trimHistory.Scoped();
    sqlite3_bind_int64(d.trimHistory.get(), 1, Analytics::kDeliveredKept - 1);
    ok = sqlite3_step(d.trimHistory.get()) == SQLITE_DONE;
  }
  if (ok) ok = sq::Exec(d.db, "COMMIT", &err);
  if (!ok) {
    engine::Log::Write(std::string("Analytics: could not mark events as ") + what + ": " + sq::ErrorOf(d.db));
    Rollback(d.db);
    return false;
  }
  d.pendingCount -= changed;  // only pending rows change state
  PublishLocked(s);
  return true;
}

}  // namespace

// Falls back to the engine's error output when the log is turned off, so these failures are still
// reported.
void LogAnalyticsError(std::string_view line) {
  if (engine::Log::Enabled())
    engine::Log::Write(line);
  else
    engine::LogError(line);
}

bool Analytics::IsValidEventName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // Plain ASCII ranges keep the result independent of the locale. "level_3" passes; "3rd" and
  // "a-b" do not.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

std::string Analytics::FitName(std::string_view prefix, std::string_view part) {
  std::string out(prefix);
  auto allowed = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t i = 0; i < part.size() && out.size() < kMaxNameLength;) {
    const auto c = static_cast<unsigned char>(part[i]);
    out += allowed(c) ? static_cast<char>(c) : '_';
    ++i;
    // The continuation bytes of a multi-byte character belong to its one '_'; a stray
    // byte is a '_' of its own.
    int follow = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : 0;
    for (; follow > 0 && i < part.size() && (static_cast<unsigned char>(part[i]) & 0xc0) == 0x80; --follow)
      ++i;
  }
  return out.substr(0, kMaxNameLength);
}

void Analytics::LogEvent(const std::string& name) {
  if (!IsValidEventName(name)) {
    // The name may be anything: show it quoted and cut, never raw.
    std::string shown;
    for (char c : name.substr(0, 60)) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    LogAnalyticsError("Analytics: refused the event name \"" + shown +
                      "\" (1-40 letters, digits or _, starting with a letter)");
    return;
  }
  engine::Log::Write("Analytics event: " + name);
  State& s = S();
  const int64_t at = NowUnixMs();
  {
    std::lock_guard lock(s.sessionMu);
    s.session.push_back(name);
  }
  {
    std::lock_guard inbox(s.inboxMu);
    s.inbox.emplace_back(name, at);
  }
  std::unique_lock lock(s.mu, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A trim step holds the database: it stores the event when it is done. Checked again
    // after the hand-over, so an event given just as the trim ended is not left behind.
    if (s.trimming) return;
    lock.lock();
  }
  EnsureOpenLocked(s);
  StoreLocked(s);
  PublishLocked(s);
}

bool Analytics::Open(const std::string& path) {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.unstored.clear();
  bool ok = OpenLocked(s, path);
  PublishLocked(s);
  return ok;
}

std::string Analytics::DefaultPath() {
  return engine::Application::persistentDataPath() + "/analytics.db";
}

void Analytics::UseMemory() {
  State& s = S();
  std::lock_guard lock(s.mu);
  OpenLocked(s, ":memory:");
  PublishLocked(s);
}

void Analytics::Close() {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.db.reset();
  ++s.generation;
  s.trimming = false;
  s.unstored.clear();
  {
    std::lock_guard inbox(s.inboxMu);
    s.inbox.clear();
  }
  s.state = DbState::NotOpened;
  PublishLocked(s);
}

// Does not open anything itself, so it is false until another call has opened the database.
bool Analytics::IsOpen() {
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.state == DbState::Open;
}

void Analytics::SetQueueLimit(size_t limit) {
  State& s = S();
  std::lock_guard lock(s.mu);
  // With a limit of 0 and an empty queue, the excess would be 1 and the insert would delete its
  // own new row. Rows over a lowered limit stay until the next insert.
  s.queueLimit = std::max<size_t>(limit, 1);
}

size_t Analytics::QueueLimit() {
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.queueLimit;
}

std::vector<std::string> Analytics::SessionEvents() {
  State& s = S();
  std::lock_guard lock(s.sessionMu);
  return s.session;
}

void Analytics::ClearSession() {
  State& s = S();
  std::lock_guard lock(s.sessionMu);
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

AnalyticsQueueStats Analytics::Stats() {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  AnalyticsQueueStats st;
  if (s.state != DbState::Open) return st;
  st.pending = s.db->pendingCount;
  // Counts rows still in the table, so trimming the history lowers it, while dropped and rejected
  // are running totals.
  st.delivered = CountState(*s.db, 1);
  st.dropped = MetaInt(*s.db, "dropped");
  st.rejected = MetaInt(*s.db, "rejected");
  return st;
}

int64_t Analytics::PendingCount() {
  State& s = S();
  if (s.open) return s.pending;  // no wait for a trim step
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  PublishLocked(s);
  return s.state == DbState::Open ? s.db->pendingCount : 0;
}

bool Analytics::Trimming() {
  return S().trimming;
}

std::string Analytics::InstallId() {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  return s.state == DbState::Open ? s.db->installId : std::string();
}

// The same row gives the same text each time, so an event that is sent again keeps its id.
std::string Analytics::EventId(const std::string& installId, const AnalyticsEvent& e) {
  return installId + "-" + std::to_string(e.id);
}

std::vector<AnalyticsEvent> Analytics::PendingBatch(size_t max) {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  if (s.state != DbState::Open || max == 0) return {};
  for (;;) {
    std::vector<AnalyticsEvent> rows;
    {
      auto use = s.db->pending.Scoped();
      sqlite3_bind_int64(s.db->pending.get(), 1,
                         static_cast<sqlite3_int64>(std::min<uint64_t>(max, INT64_MAX)));
      rows = ReadEvents(s.db->pending.get());
    }
    std::vector<int64_t> damaged;
    for (auto& e : rows)
      if (e.damaged) damaged.push_back(e.id);
    if (damaged.empty()) return rows;
    // Never sent: the collector could not read them either. Marked rejected (and
    // counted), and the batch is read again without them.
    LogAnalyticsError("Analytics: " + std::to_string(damaged.size()) +
                      " damaged event(s) in the queue were rejected (first row " +
                      std::to_string(damaged[0]) + ")");
    if (!SetStateLocked(s, damaged, 2, "rejected")) {
      std::vector<AnalyticsEvent> sound;
      for (auto& e : rows)
        if (!e.damaged) sound.push_back(std::move(e));
      return sound;
    }
  }
}

bool Analytics::MarkUploaded(const std::vector<int64_t>& ids) {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  if (s.state != DbState::Open) return false;
  return SetStateLocked(s, ids, 1, "uploaded");
}

// Rejected rows leave the pending state like uploaded ones, so later batches pass them over.
bool Analytics::MarkRejected(const std::vector<int64_t>& ids) {
  State& s = S();
  std::lock_guard lock(s.mu);
  EnsureOpenLocked(s);
  if (s.state != DbState::Open) return false;
  return SetStateLocked(s, ids, 2, "rejected");
}

}  // namespace remote
