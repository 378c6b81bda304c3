#pragma once
// [SECTION] Analytics client: log an event by name, keep it durably, upload later.
//
//   remote::Analytics::LogEvent("CALL_Level_3_Complete");
//
// Every event is appended to the `events` table of <app-data folder>/analytics.db
// before LogEvent returns, and "Analytics event: <name>" goes to the platform log.
// This run's events are also kept in memory (SessionEvents) for tarvion-sim to report.
// Fire-and-forget: when the database cannot be opened, that is logged once and the
// events of the run still reach the log and the session list.
//
// Upload is a later step: an uploader takes PendingBatch(), sends it to the collector
// and calls MarkUploaded() with the ids it delivered. Nothing here talks to a network.
//
// Thread-safe (one lock), so the future uploader may run on a worker thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace remote {

struct AnalyticsEvent {
  int64_t id = 0;
  std::string name;
  int64_t atUnixMs = 0;  // wall-clock time of LogEvent, milliseconds since 1970
  bool uploaded = false;
};

class Analytics {
 public:
  // Appends the event (durably) and writes "Analytics event: <name>" to the log.
  // Opens the default database on first use when none was opened. An empty name is
  // refused with a log line.
  static void LogEvent(const std::string& name);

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

  // Names of the events logged in this process since the last ClearSession, oldest first.
  static std::vector<std::string> SessionEvents();
  static void ClearSession();

  // Every stored event, oldest first (tarvion-sim, tests).
  static std::vector<AnalyticsEvent> StoredEvents();

  // [SECTION] Upload seam
  // Up to `max` events not yet uploaded, oldest first.
  static std::vector<AnalyticsEvent> PendingBatch(size_t max);
  // Marks the given events as delivered, all in one transaction. Returns false (and
  // marks none) when the database could not be written.
  static bool MarkUploaded(const std::vector<int64_t>& ids);
};

}  // namespace remote
