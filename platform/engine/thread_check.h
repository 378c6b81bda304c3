#pragma once
// [SECTION] Main-thread checks. Game state lives on the main thread: objects are created,
// destroyed, activated and enabled there, and the settings store is written there.
// Builds with checks (NDEBUG not defined, or TARVION_THREAD_CHECKS set, as the asan
// preset does) stop the process with a line naming the operation when one of those
// happens on another thread; other builds check nothing and pay nothing.
//
//   engine::CheckMainThread("CreateObject");
#include "platform/engine/dispatcher.h"

namespace engine {

#if !defined(NDEBUG) || defined(TARVION_THREAD_CHECKS)
inline constexpr bool kThreadChecks = true;
#else
inline constexpr bool kThreadChecks = false;
#endif

namespace detail {
// Writes "<what> called off the main thread" to stderr and aborts.
[[noreturn]] void OffMainThread(const char* what);
}  // namespace detail

inline void CheckMainThread(const char* what) {
  if constexpr (kThreadChecks) {
    if (!MainThread::IsMainThread()) detail::OffMainThread(what);
  }
}

}  // namespace engine
