#include "platform/engine/frame_loop.h"

#include <algorithm>
#include <limits>

#include "platform/engine/app.h"
#include "platform/engine/runtime.h"

namespace engine {
namespace {
BackendFeatures& Installed() {
  static BackendFeatures features;
  return features;
}
// Past the moment a kept wait falls due, so that the frame then sees it due.
constexpr double kKeptSlack = 0.0002;
// A loop that fell behind its paced moments catches up at most this much.
constexpr double kLongestCatchUp = 0.25;
}  // namespace

const BackendFeatures& CurrentBackend() {
  return Installed();
}
void InstallBackendFeatures(const BackendFeatures& features) {
  Installed() = features;
}
void ResetBackendFeatures() {
  Installed() = BackendFeatures{};
}

FrameLoop::FrameLoop(Runtime& rt, Backend& backend) : rt_(rt), backend_(backend) {
  last_ = backend_.Now();
  nextPaced_ = last_;
}

double FrameLoop::Step() {
  // 1. events
  events_.clear();
  backend_.Poll(events_);
  if (deliverEvent)
    for (const auto& e : events_) deliverEvent(e);
  // 2. the clock
  const double now = backend_.Now();
  const bool paced = now + tolerance_ >= nextPaced_;
  double dt = fixedStep_ > 0 ? fixedStep_ : Application::FrameStep(now - last_, prepared_);
  // What the step left out of a stall still passes for an ad on the screen.
  if (fixedStep_ <= 0) rt_.AddStall(now - last_ - dt);
  prepared_ = 0;
  last_ = now;
  if (beforeFrame) beforeFrame();
  // 3. the runtime's frame
  const std::string scene = rt_.GetActiveScene().name;
  rt_.Frame(dt);
  const double ran = backend_.Now();
  lastRuntimeFrame_ = ran - now;
  ++frames_;
  sceneSwitched_ = rt_.GetActiveScene().name != scene;
  if (afterFrame) afterFrame();
  // 4. the pointer, 5. present
  if (pointerWanted) {
    auto [captured, visible] = pointerWanted();
    backend_.SetPointer(captured, visible);
  }
  backend_.Present();

  // The next paced moment: one period on from the last one that was kept, so frames
  // that came early (for a worker's result or a kept wait) do not shift the rhythm.
  if (int fps = Application::paceFrameRate(); fps > 0 && paced)
    nextPaced_ = std::max(nextPaced_ + 1.0 / fps, backend_.Now() - kLongestCatchUp);
  frameStart_ = now;
  return dt;
}

double FrameLoop::NextFrameDue() const {
  if (Application::paceFrameRate() <= 0 || sceneSwitched_) return -std::numeric_limits<double>::infinity();
  double due = nextPaced_;
  // A kept wait's moment is on the runtime's real-time clock, which stood at
  // rt_.realtime() when the last frame started.
  if (double kept = rt_.nextKeptRealtime(); kept < std::numeric_limits<double>::infinity())
    due = std::min(due, frameStart_ + (kept - rt_.realtime()) + kKeptSlack);
  return due;
}

bool FrameLoop::FrameDue() const {
  return backend_.Now() + tolerance_ >= NextFrameDue();
}

}  // namespace engine
