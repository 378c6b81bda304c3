#pragma once
// The headless front-end: no window, a manual clock that advances a fixed step.
#include <functional>

#include "platform/engine/object.h"

namespace engine::headless {

struct ClockOptions {
  double step = 1.0 / 60.0;  // seconds per frame. Usually 1/60.
  bool pacedToRealTime = false;
};

// Advances frames of `step` until `done()` is true, the app quits, or
// `maxSeconds` of simulated time have passed. Returns the frames run.
uint64_t RunUntil(Runtime& rt, const std::function<bool()>& done, double maxSeconds,
                  const ClockOptions& clock = {});
// Advances `seconds` of simulated real time.
uint64_t Advance(Runtime& rt, double seconds, const ClockOptions& clock = {});

}  // namespace engine::headless
