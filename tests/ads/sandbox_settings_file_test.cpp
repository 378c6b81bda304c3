// The ad sandbox's settings file is outside input: a FIFO, a huge file or a deeply nested
// one is skipped with a log line, never waited on or read whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/ads/sandbox.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Points TARVION_AD_SANDBOX at one prepared path at a time and checks what Settings::FromSources()
// makes of it. The guard object sets the variable for a scope, so the settings must be read while
// it is alive. The good, huge and deep files all carry interstitialSeconds 7, so any other result
// shows that the file was not applied.
class SandboxFile {
 public:
  explicit SandboxFile(const std::string& path) {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TARVION_AD_SANDBOX")) old_ = old;
    ::setenv("TARVION_AD_SANDBOX", path.c_str(), 1);
  }
  ~SandboxFile() {
    if (old_) ::setenv("TARVION_AD_SANDBOX", old_->c_str(), 1);
  }

 private:
  std::optional<std::string> old_;
};

TEST(AdSandboxSettingsFile, OnlyABoundedRegularFileIsRead) {
  test::TempDir dir;
  // Stops inside the open "pad" string; each file below closes it in its own way.
  const std::string wanted = R"({"interstitialSeconds": 7, "pad": ")";
  std::ofstream(dir.File("ok.json")) << wanted << "\"}";
  std::ofstream(dir.File("huge.json")) << wanted << std::string(2 << 20, 'x') << "\"}";
  // The 65 arrays alone pass the limit of 64, whether or not the outer object counts as a level.
  std::ofstream(dir.File("deep.json"))
      << wanted << "\", \"x\": " << std::string(65, '[') << std::string(65, ']') << "}";
  bool fifo = ::mkfifo(dir.File("fifo").c_str(), 0600) == 0;  // not every file system has them

  {
    SandboxFile file(dir.File("ok.json"));
    EXPECT_DOUBLE_EQ(ads::sandbox::Settings::FromSources().interstitialSeconds, 7);
  }
  struct Case {
    const char* file;
    const char* logHas;
  };
  const Case cases[] = {{"huge.json", "larger than 1048576 bytes"},
                        {"deep.json", "nested deeper than 64"},
                        {"fifo", "not a regular file"},
                        {"folder-that-is-not-there/x.json", nullptr}};
  for (auto c : cases) {
    // Without the FIFO this path would just be missing, and the expected log line would not come.
    if (std::string(c.file) == "fifo" && !fifo) continue;
    SCOPED_TRACE(c.file);
    test::LogCapture log;
    SandboxFile file(dir.File(c.file));
    EXPECT_NE(ads::sandbox::Settings::FromSources().interstitialSeconds, 7);
    if (c.logHas) {
      EXPECT_TRUE(log.Has("Ad sandbox settings skipped")) << "no log line";
      EXPECT_TRUE(log.Has(c.logHas)) << "no reason";
    } else {
      EXPECT_FALSE(log.Has("Ad sandbox settings")) << "a missing file is no change, not an error";
    }
  }
}

}  // namespace
