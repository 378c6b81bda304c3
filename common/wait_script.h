#pragma once
// Delayed actions in real time: run an action once after a number of seconds that
// the global time scale does not stretch (a pause does not hold it back).
//
// The sequence is hosted by a component: it stops without running the action when
// the host is destroyed or its object deactivated before the delay ends.
#include <cstdint>
#include <functional>

#include "platform/engine/object.h"
#include "platform/engine/sequence.h"

class WaitScript {
 public:
  // Starts ExecuteAction(delay, action) on `host`; returns the sequence id (0 when the
  // host is inactive and nothing was started).
  static uint64_t WaitSecs(engine::Component& host, float delay, std::function<void()> action);
  // A sequence that waits `delay` seconds of real time, then calls `action` once and ends.
  static engine::Co ExecuteAction(float delay, std::function<void()> action);
};
