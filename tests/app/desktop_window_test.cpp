// The real `tarvion` window as a player meets it: an X server of its own (Xvfb), real
// pointer clicks and key presses (xdotool, through the XTEST extension), and the game's
// state read from its `--report-state` lines. Skipped when Xvfb or xdotool is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sim_child.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A child process with its stdout on a pipe (or dropped).
struct Child {
  pid_t pid = -1;
  int out = -1;
  static Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, bool keepOut,
                     int passFd = -1) {
    Child c;
    int fds[2] = {-1, -1};
    if (keepOut && pipe(fds) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      dup2(keepOut ? fds[1] : quiet, 1);
      dup2(quiet, 2);
      if (keepOut) close(fds[0]);
      for (int fd = 3; fd < 256; ++fd)
        if (fd != passFd) close(fd);
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<std::string> copy = args;
      std::vector<char*> argv;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (keepOut) {
      close(fds[1]);
      c.out = fds[0];
    }
    return c;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int st = 0;
      for (int i = 0; i < 50 && waitpid(pid, &st, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
      }
    }
    pid = -1;
    if (out >= 0) close(out);
    out = -1;
  }
};

// Runs a command to its end; its stdout.
std::string RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  Child c = Child::Spawn(args, env, true);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(c.out);
  int st = 0;
  waitpid(c.pid, &st, 0);
  return text;
}

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TARVION_DESKTOP_PATH).empty()) GTEST_SKIP() << "this build has no desktop game";
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
      GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/deps.sh installs them)";
    // The server picks a free display and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Child::Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
        false, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char ch;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
    display_ = "DISPLAY=:" + number;
    dataDir_ = fs::temp_directory_path() / ("tarvion-window-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dataDir_);
    fs::create_directories(dataDir_);
  }
  void TearDown() override {
    running_ = false;
    game_.Stop();
    if (reader_.joinable()) reader_.join();
    xvfb_.Stop();
    std::error_code ec;
    fs::remove_all(dataDir_, ec);
  }

  // Marks the first-visit briefing of the mission scene as seen.
  void SkipBriefing() {
    test::RunSim({"store", "set", "shownMsg2", "int", "1", "--data-dir", dataDir_.string()});
  }

  void Launch(std::vector<std::string> extra) {
    std::vector<std::string> args = {TARVION_DESKTOP_PATH, "--windowed", "--data-dir", dataDir_.string(),
                                     "--report-state",     "0.1",        "--seed",     "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    game_ = Child::Spawn(args, {display_, "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"}, true);
    running_ = true;
    reader_ = std::thread([this] {
      std::string buf;
      char chunk[8192];
      pollfd p{game_.out, POLLIN, 0};
      while (running_) {
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(game_.out, chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
          json j = json::parse(buf.substr(0, nl), nullptr, false);
          if (j.is_object() && j.value("state", false)) {
            std::lock_guard<std::mutex> lock(m_);
            state_ = j;
            ++lines_;
          }
        }
      }
    });
    ASSERT_TRUE(WaitFor([](const json& s) { return s.contains("scene"); }, 60)) << "no state from the game";
    window_ = RunTool({"xdotool", "search", "--sync", "--name", "^Tarvion$"}, {display_});
    window_ = window_.substr(0, window_.find('\n'));
    ASSERT_FALSE(window_.empty());
    Xdo({"windowfocus", "--sync", window_});
  }

  json State() {
    std::lock_guard<std::mutex> lock(m_);
    return state_;
  }
  // Waits (up to `seconds` of wall time) for a state line that satisfies `pred`.
  bool WaitFor(const std::function<bool(const json&)>& pred, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      json s = State();
      if (!s.is_null() && pred(s)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // A fresh state line, printed after this call.
  json Fresh() {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(m_);
      seen = lines_;
    }
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(m_);
        if (lines_ > seen + 1) return state_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return State();
  }
  static bool Shown(const json& s, const std::string& panel) {
    for (const auto& p : s.value("shown", json::array()))
      if (p == panel) return true;
    return false;
  }
  static bool HasButton(const json& s, const std::string& path) {
    return s.contains("buttons") && s["buttons"].contains(path);
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    RunTool(args, {display_});
  }
  // A real click: the pointer moves onto the button and the left button goes down and up.
  void Click(const std::string& path) {
    json s = State();
    ASSERT_TRUE(HasButton(s, path)) << path << " is not on the screen: " << s.dump();
    auto at = s["buttons"][path];
    Xdo({"mousemove", "--window", window_, std::to_string(at[0].get<int>()),
         std::to_string(at[1].get<int>())});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Xdo({"click", "1"});
  }
  // Waits for a button that a pointer can press (the pointer free), then clicks it.
  void ClickWhenFree(const std::string& path, double seconds) {
    ASSERT_TRUE(WaitFor(
        [&](const json& s) { return HasButton(s, path) && !s["pointer"]["captured"].get<bool>(); }, seconds))
        << path << " with a free pointer: " << State().dump();
    Click(path);
  }
  // A full-screen test ad on the screen now is watched to its end and closed by a click.
  void CloseAdIfShown() {
    if (!Shown(Fresh(), "AdSandbox/FullScreenAd")) return;
    ClickWhenFree("AdSandbox/FullScreenAd/CloseButton", 30);
    ASSERT_TRUE(WaitFor([](const json& s) { return !Shown(s, "AdSandbox/FullScreenAd"); }, 10));
  }
  static bool InScene(const json& s, const std::string& scene) { return s.value("scene", "") == scene; }

  Child xvfb_, game_;
  std::string display_, window_;
  fs::path dataDir_;
  std::thread reader_;
  std::mutex m_;
  json state_;
  uint64_t lines_ = 0;
  std::atomic<bool> running_{false};
};

// The autopilot wins level 1; NEXT, clicked with the pointer, goes to the menu (behind
// the interstitial it shows, closed with a click too).
TEST_F(DesktopWindow, WinThenClickNext) {
  Launch({"--level", "1", "--bot"});
  ASSERT_TRUE(WaitFor([](const json& s) { return Shown(s, "GameWin"); }, 180)) << State().dump();
  ClickWhenFree("GameWin/NextButton", 10);
  ASSERT_TRUE(WaitFor([](const json& s) { return InScene(s, "mainMenuScene"); }, 30)) << State().dump();
  CloseAdIfShown();
  EXPECT_TRUE(WaitFor([](const json& s) { return Shown(s, "LevelCanvas"); }, 10)) << State().dump();
}

// A lost level: Esc on the loss panel leaves its buttons as they were, RETRY starts the
// level again, and MENU on its pause panel goes to the menu.
TEST_F(DesktopWindow, LoseThenRetryThenMenu) {
  SkipBriefing();
  Launch({"--level", "40"});
  ASSERT_TRUE(WaitFor(
      [](const json& s) { return Shown(s, "GameOver") && HasButton(s, "GameOver/RestartButton"); }, 100))
      << State().dump();
  Xdo({"key", "Escape"});
  ClickWhenFree("GameOver/RestartButton", 10);
  ASSERT_TRUE(WaitFor([](const json& s) { return !Shown(s, "GameOver"); }, 30)) << State().dump();
  CloseAdIfShown();
  ASSERT_TRUE(WaitFor([](const json& s) { return s["pointer"]["captured"].get<bool>(); }, 30))
      << State().dump();
  Xdo({"key", "Escape"});
  ClickWhenFree("PausePanel/MenuButton", 10);
  ASSERT_TRUE(WaitFor([](const json& s) { return InScene(s, "mainMenuScene"); }, 30)) << State().dump();
}

// Esc brings the pause panel up and RESUME, clicked, takes it down and captures the
// pointer again. The window losing the focus holds the level still, and on the focus's
// return the level is under its pause panel.
TEST_F(DesktopWindow, PauseWithEscResumeWithAClickAndPauseOnReturn) {
  SkipBriefing();
  Launch({"--level", "1"});
  ASSERT_TRUE(WaitFor([](const json& s) { return s["pointer"]["captured"].get<bool>(); }, 30))
      << State().dump();
  Xdo({"key", "Escape"});
  ClickWhenFree("PausePanel/ResumeButton", 10);
  ASSERT_TRUE(WaitFor(
      [](const json& s) { return !Shown(s, "PausePanel") && s["pointer"]["captured"].get<bool>(); }, 10))
      << State().dump();

  Xdo({"windowfocus", "--sync", "0x1"});  // away from the game, to no window of ours
  Xdo({"key", "--clearmodifiers", "space"});
  ASSERT_TRUE(WaitFor(
      [](const json& s) {
        for (const auto& c : s["covers"])
          if (c == "unfocused") return true;
        return false;
      },
      10))
      << State().dump();
  double clock = Fresh()["gameTime"].get<double>();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Fresh()["gameTime"].get<double>(), clock) << "the level's clock ran while the window was away";
  Xdo({"windowfocus", "--sync", window_});
  EXPECT_TRUE(WaitFor([](const json& s) { return Shown(s, "PausePanel") && s["covers"].empty(); }, 10))
      << State().dump();
}

// Under the interstitial of the level list's Start, held keys walk nobody and the level's
// clock stands; once the ad is closed the same key walks the player.
TEST_F(DesktopWindow, KeysHeldUnderAnInterstitialDoNothing) {
  SkipBriefing();
  Launch({});
  ClickWhenFree("MenuCanvas/PlayButton", 60);
  ClickWhenFree("LevelCanvas/Levels/Level01", 10);
  ClickWhenFree("LevelCanvas/StartButton", 10);
  ASSERT_TRUE(WaitFor([](const json& s) { return Shown(s, "AdSandbox/FullScreenAd"); }, 10))
      << State().dump();
  ASSERT_TRUE(WaitFor([](const json& s) { return InScene(s, "Level_SPAWN") && s.contains("player"); }, 30))
      << State().dump();
  json before = Fresh();
  ASSERT_TRUE(Shown(before, "AdSandbox/FullScreenAd")) << "the ad closed before the keys could be tried";
  Xdo({"keydown", "w"});
  Xdo({"keydown", "d"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  json under = Fresh();
  Xdo({"keyup", "w"});
  Xdo({"keyup", "d"});
  ASSERT_TRUE(Shown(under, "AdSandbox/FullScreenAd"));
  EXPECT_EQ(under["gameTime"], before["gameTime"]);
  EXPECT_EQ(under["player"], before["player"]);

  CloseAdIfShown();
  ASSERT_TRUE(WaitFor([](const json& s) { return s["pointer"]["captured"].get<bool>(); }, 10))
      << State().dump();
  json start = Fresh();
  Xdo({"keydown", "w"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  json walked = Fresh();
  Xdo({"keyup", "w"});
  double dx = walked["player"]["x"].get<double>() - start["player"]["x"].get<double>();
  double dz = walked["player"]["z"].get<double>() - start["player"]["z"].get<double>();
  EXPECT_GT(std::hypot(dx, dz), 0.5) << "W walks once the ad is gone";
  EXPECT_GT(walked["gameTime"].get<double>(), start["gameTime"].get<double>());
}

}  // namespace
