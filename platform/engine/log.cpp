/*
 * Sends each log line to stderr, an optional file and the registered sinks, in that order, while
 * the log is on. One mutex guards the outputs and the sink table; the on/off switch is atomic, so
 * a disabled log costs one load and no lock.
 */
#include "platform/engine/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace engine {
namespace {
std::mutex g_mu;
std::atomic<bool> g_enabled{true};
bool g_stderr = true;
FILE* g_file = nullptr;
std::map<int, Log::Sink> g_sinks;
int g_nextSink = 1;

// The text and its newline in one write: stderr is unbuffered, and in the browser and
// under node every write is a call out to JavaScript and the file system.
void WriteLine(FILE* f, std::string_view line) {
  char buf[512];
  // 511 bytes is the longest line that leaves room for the newline; a longer one goes out in two
  // writes, kept together by the caller's lock.
  if (line.size() < sizeof buf) {
    std::memcpy(buf, line.data(), line.size());
    buf[line.size()] = '\n';
    std::fwrite(buf, 1, line.size() + 1, f);
  } else {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
  }
}
}  // namespace

void Log::Write(std::string_view line) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  std::map<int, Sink> sinks;
  {
    std::lock_guard lock(g_mu);
    if (g_stderr) WriteLine(stderr, line);
    if (g_file) {
      WriteLine(g_file, line);
      std::fflush(g_file);
    }
    sinks = g_sinks;
  }
  // Sinks run from a copy after the lock is released, so one may itself call Log without
  // deadlocking; one removed meanwhile can still get this line.
  for (auto& [id, sink] : sinks) sink(line);
}

void Log::SetEnabled(bool enabled) {
  g_enabled.store(enabled);
}
bool Log::Enabled() {
  return g_enabled.load();
}

void Log::SetFile(const std::string& path) {
  std::lock_guard lock(g_mu);
  if (g_file) std::fclose(g_file);
  g_file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void Log::SetStderr(bool on) {
  std::lock_guard lock(g_mu);
  g_stderr = on;
}

int Log::AddSink(Sink sink) {
  std::lock_guard lock(g_mu);
  int id = g_nextSink++;
  g_sinks[id] = std::move(sink);
  return id;
}

void Log::RemoveSink(int id) {
  std::lock_guard lock(g_mu);
  g_sinks.erase(id);
}

void LogError(std::string_view line) {
  std::lock_guard lock(g_mu);
  WriteLine(stderr, line);
}

}  // namespace engine
