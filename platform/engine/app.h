#pragma once
// [SECTION] Application: app-data folder, identifier, frame-rate target, URLs, quitting.
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Application {
 public:
  // The app-data folder: $XDG_DATA_HOME/tarvion (or ~/.local/share/tarvion),
  // unless SetDataDir was called (the --data-dir flag).
  static std::string persistentDataPath();
  static void SetDataDir(const std::string& dir);
  // A data folder that lives for one run only (the simulator's temporary folders):
  // its databases and files skip the syncs to disk that only a player's own folder
  // needs. Writes stay atomic; they just may not survive a power cut. Off by default.
  static void SetThrowAwayData(bool throwAway);
  static bool throwAwayData();
  static std::string identifier();
  static void SetIdentifier(const std::string& id);
  // The frame rate the game asks for (30 unless it sets another; the menu's loader sets
  // 30). Front ends pace their frames to paceFrameRate().
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
  // The player's graphics choice: true lets frames come at up to kHighFrameRate (where
  // the device holds it) whatever rate the game asks for. Kept in the settings store
  // under kHighFrameRateKey; the front end reads it once the store is open.
  static constexpr int kHighFrameRate = 60;
  static constexpr const char* kHighFrameRateKey = "HighFrameRate";
  static void SetHighFrameRate(bool on);
  static bool highFrameRate();
  // The rate the front end paces to: the game's target, raised to kHighFrameRate by the
  // player's choice. 0 or less: no cap beyond the display's.
  static int paceFrameRate();
  // The game-clock step for a frame that came `wallGap` seconds after the last one:
  // a stall (a hidden window, a debugger) counts as at most 0.1 s, but the preparation
  // the front end did between frames on purpose counts in full, so the game's timed
  // waits (the start-up sequence) do not fall behind it. Never negative.
  static double FrameStep(double wallGap, double preparedSeconds);
  static int sleepTimeout();
  static void SetSleepTimeout(int t);
  static void Quit();
  // Whether the game can end itself: false in a browser tab, which only the player closes,
  // so the menus hide their EXIT and QUIT buttons. The running backend's feature
  // (CurrentBackend().canQuit, engine/frame_loop.h); true headless.
  static bool canQuit();
  // Opens a URL in the system browser: natively posix_spawn of xdg-open with the URL as
  // one argument, never through a shell; on the web a new tab (window.open, no opener).
  // Only IsOpenableUrl links are opened; anything else is refused with a log line.
  // Returns whether it was handed on.
  static bool OpenURL(const std::string& url);
  // https, http, market or mimarket in lower case, something after the colon, and no
  // space or control character anywhere.
  static bool IsOpenableUrl(const std::string& url);
  // Every URL handed to OpenURL, newest last (tests and tarvion-sim read it).
  static const std::vector<std::string>& openedUrls();
  // When false (headless runs, tests), OpenURL records but launches nothing.
  static void SetLaunchUrls(bool launch);
};

// [SECTION] Files in the app-data folder. Names are plain file names or relative
// paths inside the folder; anything that would leave it ("..", absolute) is refused.
struct DataFiles {
  static std::string PathOf(const std::string& name);  // "" when refused
  static bool Exists(const std::string& name);
  static std::optional<std::string> Read(const std::string& name);
  // Atomic replace: written to a temporary file, synced, then renamed.
  static bool Write(const std::string& name, const std::string& bytes);
  static bool Delete(const std::string& name);
};

}  // namespace engine
