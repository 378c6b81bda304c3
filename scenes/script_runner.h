#pragma once
// [SECTION] End-to-end scripts: drive the whole app from its start-up scene with
// waits, button presses and expectations. Used by `tarvion-sim script` and the
// end-to-end tests.
//
// One command per line; `#` starts a comment; blank lines are skipped.
//   wait SECONDS                 advance the clock (frames of 1/60 s)
//   frames N                     run N frames
//   wait-scene NAME [SECONDS]    run until NAME is the active scene and has run its first
//                                frame (fails after SECONDS of game time, default 30)
//   press PATH                   press the button at PATH (object path from the scene root)
//   expect-text PATH "TEXT"      the text on PATH (or its first text child) equals TEXT
//   expect-active PATH true|false  PATH is (not) active in the hierarchy
//   expect-scene NAME            NAME is the active scene
//   store-set KEY int|float|string VALUE
//   expect-store KEY VALUE       the stored value, written as text, equals VALUE ("<absent>" when absent)
//   expect-event NAME            the analytics event NAME was logged during this run
//   kill-enemies                 every live enemy dies (fails when there is none)
//   screenshot FILE              render the current frame to a PNG (needs offscreen GL)
//   clock +SECONDS|-SECONDS      move the wall clock forward or back; +2d / -1d move whole days.
//                                The run's wall clock starts at the real time and passes with
//                                the frames.
//   relaunch                     quit and start the app again from its start-up scene, on the
//                                same data folder and wall clock (expect-event then sees the
//                                new launch's events only)
// Quoted arguments take \" and \\ escapes; any other backslash is kept as it is.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace scenes {

struct ScriptOptions {
  std::string fileName = "script";  // for messages
  std::string dataDir;              // "" = a fresh temporary folder, removed afterwards
  uint64_t seed = 1;
  bool paced = false;             // pace the clock to real time
  double frameStep = 1.0 / 60.0;  // seconds per frame
  // Renders the current frame to a PNG file; set by a front-end that has offscreen
  // GL. Returns false with a reason when it cannot.
  std::function<bool(const std::string& file, std::string& why)> screenshot;
  // Called once the runtime exists and before the start-up scene loads (the
  // front-end installs its drawing hook here).
  std::function<void()> onRuntimeReady;
};

struct ScriptResult {
  int exitCode = 0;         // 0 all passed, 1 an expectation failed, 2 a syntax or set-up error
  int failures = 0;         // failed commands
  int commands = 0;         // commands run
  double simSeconds = 0.0;  // simulated real time at the end
  std::string finalScene;
  std::vector<std::string> events;  // analytics events of the run, in order
};

struct ScriptCommand {
  int line = 0;
  std::string text;  // the line as written
  std::string verb;
  std::vector<std::string> args;
};

// Parses a script. On a syntax error returns false with a message naming the line.
bool ParseScript(std::string_view source, const std::string& fileName, std::vector<ScriptCommand>& out,
                 std::string& error);

// Parses, then runs the script from a fresh start-up scene. Failures and the summary
// go to `out` as JSON lines; syntax and set-up errors to `err`.
ScriptResult RunScript(std::string_view source, const ScriptOptions& options, std::ostream& out,
                       std::ostream& err);

}  // namespace scenes
