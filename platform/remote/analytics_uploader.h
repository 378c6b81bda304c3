#pragma once
// [SECTION] Analytics uploader: sends the queued events to the collector in batches.
//
// The collector speaks the JSON form of a Kafka REST proxy (v2): analytics.collector is
// the proxy's address of one topic, https://<proxy>/topics/<topic name>, and every batch is one
//   POST <analytics.collector>        Content-Type: application/vnd.kafka.json.v2+json
//                                     Accept: application/vnd.kafka.v2+json
//   {"records":[{"key":"<install id>",
//                "value":{"id":"<install id>-<row>","installId":"...","time":"2026-12-23T22:10:24.123Z",
//                         "timeMs":1797977424123,"name":"CALL_...","dropped":0}}, ...]}
// so an existing proxy in front of a topic can collect at scale; `id` lets the consumer
// drop the duplicates that at-least-once delivery may send. `dropped` is the install's
// count of events pushed out of its full queue so far (it only grows): the largest value
// seen for an install is how many of its events never left the device.
//
// Delivery is at least once: events stay pending in the database until the collector
// acknowledges them, so a crash or a quit between sending and the answer sends them
// again next time. Answers:
//   2xx                     delivered; a proxy answer with per-record "offsets" is read
//                           record by record: error_code 1 (not retriable) rejects the
//                           record, any other error keeps it pending
//   400, 422                the collector refuses the batch as malformed: rejected (and
//                           counted), since sending it again cannot help
//   413                     the batch is too large: the next batches hold half of the
//                           refused one
//   anything else, no answer  kept, and tried again after a back-off with full jitter: a
//                           uniform draw in [0, min(retryMax, retryBase * 2^(failures-1))],
//                           at least the answer's Retry-After, at most retryMax seconds
// An acknowledgement that cannot be written to the database (held by another process
// past its busy time-out) counts as a failure: the events stay pending and go again.
// The back-off's generator is seeded from the install id and UploadPolicy::jitterSeed,
// so installs spread out while one install's run replays.
// With no collector nothing is sent and the events stay queued.
//
// Main thread only. The transfer runs through engine::Http (a worker, or the browser).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/http.h"
#include "platform/engine/object.h"
#include "platform/remote/analytics.h"

namespace remote {

struct UploadPolicy {
  std::string collector;          // "" = events stay queued
  int batchSize = 20;             // events per request
  double intervalSeconds = 60.0;  // between requests while less than a batch is waiting
  double retryBaseSeconds = 2.0;  // first back-off; doubled after each failure in a row
  double retryMaxSeconds = 300.0;
  double connectTimeoutSeconds = 5.0;
  double timeoutSeconds = 15.0;
  uint64_t jitterSeed = 0;  // mixed with the install id into the back-off's generator

  // From the deployment settings (analytics.*).
  static UploadPolicy FromDeployment();
};

enum class UploadOutcome {
  Idle,       // nothing was waiting, or no collector
  Delivered,  // the batch was acknowledged (some records may have been rejected)
  Rejected,   // the collector refused the whole batch for good
  Retrying,   // failed; kept for the next try after the back-off
};

class AnalyticsUploader {
 public:
  static constexpr const char* kContentType = "application/vnd.kafka.json.v2+json";
  static constexpr const char* kAcceptType = "application/vnd.kafka.v2+json";

  explicit AnalyticsUploader(UploadPolicy policy = {});
  // An answer arriving after the uploader is gone is dropped; its events stay pending.
  ~AnalyticsUploader();
  AnalyticsUploader(const AnalyticsUploader&) = delete;
  AnalyticsUploader& operator=(const AnalyticsUploader&) = delete;

  // Starts a request when one is due at `now` (seconds, any steady clock): a full batch
  // is waiting, or the interval has passed with something waiting, and no back-off runs.
  void Pump(double now);
  // Sends the next batch at once (ignoring interval and back-off); `done` runs on the main
  // thread with the outcome. Returns false, without calling `done`, when nothing is sent
  // (no collector, nothing pending, or a request already under way).
  bool SendNow(double now, std::function<void(UploadOutcome)> done = {});

  bool busy() const;
  int consecutiveFailures() const;
  double nextAttemptAt() const;
  int batchSize() const;  // policy's, or less after a 413
  const UploadPolicy& policy() const;

  // The request body for `events` (the proxy's records form); `dropped` goes in every record.
  static std::string BuildBody(const std::vector<AnalyticsEvent>& events, const std::string& installId,
                               int64_t dropped = 0);
  // The wait after `failures` failures in a row (1 = the first), for a draw `unit` in
  // [0, 1) and the answer's Retry-After (negative: none). Exposed for tests.
  static double BackOffDelay(const UploadPolicy& policy, int failures, double unit, double retryAfterSeconds);
  // "2026-12-23T22:10:24.123Z", for any value (engine::FormatUtcMillis).
  static std::string FormatUtc(int64_t unixMs);

  // What an answer means for `batch` (marks the database accordingly). Exposed for tests.
  struct Verdict {
    UploadOutcome outcome = UploadOutcome::Retrying;
    std::vector<int64_t> delivered, rejected;  // the rest stays pending
    bool tooLarge = false;
  };
  static Verdict Judge(const std::vector<AnalyticsEvent>& batch, const engine::HttpResponse& r);

  struct State;

 private:
  std::shared_ptr<State> s_;
};

// Hosts the game's uploader on a long-lived object: pumps it every frame in real time.
class AnalyticsUploaderHost : public engine::Component {
 public:
  static engine::Ref<AnalyticsUploaderHost> instance;
  std::unique_ptr<AnalyticsUploader> uploader;  // made in OnCreate from the deployment settings

  void OnCreate() override;
  void Update() override;
};

}  // namespace remote
