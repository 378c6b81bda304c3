/*
 * Keeps the application-wide settings in file-level variables behind static accessors, and reads
 * and writes files inside the app-data folder. Each DataFiles operation turns its name into a path
 * through PathOf, which asks for the data folder anew, so a changed folder applies from the next
 * call on. Links pass a check, are recorded, and are launched only if launching is on.
 */
#include "platform/engine/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/engine/file_bytes.h"
#include "platform/engine/frame_loop.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/url_launch.h"

namespace engine {
namespace fs = std::filesystem;
namespace {
// Empty means the folder is chosen from the environment; setting it back to empty restores that
// choice.
std::string g_dataDir;
std::string g_identifier = "com.tarvion.game";
int g_targetFps = 30;
bool g_highFps = false;
int g_sleepTimeout = -2;
bool g_launchUrls = true;
bool g_throwAway = false;
std::vector<std::string> g_opened;
}  // namespace

std::string Application::persistentDataPath() {
  std::string dir = g_dataDir;
  if (dir.empty()) {
    // A variable that is set but empty counts as missing, so the search moves on to HOME and then
    // to a folder under the working directory.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
      dir = std::string(x) + "/tarvion";
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      dir = std::string(h) + "/.local/share/tarvion";
    } else {
      dir = "./tarvion-data";
    }
  }
  std::error_code ec;
  // Runs on every call. The error code keeps a failure from throwing; it surfaces later, when a
  // file there cannot be opened.
  fs::create_directories(dir, ec);
  return dir;
}

void Application::SetDataDir(const std::string& dir) {
  g_dataDir = dir;
}
void Application::SetThrowAwayData(bool throwAway) {
  g_throwAway = throwAway;
}
bool Application::throwAwayData() {
  return g_throwAway;
}
std::string Application::identifier() {
  return g_identifier;
}
void Application::SetIdentifier(const std::string& id) {
  g_identifier = id;
}
double Application::FrameStep(double wallGap, double preparedSeconds) {
  constexpr double kLongestStep = 0.1;
  // With nothing prepared, a gap of 3 s gives 0.1; with 0.5 s prepared, it gives 0.6, and a gap of
  // 0.55 stays whole. Raising a negative preparation to 0 keeps the upper bound above the lower
  // one, as std::clamp requires.
  return std::clamp(wallGap, 0.0, kLongestStep + std::max(preparedSeconds, 0.0));
}

int Application::targetFrameRate() {
  return g_targetFps;
}
void Application::SetTargetFrameRate(int fps) {
  g_targetFps = fps;
}
void Application::SetHighFrameRate(bool on) {
  g_highFps = on;
}
bool Application::highFrameRate() {
  return g_highFps;
}
int Application::paceFrameRate() {
  // An uncapped target returns before the player's choice is applied, which would otherwise turn 0
  // into a cap of 60. With the choice on, 30 becomes 60 and 120 stays 120.
  if (g_targetFps <= 0) return g_targetFps;
  return g_highFps ? std::max(g_targetFps, kHighFrameRate) : g_targetFps;
}
int Application::sleepTimeout() {
  return g_sleepTimeout;
}
void Application::SetSleepTimeout(int t) {
  g_sleepTimeout = t;
}

void Application::Quit() {
  if (Runtime::Exists()) Runtime::Current().Quit();
}
bool Application::canQuit() {
  return CurrentBackend().canQuit;
}

bool Application::IsOpenableUrl(const std::string& url) {
  // The schemes exactly as the game writes them, then something after the colon; a space
  // or a control character anywhere (a line break in a remote link) refuses the link.
  auto colon = url.find(':');
  if (colon == std::string::npos || colon + 1 == url.size()) return false;
  std::string scheme = url.substr(0, colon);
  if (scheme != "https" && scheme != "http" && scheme != "market" && scheme != "mimarket") return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

bool Application::OpenURL(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    Log::Write("OpenURL refused a link with an unsupported scheme, a space or a control character");
    return false;
  }
  // Recorded before any launch, so the list also holds links that were not launched; refused ones
  // never enter it.
  g_opened.push_back(url);
  if (!g_launchUrls) return true;
  return LaunchUrl(url);
}

const std::vector<std::string>& Application::openedUrls() {
  return g_opened;
}
void Application::SetLaunchUrls(bool launch) {
  g_launchUrls = launch;
}

std::string DataFiles::PathOf(const std::string& name) {
  std::string n = name;
  while (!n.empty() && n.front() == '/') n.erase(0, 1);  // "/PromoImage.jpg" means inside the folder
  if (n.empty()) return "";
  fs::path p(n);
  // Compares whole path components: "a/../b" is refused, while "a..b" is an ordinary name.
  for (auto& part : p)
    if (part == "..") return "";
  return Application::persistentDataPath() + "/" + n;
}

bool DataFiles::Exists(const std::string& name) {
  auto p = PathOf(name);
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

std::optional<std::string> DataFiles::Read(const std::string& name) {
  auto p = PathOf(name);
  if (p.empty()) return std::nullopt;
  return ReadFileBytes(p);
}

bool DataFiles::Write(const std::string& name, const std::string& bytes) {
  auto p = PathOf(name);
  if (p.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs::path(p).parent_path(), ec);
  // The temporary file sits beside its target, so the rename stays within one file system and
  // replaces the old file in one step.
  std::string tmp = p + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t off = 0;
  // One write may take only part of the bytes, so the loop goes on from the offset reached. Empty
  // content skips it and leaves an empty file.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  // The sync comes before the rename, so the final name does not point to data that has yet to
  // reach the disk.
  bool ok = g_throwAway || ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even after a failed sync.
  ok = ::close(fd) == 0 && ok;
  // Until the rename succeeds the earlier file is untouched, so a failure costs only the new
  // content.
  if (!ok || ::rename(tmp.c_str(), p.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool DataFiles::Delete(const std::string& name) {
  auto p = PathOf(name);
  std::error_code ec;
  // Also false when there was no such file to remove.
  return !p.empty() && fs::remove(p, ec);
}

}  // namespace engine
