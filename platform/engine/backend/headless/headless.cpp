/*
 * Runs a runtime through the ordinary frame loop without a window, adding up simulated time until
 * a condition, a quit request or the time limit stops it. Each run builds its own backend and
 * loop, so only the runtime carries state from one call to the next.
 */
#include "platform/engine/backend/headless/headless.h"

#include <chrono>
#include <thread>

#include "platform/engine/frame_loop.h"
#include "platform/engine/runtime.h"

namespace engine::headless {

uint64_t RunUntil(Runtime& rt, const std::function<bool()>& done, double maxSeconds,
                  const ClockOptions& clock) {
  HeadlessBackend backend;
  FrameLoop loop(rt, backend);
  loop.SetFixedStep(clock.step);
  uint64_t frames = 0;
  double simulated = 0.0;
  auto start = std::chrono::steady_clock::now();
  // Tested before each step, so a zero limit runs no frame. The small slack absorbs rounding in
  // the sum, which could otherwise add a frame when 60 steps of 1/60 land just under 1.
  while (!rt.quitRequested() && !(done && done()) && simulated < maxSeconds - 1e-9) {
    loop.Step();
    backend.Advance(clock.step);
    simulated += clock.step;
    ++frames;
    if (clock.pacedToRealTime) {
      // Deadlines count from the start, not from the previous frame, so oversleeping does not
      // build up.
      auto target = start + std::chrono::duration<double>(simulated);
      std::this_thread::sleep_until(target);
    }
  }
  return frames;
}

uint64_t Advance(Runtime& rt, double seconds, const ClockOptions& clock) {
  return RunUntil(rt, nullptr, seconds, clock);
}

}  // namespace engine::headless
