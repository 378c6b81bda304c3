// Opening a link starts xdg-open as a child process; every such child is reaped, so
// a long session of opened links leaves no zombie processes behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/engine/app.h"
#include "platform/engine/process_env.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// Children of this process; with `zombiesOnly`, those that have exited but were never
// waited for.
int ChildProcesses(bool zombiesOnly) {
  int n = 0;
  const pid_t self = getpid();
  for (auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto close = line.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && (!zombiesOnly || state == 'Z')) ++n;
  }
  return n;
}

// Puts a stand-in xdg-open first on PATH for the test's lifetime. It records its one
// argument, then exits after `delay` seconds.
class FakeOpener {
 public:
  explicit FakeOpener(const char* delay) {
    std::ofstream(dir_.File("xdg-open")) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << dir_.File("opened")
                                         << "\nenv > " << dir_.File("env") << "\nsleep " << delay << "\n";
    fs::permissions(dir_.File("xdg-open"), fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
    engine::Application::SetLaunchUrls(true);
  }
  ~FakeOpener() {
    engine::Application::SetLaunchUrls(false);
    setenv("PATH", oldPath_.c_str(), 1);
  }
  // The environment the last opener started with, one NAME=value a line.
  std::string Environment() const {
    std::ifstream in(dir_.File("env"));
    std::stringstream text;
    text << in.rdbuf();
    return "\n" + text.str();
  }
  int Opened() const {
    std::ifstream in(dir_.File("opened"));
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }

 private:
  test::TempDir dir_;
  std::string oldPath_;
};

// Polls until `done` holds or ten seconds pass (a hang shows as a failure, not a stall).
template <class F>
bool Eventually(F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
}  // namespace

TEST(OpenUrlChildren, EveryOpenerIsReapedWhetherItEndsAtOnceOrLater) {
  for (const char* delay : {"0", "0.3"}) {
    FakeOpener opener(delay);
    ASSERT_EQ(ChildProcesses(false), 0);
    const int links = 6;
    for (int i = 0; i < links; ++i)
      ASSERT_TRUE(
          engine::Application::OpenURL("https://example.org/page?n=" + std::to_string(i) + "&a=b;c|d"));
    EXPECT_TRUE(Eventually([&] { return opener.Opened() == links; })) << "delay " << delay;
    // Once every opener has ended, none of them is still in the process table.
    EXPECT_TRUE(Eventually([] { return ChildProcesses(false) == 0; }))
        << ChildProcesses(true) << " opener processes left as zombies, delay " << delay;
  }
}

// What the game sets in its own environment for its libraries (the GL driver's
// thread) is not handed on to the browser a link starts; everything else is.
TEST(OpenUrlChildren, OpenersGetTheEnvironmentWithoutTheGamesOwnSettings) {
  setenv("TARVION_TEST_PLAYER_SETTING", "kept", 1);
  ASSERT_TRUE(engine::SetForThisProcessOnly("TARVION_TEST_OWN_SETTING", "1"));
  EXPECT_FALSE(engine::SetForThisProcessOnly("TARVION_TEST_PLAYER_SETTING", "other"))
      << "a setting already in the environment is the player's";
  EXPECT_STREQ(std::getenv("TARVION_TEST_PLAYER_SETTING"), "kept");
  EXPECT_STREQ(std::getenv("TARVION_TEST_OWN_SETTING"), "1");
  FakeOpener opener("0");
  ASSERT_TRUE(engine::Application::OpenURL("https://example.org/"));
  ASSERT_TRUE(Eventually([&] { return opener.Opened() == 1 && opener.Environment().size() > 1; }));
  ASSERT_TRUE(Eventually([] { return ChildProcesses(false) == 0; }));
  std::string env = opener.Environment();
  EXPECT_NE(env.find("\nTARVION_TEST_PLAYER_SETTING=kept\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nPATH="), std::string::npos) << env;
  EXPECT_EQ(env.find("TARVION_TEST_OWN_SETTING"), std::string::npos) << env;
}
