/*
 * Delays a callback by moving it into a coroutine frame, where it outlives the caller's scope.
 */
#include "common/wait_script.h"

uint64_t WaitScript::WaitSecs(engine::Component& host, float delay, std::function<void()> action) {
  return engine::StartSequence(host, ExecuteAction(delay, std::move(action)));
}

engine::Co WaitScript::ExecuteAction(float delay, std::function<void()> action) {
  co_await engine::WaitRealTime(delay);
  if (action) action();
}
