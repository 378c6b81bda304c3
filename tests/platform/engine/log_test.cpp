// The platform log and its process-wide off switch.
#include "platform/engine/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using engine::Log;

namespace {
class LogSwitch : public testing::Test {
 protected:
  void SetUp() override {
    sink = Log::AddSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  void TearDown() override {
    Log::RemoveSink(sink);
    Log::SetEnabled(true);
  }
  int sink = 0;
  std::vector<std::string> lines;
};
}  // namespace

TEST_F(LogSwitch, OffSilencesLogLinesButNotErrors) {
  Log::Write("before");
  Log::SetEnabled(false);
  EXPECT_FALSE(Log::Enabled());
  testing::internal::CaptureStderr();
  Log::Write("while off");
  engine::LogError("an error while off");
  std::string err = testing::internal::GetCapturedStderr();
  Log::SetEnabled(true);
  Log::Write("after");
  EXPECT_EQ(lines, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(err, "an error while off\n");
}
