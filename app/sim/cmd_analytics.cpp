// tarvion-sim analytics dump | pending | flush [--data-dir D] [--config PATH] [--set KEY=VALUE]...
// Shows and empties the analytics queue (<data dir>/analytics.db).
//   dump:    one line per stored event, oldest first:
//            {"id","eventId","name","time","state" ("pending"|"delivered"|"rejected")}
//            plus "damaged":true for a row that is no valid event (its name's bad bytes
//            shown as U+FFFD); such a row is never sent
//   pending: one line: {"pending","delivered","dropped","rejected","installId","collector"}
//   flush:   sends every pending event to analytics.collector now, batch after batch, and
//            prints {"outcome","sent" (events delivered),"pending","dropped","rejected"}; exit code 1 when
//            events are left (no collector, or it failed), 0 when the queue is empty
// dump and pending only read: with no queue in the folder they report an empty one and
// create nothing (no folder, no file, no install id).
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/sim/commands.h"
#include "app/sim/deployment_flags.h"
#include "platform/engine/app.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/remote/analytics.h"
#include "platform/remote/analytics_uploader.h"

namespace sim {
namespace {

// Reads and empties the stored analytics queue from the command line. Parsing a subcommand only
// stores a closure in run; the work starts when run is called. Pending and Flush install the
// deployment settings first, because the collector comes from them, and then open the queue; Dump
// needs only the queue. A failed setup gives exit code 2 in all three.
struct AnalyticsArgs {
  std::string dataDir;
  DeploymentFlags deployment;
};

enum class Opened { Yes, Missing, Failed };

// `readOnly`: a queue that does not exist yet is not made (nor its folder).
Opened OpenQueue(const AnalyticsArgs& a, bool readOnly) {
  std::string path;
  if (!a.dataDir.empty()) {
    path = a.dataDir + "/analytics.db";
    std::error_code ec;
    if (readOnly && !std::filesystem::exists(path, ec)) return Opened::Missing;
    engine::Application::SetDataDir(a.dataDir);
  }
  path = remote::Analytics::DefaultPath();
  std::error_code ec;
  if (readOnly && !std::filesystem::exists(path, ec)) return Opened::Missing;
  if (remote::Analytics::Open(path)) return Opened::Yes;
  std::cerr << "tarvion-sim analytics: could not open " << path << '\n';
  return Opened::Failed;
}

constexpr auto kQueueReplace = nlohmann::ordered_json::error_handler_t::replace;

int Dump(const AnalyticsArgs& a) {
  Opened opened = OpenQueue(a, true);
  if (opened == Opened::Failed) return 2;
  if (opened == Opened::Missing) return 0;
  const std::string install = remote::Analytics::InstallId();
  for (const auto& e : remote::Analytics::StoredEvents()) {
    nlohmann::ordered_json j;
    j["id"] = e.id;
    j["eventId"] = remote::Analytics::EventId(install, e);
    j["name"] = e.name;
    j["time"] = remote::AnalyticsUploader::FormatUtc(e.atUnixMs);
    j["state"] = e.uploaded ? "delivered" : e.rejected ? "rejected" : "pending";
    if (e.damaged) j["damaged"] = true;
    std::cout << j.dump(-1, ' ', false, kQueueReplace) << '\n';
  }
  return 0;
}

// Pending and Flush both start from these counts, so their output shares the same key names. The
// keys print in insertion order.
nlohmann::ordered_json Summary() {
  auto st = remote::Analytics::Stats();
  nlohmann::ordered_json j;
  j["pending"] = st.pending;
  j["delivered"] = st.delivered;
  j["dropped"] = st.dropped;
  j["rejected"] = st.rejected;
  return j;
}

int Pending(const AnalyticsArgs& a) {
  if (!InstallDeployment(a.deployment, "analytics")) return 2;
  Opened opened = OpenQueue(a, true);
  if (opened == Opened::Failed) return 2;
  nlohmann::ordered_json j;
  if (opened == Opened::Yes) {
    j = Summary();
    j["installId"] = remote::Analytics::InstallId();
  } else {
    for (const char* k : {"pending", "delivered", "dropped", "rejected"}) j[k] = 0;
    j["installId"] = "";
  }
  j["collector"] =
      engine::DeploymentConfig::RedactUrl(engine::DeploymentConfig::Current().analytics.collector);
  std::cout << j.dump() << '\n';
  return 0;
}

int Flush(const AnalyticsArgs& a) {
  if (!InstallDeployment(a.deployment, "analytics")) return 2;
  if (OpenQueue(a, false) != Opened::Yes) return 2;
  remote::UploadPolicy policy = remote::UploadPolicy::FromDeployment();
  remote::AnalyticsUploader up(policy);
  std::string outcome = policy.collector.empty() ? "no-collector" : "delivered";
  int64_t sent = 0;
  while (!policy.collector.empty() && remote::Analytics::PendingCount() > 0) {
    const int64_t before = remote::Analytics::PendingCount();
    const int64_t rejectedBefore = remote::Analytics::Stats().rejected;
    std::optional<remote::UploadOutcome> got;
    if (!up.SendNow(0, [&](remote::UploadOutcome o) { got = o; })) break;
    while (!got) {
      engine::MainThread::Drain();
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Delivered: left the queue and not rejected (by the collector, or as damaged rows).
    sent +=
        before - remote::Analytics::PendingCount() - (remote::Analytics::Stats().rejected - rejectedBefore);
    // A too-large batch is retried at once with a smaller one; any other failure ends the
    // run, a delivery that could not be stored (the database held elsewhere) included.
    if (*got == remote::UploadOutcome::Retrying && up.consecutiveFailures() > 0) {
      outcome = "failed";
      break;
    }
  }
  auto j = Summary();
  nlohmann::ordered_json out;
  out["outcome"] = outcome;
  out["sent"] = sent;
  out.update(j);
  std::cout << out.dump(-1, ' ', false, kQueueReplace) << '\n';
  return remote::Analytics::PendingCount() == 0 ? 0 : 1;
}

void AddAnalyticsCommand(CLI::App& app, std::function<int()>& run) {
  // The closures share ownership of the arguments, so these outlive this function and hold the
  // parsed values when run is called.
  auto args = std::make_shared<AnalyticsArgs>();
  auto* cmd = app.add_subcommand("analytics", "Show or upload the analytics queue");
  cmd->require_subcommand(1);
  cmd->add_option("--data-dir", args->dataDir, "App-data folder (default: the game's)");
  auto* dump = cmd->add_subcommand("dump", "Every stored event, one JSON line each");
  dump->callback([args, &run] { run = [args] { return Dump(*args); }; });
  auto* pending = cmd->add_subcommand("pending", "Counts of the queue");
  pending->callback([args, &run] { run = [args] { return Pending(*args); }; });
  auto* flush = cmd->add_subcommand("flush", "Send every pending event to the collector now");
  flush->callback([args, &run] { run = [args] { return Flush(*args); }; });
  // Also added to each subcommand, so the flag works before or after its name; both places fill
  // the same field.
  for (auto* sub : {dump, pending, flush}) sub->add_option("--data-dir", args->dataDir, "App-data folder");
  for (auto* sub : {pending, flush}) AddDeploymentFlags(*sub, args->deployment);
}

RegisterCommand regAnalytics(AddAnalyticsCommand);

}  // namespace
}  // namespace sim
