#include "platform/remote/analytics_uploader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/engine/config.h"
#include "platform/engine/log.h"
#include "platform/engine/outside_input.h"
#include "platform/engine/runtime.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/timestamp.h"

namespace remote {

struct AnalyticsUploader::State {
  UploadPolicy policy;
  int batchSize = 20;
  bool inFlight = false;
  int failures = 0;
  double nextAttempt = 0.0;  // no request before this time
  double lastSent = -1e300;
  double lastNow = 0.0;  // the latest time the owner handed in
  uint64_t jitter = 0;   // the back-off's generator (splitmix64 state)
  bool seeded = false;
};

namespace {

// FNV-1a: the install id as a number, so every install jitters differently.
uint64_t Hash(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// splitmix64, mapped to [0, 1): the same sequence for the same seed on every platform.
double NextUnit(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace

double AnalyticsUploader::BackOffDelay(const UploadPolicy& p, int failures, double unit,
                                       double retryAfterSeconds) {
  const double cap = std::max(0.0, p.retryMaxSeconds);
  const double ceiling = std::min(cap, p.retryBaseSeconds * std::pow(2.0, std::clamp(failures - 1, 0, 60)));
  double delay = std::max(0.0, ceiling) * std::clamp(unit, 0.0, 1.0);
  // The server's own word is kept (it may ask for less than the back-off's ceiling, or
  // more), within the cap: a reply cannot stop the uploads for days.
  if (retryAfterSeconds >= 0 && std::isfinite(retryAfterSeconds)) delay = std::max(delay, retryAfterSeconds);
  return std::min(delay, cap);
}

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
  // Clamped here as well because a policy need not come from FromDeployment; with a size of 0
  // there would be no batch to send.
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
  return engine::FormatUtcMillis(unixMs);
}

std::string AnalyticsUploader::BuildBody(const std::vector<AnalyticsEvent>& events,
                                         const std::string& installId, int64_t dropped) {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (const auto& e : events) {
    nlohmann::ordered_json value;
    value["id"] = Analytics::EventId(installId, e);
    value["installId"] = installId;
    value["time"] = FormatUtc(e.atUnixMs);
    value["timeMs"] = e.atUnixMs;
    value["name"] = e.name;
    value["dropped"] = dropped;
    nlohmann::ordered_json record;
    record["key"] = installId;  // one install's events stay in order on one partition
    record["value"] = std::move(value);
    records.push_back(std::move(record));
  }
  nlohmann::ordered_json body;
  body["records"] = std::move(records);
  // PendingBatch never hands out a damaged row; should one slip through, a bad byte is
  // replaced rather than thrown out of the frame.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AnalyticsUploader::Verdict AnalyticsUploader::Judge(const std::vector<AnalyticsEvent>& batch,
                                                    const engine::HttpResponse& r) {
  Verdict v;
  auto all = [&](std::vector<int64_t>& into) {
    for (auto& e : batch) into.push_back(e.id);
  };
  if (r.ok()) {
    // A proxy reports each record; a plain collector just answers 2xx.
    engine::JsonInput in = engine::ParseJsonInput(r.body);
    const nlohmann::json& doc = in.value;
    const nlohmann::json* offsets = nullptr;
    if (in && doc.is_object()) {
      auto it = doc.find("offsets");
      if (it != doc.end() && it->is_array() && it->size() == batch.size()) offsets = &*it;
    }
    if (!offsets) {
      all(v.delivered);
      v.outcome = UploadOutcome::Delivered;
      return v;
    }
    bool kept = false;
    for (size_t i = 0; i < batch.size(); ++i) {
      const auto& o = (*offsets)[i];
      const nlohmann::json* code = nullptr;
      if (o.is_object())
        if (auto it = o.find("error_code"); it != o.end()) code = &*it;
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
  if (s.policy.collector.empty() || s.inFlight || now < s.nextAttempt || Analytics::Trimming()) return;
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
  const std::string install = Analytics::InstallId();
  if (!s.seeded) {
    s.jitter = Hash(install) ^ s.policy.jitterSeed;
    s.seeded = true;
  }
  std::string body = BuildBody(batch, install, Analytics::Stats().dropped);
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
        if (!stored && outcome != UploadOutcome::Rejected) {
          // The acknowledgement could not be written (the database is held by another
          // process, or the disk failed): the events go out again later and the collector
          // drops them by id. A failure, so the back-off keeps a broken disk from flooding it.
          outcome = UploadOutcome::Retrying;
        }
        if (v.tooLarge) {
          // Half of what was refused: the configured size may be far above what was waiting.
          s.batchSize = std::max(1, static_cast<int>(std::min<size_t>(batch.size(), INT32_MAX)) / 2);
          engine::Log::Write("Analytics: the collector found the batch too large; sending " +
                             std::to_string(s.batchSize) + " at a time");
        } else if (outcome == UploadOutcome::Retrying) {
          ++s.failures;
          double delay = BackOffDelay(s.policy, s.failures, NextUnit(s.jitter), r.retryAfterSeconds);
          s.nextAttempt = s.lastNow + delay;
          engine::Log::Write("Analytics: upload to " +
                             engine::DeploymentConfig::RedactUrl(s.policy.collector) + " failed (" +
                             (!stored           ? "the delivery could not be stored"
                              : r.error.empty() ? "some records were not stored"
                                                : r.error) +
                             "); next try in " + std::to_string(static_cast<int>(std::ceil(delay))) + " s");
        } else {
          s.failures = 0;
          s.nextAttempt = 0.0;
        }
        if (done) done(outcome);
      },
      options, kAcceptType);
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
  // A host that lost the single-instance claim returned early from Awake and has no uploader.
  if (uploader) uploader->Pump(engine::Runtime::Current().realtime());
}

}  // namespace remote
