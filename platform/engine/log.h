#pragma once
// Platform log: free-text lines to stderr and an optional file.
// One process-wide switch turns it off (the start-up scene does so).
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class Log {
 public:
  // Writes one line. Thread-safe.
  static void Write(std::string_view line);
  static void SetEnabled(bool enabled);
  static bool Enabled();
  // Also append every line to this file ("" closes it).
  static void SetFile(const std::string& path);
  // Mirrors every line to stderr (default on).
  static void SetStderr(bool on);
  // Tests and tools may watch lines; the sink sees lines even when stderr is off,
  // but never while the log is switched off.
  using Sink = std::function<void(std::string_view)>;
  static int AddSink(Sink sink);
  static void RemoveSink(int id);
};

// Diagnostics that are not the game's own log lines: always reach stderr,
// even when the game has switched its log off (errors, fatal set-up problems).
void LogError(std::string_view line);

}  // namespace engine
