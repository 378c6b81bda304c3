#pragma once
// [SECTION] The backend contract and the one frame loop every front end runs.
//
// A front end is a backend (a desktop window, a browser page, or nothing at all) and
// this loop. Each frame, in this order (FrameLoop::Step):
//   1. the backend's events are polled and handed to the input layer (deliverEvent);
//   2. the clock steps: a fixed step (headless runs, screenshots, timing), or the wall
//      time since the last frame (at most 0.1 s, plus what the front end prepared on
//      purpose in between, which counts in full: Application::FrameStep);
//   3. the runtime runs one frame: its input hook delivers the events, the Updates run,
//      its onDraw hook draws;
//   4. the pointer is captured and shown as the game wants it;
//   5. the backend presents the frame.
// Pacing stays with the front end, which knows how it is called: the desktop sleeps to
// NextFrameDue(), the browser calls once per display frame and runs one only when
// FrameDue(), headless runs go back to back or sleep to the simulated time.
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/input_events.h"

namespace engine {

class Runtime;

// What a backend can do. A front end declares it once; the game asks through
// engine::CurrentBackend() rather than testing which front end it runs in.
struct BackendFeatures {
  std::string name = "headless";  // "sdl", "web", "headless"
  bool window = false;            // frames are shown to a person
  bool wallClock = false;         // Now() follows real time (false: a manual clock)
  bool pointerLock = false;       // the pointer can be captured for mouse look
  bool canQuit = true;            // the process may end itself (a browser tab cannot)
  bool workerThreads = true;      // work can run on other threads
};

// Every front end's backend: open (each backend's own factory, since what it opens
// differs), poll, present, now, and its feature list.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const BackendFeatures& features() const = 0;
  // Appends the events that arrived since the last call, oldest first.
  virtual void Poll(std::vector<input::InputEvent>& out) = 0;
  // Shows the frame just drawn (swaps buffers; nothing where the page shows it itself).
  virtual void Present() = 0;
  // Seconds on a monotonic clock from an arbitrary start.
  virtual double Now() const = 0;
  // Captures the pointer for mouse look or frees it, and shows or hides it.
  virtual void SetPointer(bool captured, bool visible) {
    (void)captured;
    (void)visible;
  }
};

// The features of the front end now running: a headless backend's until a front end
// installs its own (and again after it uninstalls it).
const BackendFeatures& CurrentBackend();
void InstallBackendFeatures(const BackendFeatures& features);
void ResetBackendFeatures();

// No window, no events, a clock that is the simulated time: tests, bots, benchmarks.
class HeadlessBackend final : public Backend {
 public:
  const BackendFeatures& features() const override { return features_; }
  void Poll(std::vector<input::InputEvent>&) override {}
  void Present() override {}
  double Now() const override { return now_; }
  void Advance(double seconds) { now_ += seconds; }

 private:
  BackendFeatures features_;
  double now_ = 0;
};

class FrameLoop {
 public:
  FrameLoop(Runtime& rt, Backend& backend);

  // > 0: every frame advances exactly this many seconds (Usually 1/60), whatever the
  // wall clock did. 0 (the default): frames follow the backend's clock.
  void SetFixedStep(double seconds) { fixedStep_ = seconds; }
  // A frame that comes within this many seconds of its paced moment counts as due; for
  // a caller whose calls jitter (the browser's display frames). Usually 0.
  void SetPaceTolerance(double seconds) { tolerance_ = seconds; }

  // Hooks. deliverEvent takes each polled event (the front end posts it to the input
  // layer, input::PostEvent, which sits above the engine); without it they are dropped.
  std::function<void(const input::InputEvent&)> deliverEvent;
  std::function<void()> beforeFrame;  // after polling, before step 3
  std::function<void()> afterFrame;   // after step 3, before the pointer
  // The pointer as the game wants it now: {captured, visible}.
  std::function<std::pair<bool, bool>()> pointerWanted;

  // Runs one frame (steps 1 to 5). Returns the game clock's real-time step.
  double Step();
  // Time the front end spent between frames on purpose (start-up preparation): the next
  // frame's step counts it in full rather than as a stall.
  void AddPreparedSeconds(double seconds) { prepared_ += seconds; }

  // The moment, on the backend's clock, the next frame is due: one period of
  // Application::paceFrameRate() after the last paced frame (a loop that fell behind
  // catches up at most 0.25 s), earlier when a kept wait (WaitUntilGameTime,
  // WaitUntilRealTime) falls due, and at once after a scene switch, so that a new scene
  // is on screen without delay. Minus infinity with no target frame rate.
  double NextFrameDue() const;
  bool FrameDue() const;
  // Frames run so far, and the time (on the backend's clock) the last runtime frame took.
  uint64_t frames() const { return frames_; }
  double lastRuntimeFrameSeconds() const { return lastRuntimeFrame_; }

 private:
  Runtime& rt_;
  Backend& backend_;
  double fixedStep_ = 0;
  double tolerance_ = 0;
  std::vector<input::InputEvent> events_;
  double last_ = 0;
  double prepared_ = 0;
  double nextPaced_ = 0;
  double frameStart_ = 0;      // the last frame's start on the backend's clock
  bool sceneSwitched_ = true;  // the first frame is due at once
  uint64_t frames_ = 0;
  double lastRuntimeFrame_ = 0;
};

}  // namespace engine
