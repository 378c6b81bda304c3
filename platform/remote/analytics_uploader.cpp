#include "platform/remote/analytics_uploader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/engine/config.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/single_instance.h"

namespace remote {

struct AnalyticsUploader::State {
  UploadPolicy policy;
  int batchSize = 20;
  bool inFlight = false;
  int failures = 0;
  double nextAttempt = 0.0;  // no request before this time
  double lastSent = -1e300;
  double lastNow = 0.0;  // the latest time the owner handed in
};

UploadPolicy UploadPolicy::FromDeployment() {
  const auto& a = engine::DeploymentConfig::Current().analytics;
  UploadPolicy p;
  p.collector = a.collector;
  p.batchSize = std::max(1, a.batchSize);
  p.intervalSeconds = std::max(0.0, a.uploadIntervalSeconds);
  return p;
}

AnalyticsUploader::AnalyticsUploader(UploadPolicy policy) : s_(std::make_shared<State>()) {
  s_->policy = std::move(policy);
  s_->batchSize = std::max(1, s_->policy.batchSize);
}

AnalyticsUploader::~AnalyticsUploader() = default;

bool AnalyticsUploader::busy() const {
  return s_->inFlight;
}
int AnalyticsUploader::consecutiveFailures() const {
  return s_->failures;
}
double AnalyticsUploader::nextAttemptAt() const {
  return s_->nextAttempt;
}
int AnalyticsUploader::batchSize() const {
  return s_->batchSize;
}
const UploadPolicy& AnalyticsUploader::policy() const {
  return s_->policy;
}

std::string AnalyticsUploader::FormatUtc(int64_t unixMs) {
  int64_t secs = unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000;
  int ms = static_cast<int>(unixMs - secs * 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

std::string AnalyticsUploader::BuildBody(const std::vector<AnalyticsEvent>& events,
                                         const std::string& installId) {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (const auto& e : events) {
    nlohmann::ordered_json value;
    value["id"] = Analytics::EventId(installId, e);
    value["installId"] = installId;
    value["time"] = FormatUtc(e.atUnixMs);
    value["timeMs"] = e.atUnixMs;
    value["name"] = e.name;
    nlohmann::ordered_json record;
    record["key"] = installId;  // one install's events stay in order on one partition
    record["value"] = std::move(value);
    records.push_back(std::move(record));
  }
  nlohmann::ordered_json body;
  body["records"] = std::move(records);
  return body.dump();
}

AnalyticsUploader::Verdict AnalyticsUploader::Judge(const std::vector<AnalyticsEvent>& batch,
                                                    const engine::HttpResponse& r) {
  Verdict v;
  auto all = [&](std::vector<int64_t>& into) {
    for (auto& e : batch) into.push_back(e.id);
  };
  if (r.ok()) {
    // A proxy reports each record; a plain collector just answers 2xx.
    auto doc = nlohmann::json::parse(r.body, nullptr, false);
    const nlohmann::json* offsets = nullptr;
    if (doc.is_object() && doc.contains("offsets") && doc["offsets"].is_array() &&
        doc["offsets"].size() == batch.size())
      offsets = &doc["offsets"];
    if (!offsets) {
      all(v.delivered);
      v.outcome = UploadOutcome::Delivered;
      return v;
    }
    bool kept = false;
    for (size_t i = 0; i < batch.size(); ++i) {
      const auto& o = (*offsets)[i];
      const nlohmann::json* code = o.is_object() && o.contains("error_code") ? &o["error_code"] : nullptr;
      if (!code || code->is_null())
        v.delivered.push_back(batch[i].id);
      else if (code->is_number_integer() && code->get<int64_t>() == 1)
        v.rejected.push_back(batch[i].id);
      else
        kept = true;
    }
    v.outcome = kept ? UploadOutcome::Retrying : UploadOutcome::Delivered;
    return v;
  }
  if (r.result == engine::HttpResult::ProtocolError && (r.status == 400 || r.status == 422)) {
    all(v.rejected);
    v.outcome = UploadOutcome::Rejected;
    return v;
  }
  if (r.result == engine::HttpResult::ProtocolError && r.status == 413) {
    if (batch.size() <= 1) {
      all(v.rejected);
      v.outcome = UploadOutcome::Rejected;
    } else {
      v.tooLarge = true;
    }
  }
  return v;
}

void AnalyticsUploader::Pump(double now) {
  State& s = *s_;
  s.lastNow = now;
  if (s.policy.collector.empty() || s.inFlight || now < s.nextAttempt) return;
  int64_t pending = Analytics::PendingCount();
  if (pending <= 0) return;
  // A failed batch goes again as soon as its back-off ends.
  bool due = pending >= s.batchSize || s.failures > 0 || now - s.lastSent >= s.policy.intervalSeconds;
  if (due) SendNow(now);
}

bool AnalyticsUploader::SendNow(double now, std::function<void(UploadOutcome)> done) {
  State& s = *s_;
  s.lastNow = now;
  if (s.policy.collector.empty() || s.inFlight) return false;
  std::vector<AnalyticsEvent> batch = Analytics::PendingBatch(static_cast<size_t>(s.batchSize));
  if (batch.empty()) return false;
  s.inFlight = true;
  s.lastSent = now;
  std::string body = BuildBody(batch, Analytics::InstallId());
  engine::HttpOptions options;
  options.connectTimeout = s.policy.connectTimeoutSeconds;
  options.totalTimeout = s.policy.timeoutSeconds;
  std::weak_ptr<State> weak = s_;
  engine::Http::Post(
      s.policy.collector, std::move(body), kContentType,
      [weak, batch = std::move(batch), done = std::move(done)](const engine::HttpResponse& r) {
        auto self = weak.lock();
        if (!self) return;  // the events stay pending for the next run
        State& s = *self;
        s.inFlight = false;
        Verdict v = Judge(batch, r);
        bool stored = true;
        if (!v.delivered.empty()) stored = Analytics::MarkUploaded(v.delivered) && stored;
        if (!v.rejected.empty()) {
          stored = Analytics::MarkRejected(v.rejected) && stored;
          LogAnalyticsError("Analytics: the collector refused " + std::to_string(v.rejected.size()) +
                            " event(s) for good (" + (r.error.empty() ? "per-record error" : r.error) + ")");
        }
        UploadOutcome outcome = v.outcome;
        if (v.tooLarge) {
          s.batchSize = std::max(1, s.batchSize / 2);
          engine::Log::Write("Analytics: the collector found the batch too large; sending " +
                             std::to_string(s.batchSize) + " at a time");
        } else if (outcome == UploadOutcome::Retrying) {
          ++s.failures;
          double delay = std::min(s.policy.retryMaxSeconds,
                                  s.policy.retryBaseSeconds * std::pow(2.0, std::min(s.failures - 1, 30)));
          s.nextAttempt = s.lastNow + delay;
          engine::Log::Write("Analytics: upload to " +
                             engine::DeploymentConfig::RedactUrl(s.policy.collector) + " failed (" +
                             (r.error.empty() ? "some records were not stored" : r.error) +
                             "); next try in " + std::to_string(static_cast<int>(std::ceil(delay))) + " s");
        } else {
          s.failures = 0;
          s.nextAttempt = 0.0;
        }
        if (!stored) {
          // The acknowledgement could not be written: the events go out again later and the
          // collector drops them by id. Back off so a broken disk does not flood it.
          s.nextAttempt = s.lastNow + s.policy.retryBaseSeconds;
        }
        if (done) done(outcome);
      },
      options);
  return true;
}

// [SECTION] Host component

engine::Ref<AnalyticsUploaderHost> AnalyticsUploaderHost::instance;

void AnalyticsUploaderHost::OnCreate() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;
  const auto& a = engine::DeploymentConfig::Current().analytics;
  Analytics::SetQueueLimit(static_cast<size_t>(std::max(1, a.maxQueued)));
  uploader = std::make_unique<AnalyticsUploader>(UploadPolicy::FromDeployment());
}

void AnalyticsUploaderHost::Update() {
  if (uploader) uploader->Pump(engine::Runtime::Current().realtime());
}

}  // namespace remote
