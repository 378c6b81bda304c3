#pragma once
// Collects the platform log lines written while it lives.
//   test::LogCapture log;  ...;  EXPECT_TRUE(log.Has("Could not store preference value"));
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/log.h"

namespace test {

class LogCapture {
 public:
  LogCapture() {
    id_ = engine::Log::AddSink([this](std::string_view l) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(l);
    });
  }
  ~LogCapture() { engine::Log::RemoveSink(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Lines that start with `prefix`.
  std::vector<std::string> StartingWith(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : Lines())
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
  // Whether some line contains `text`.
  bool Has(std::string_view text) const {
    for (auto& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  int id_ = 0;
};

}  // namespace test
