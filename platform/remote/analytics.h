#pragma once
// [SECTION] Analytics client: log an event by name, keep it durably, upload it in batches.
//
//   remote::Analytics::LogEvent("CALL_Level_3_Complete");
//
// Every event is appended to the `events` table of <app-data folder>/analytics.db
// before LogEvent returns, and "Analytics event: <name>" goes to the platform log.
// This run's events are also kept in memory (SessionEvents) for tarvion-sim to report.
// An event the database refuses for the moment (busy in another process, a full disk)
// is kept in memory and stored, in its place, with the next one.
// Fire-and-forget: when the database cannot be opened, that is logged once and the
// events of the run still reach the log and the session list.
//
// Names are checked when they are logged: 1-40 characters of [A-Za-z0-9_], starting
// with a letter. Any other name is logged as an error and neither stored nor listed.
// Names built from outside text (a weapon's display name) go through FitName first.
//
// The queue is bounded (QueueLimit, 10000 unless set): when it is full, the oldest
// pending event makes room for the new one and is counted as dropped. A queue far over
// its limit (a lower limit, an old file) is trimmed on a worker in steps of a few
// thousand rows; LogEvent never waits for a step (it hands its event over to the trim). Delivered events
// are kept only as a short history (the newest kDeliveredKept). The uploader
// (analytics_uploader.h) takes PendingBatch(), sends it and reports back with
// MarkUploaded() / MarkRejected(); until then the events stay pending, so a crash
// between sending and acknowledging sends them again (the collector drops the
// duplicates by event id).
//
// Every database carries an install id, made when the database is created: an event's
// id is "<install id>-<row id>" and row ids only ever grow (the newest row is never
// deleted), so an id is never given to two events.
//
// Thread-safe (one lock).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

struct AnalyticsEvent {
  int64_t id = 0;  // row id in the database
  std::string name;
  int64_t atUnixMs = 0;   // wall-clock time of LogEvent, milliseconds since 1970
  bool uploaded = false;  // acknowledged by the collector
  bool rejected = false;  // refused for good by the collector, or damaged
  // The stored row is not a valid event (its name is no valid event name, perhaps not
  // even UTF-8, or its time lies outside 1970-9999). It is never uploaded: PendingBatch
  // marks it rejected. `name` holds the bytes as stored.
  bool damaged = false;
};

struct AnalyticsQueueStats {
  int64_t pending = 0;    // waiting for the collector
  int64_t delivered = 0;  // acknowledged rows still kept as history
  int64_t dropped = 0;    // pushed out of a full queue, since the database was made
  int64_t rejected = 0;   // refused for good by the collector, since the database was made
};

// An error line of the analytics client: to the platform log while it is on, else
// still to stderr (errors are not silenced with the game's own log).
void LogAnalyticsError(std::string_view line);

class Analytics {
 public:
  static constexpr size_t kMaxNameLength = 40;
  static constexpr size_t kDefaultQueueLimit = 10000;
  static constexpr int64_t kDeliveredKept = 100;

  // Appends the event (durably) and writes "Analytics event: <name>" to the log.
  // Opens the default database on first use when none was opened. A name that is
  // not valid is refused with an error line.
  static void LogEvent(const std::string& name);
  static bool IsValidEventName(std::string_view name);
  // `prefix` + `part` made a valid name: in `part`, every character outside
  // [A-Za-z0-9_] (a blank, a dash, one multi-byte UTF-8 character, a stray byte) becomes
  // '_', and the whole is cut to kMaxNameLength. ("CALL_BuyWeapon_", "ASSAULT RIFLE")
  // gives "CALL_BuyWeapon_ASSAULT_RIFLE". `prefix` must itself be a valid name.
  static std::string FitName(std::string_view prefix, std::string_view part);

  // Uses the database at `path` from now on (closing any other). Returns false, with
  // one log line, when it cannot be opened; events are then kept for this run only.
  static bool Open(const std::string& path);
  // <app-data folder>/analytics.db
  static std::string DefaultPath();
  // A private in-memory database (tests, tools): the same behaviour, nothing on disk.
  static void UseMemory();
  // Closes the database; the next LogEvent opens the default one again.
  static void Close();
  // Whether events currently reach a database.
  static bool IsOpen();

  // Most pending events kept (at least 1). Takes effect at the next LogEvent.
  static void SetQueueLimit(size_t limit);
  static size_t QueueLimit();

  // Names of the events logged in this process since the last ClearSession, oldest first.
  static std::vector<std::string> SessionEvents();
  static void ClearSession();

  // Every stored event, oldest first (tarvion-sim, tests).
  static std::vector<AnalyticsEvent> StoredEvents();
  static AnalyticsQueueStats Stats();
  // Events waiting for the collector (cheap: kept in memory, never waits for a trim).
  static int64_t PendingCount();
  // Whether a queue over its limit is being trimmed (the uploader waits meanwhile: the
  // oldest events it would send are the ones being dropped).
  static bool Trimming();
  // This database's install id ("" when no database is open).
  static std::string InstallId();
  // The id the collector sees: "<install id>-<row id>".
  static std::string EventId(const std::string& installId, const AnalyticsEvent& e);

  // [SECTION] Upload seam
  // Up to `max` events not yet uploaded, oldest first. Damaged rows (see
  // AnalyticsEvent::damaged) met on the way are marked rejected and left out.
  static std::vector<AnalyticsEvent> PendingBatch(size_t max);
  // Marks the given events as delivered, all in one transaction, and trims the
  // delivered history. Returns false (and marks none) when the database could not be
  // written.
  static bool MarkUploaded(const std::vector<int64_t>& ids);
  // Removes events the collector refused for good and counts them as rejected.
  static bool MarkRejected(const std::vector<int64_t>& ids);
};

}  // namespace remote
