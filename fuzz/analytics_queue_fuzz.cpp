// Rows of the analytics queue as a damaged or hand-edited analytics.db may hold them:
// any bytes as the name (stored as text, as a blob or missing), any 64-bit time (or
// text in its place). Each input is written as a row beside a sound one, then read the
// way the uploader and `analytics dump` read the queue.
//   input: byte 0 picks how the name and time are stored, bytes 1-8 the time, the rest the name
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/log.h"
#include "platform/remote/analytics.h"
#include "platform/remote/analytics_uploader.h"

namespace {

std::string Path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvion-fuzz-queue-" + std::to_string(getpid()) + ".db";
  }();
  return path;
}

sqlite3* Raw() {
  static sqlite3* raw = [] {
    engine::Log::SetEnabled(false);
    if (!remote::Analytics::Open(Path())) std::abort();
    sqlite3* db = nullptr;
    if (sqlite3_open(Path().c_str(), &db) != SQLITE_OK) std::abort();
    return db;
  }();
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sqlite3* raw = Raw();
  if (size < 9) return 0;
  const uint8_t how = data[0];
  int64_t time = 0;
  std::memcpy(&time, data + 1, sizeof time);
  const char* name = reinterpret_cast<const char*>(data + 9);
  const int nameBytes = static_cast<int>(size - 9);

  sqlite3_exec(raw, "DELETE FROM events", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(raw, "INSERT INTO events(name, at_unix_ms) VALUES(?1, ?2)", -1, &st, nullptr) !=
      SQLITE_OK)
    std::abort();
  switch (how % 3) {
    case 0: sqlite3_bind_text(st, 1, name, nameBytes, SQLITE_TRANSIENT); break;
    case 1: sqlite3_bind_blob(st, 1, name, nameBytes, SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(st, 1); break;
  }
  switch (how / 3 % 3) {
    case 0: sqlite3_bind_int64(st, 2, time); break;
    case 1: sqlite3_bind_text(st, 2, name, nameBytes, SQLITE_TRANSIENT); break;
    default: sqlite3_bind_double(st, 2, static_cast<double>(time)); break;
  }
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_exec(raw, "INSERT INTO events(name, at_unix_ms) VALUES('CALL_Sound', 1797977424123)", nullptr, nullptr,
               nullptr);

  // The queue's own count is read when it opens.
  remote::Analytics::Close();
  if (!remote::Analytics::Open(Path())) std::abort();

  // The dump's view: every row, printed.
  for (const auto& e : remote::Analytics::StoredEvents()) {
    nlohmann::ordered_json j;
    j["name"] = e.name;
    j["time"] = remote::AnalyticsUploader::FormatUtc(e.atUnixMs);
    (void)j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  // The uploader's view: only sound events, and a body that parses back.
  auto batch = remote::Analytics::PendingBatch(20);
  bool sound = false;
  for (const auto& e : batch) {
    if (e.damaged || !remote::Analytics::IsValidEventName(e.name)) std::abort();
    sound |= e.name == "CALL_Sound";
  }
  if (!sound) std::abort();
  auto body = nlohmann::json::parse(remote::AnalyticsUploader::BuildBody(batch, "fuzz"), nullptr, false);
  if (body.is_discarded() || body["records"].size() != batch.size()) std::abort();
  return 0;
}
