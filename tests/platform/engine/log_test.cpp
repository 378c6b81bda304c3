// The platform log and its process-wide off switch.
#include "platform/engine/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using engine::Log;

namespace {
class LogSwitch : public testing::Test {
 protected:
  void SetUp() override {
    // The sink captures the fixture, so TearDown has to remove it before the fixture is destroyed.
    // Each line is copied into a string because a view does not own its text.
    sink = Log::AddSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  void TearDown() override {
    Log::RemoveSink(sink);
    // The switch is process-wide; restoring it here keeps later tests unaffected even if a test
    // ends while it is off.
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
  // Capturing starts after "before" and stops ahead of "after", so `err` holds only what was
  // printed while the log was off.
  testing::internal::CaptureStderr();
  Log::Write("while off");
  engine::LogError("an error while off");
  std::string err = testing::internal::GetCapturedStderr();
  Log::SetEnabled(true);
  Log::Write("after");
  EXPECT_EQ(lines, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(err, "an error while off\n");
}

// Each line reaches the log file whole and ends with its newline, short or long.
TEST(LogFile, LinesOfEveryLengthArriveWhole) {
  std::string path = testing::TempDir() + "log_lines_of_every_length.txt";
  std::remove(path.c_str());
  std::vector<std::string> lines;
  // The lengths lie around 512 both with and without the newline: 511 characters plus the newline
  // make exactly 512. Neighbouring lengths use different letters (510 gives 'q', 511 gives 'r'),
  // so mixed-up lines show.
  for (size_t n : {0, 1, 510, 511, 512, 513, 4000}) lines.push_back(std::string(n, 'a' + n % 26));
  Log::SetStderr(false);
  Log::SetFile(path);
  for (auto& l : lines) Log::Write(l);
  Log::SetFile("");
  Log::SetStderr(true);
  // Binary mode keeps the newlines as they were written, so the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string want;
  for (auto& l : lines) want += l + "\n";
  EXPECT_EQ(got, want);
  std::remove(path.c_str());
}
