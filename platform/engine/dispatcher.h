#pragma once
// [SECTION] Threads: the main-thread dispatcher and worker tasks.
//
// Game state lives on the main thread. A worker (HTTP transfer, dependency check,
// ad-network callback) hands its result over with MainThread::Post; the runtime
// drains the queue at one fixed point of each frame.
#include <functional>

namespace engine {

class MainThread {
 public:
  // Thread-safe. The action runs on the main thread at the next drain.
  static void Post(std::function<void()> action);
  // Runs every posted action, in posting order (actions posted meanwhile wait
  // for the next drain). Main thread only.
  static void Drain();
  static size_t Pending();
  // Main thread only: sleeps up to `seconds`, waking as soon as an action is posted (a
  // paced front-end runs the next frame then instead of at its paced time). True when
  // one is waiting.
  static bool WaitForPost(double seconds);
  static void Reset();
  static bool IsMainThread();
};

// A small fixed pool of worker threads. Tasks must not touch game state; they
// post their results with MainThread::Post.
//
// Single-threaded mode (always on in the web build, which has no threads; natively
// switchable for tests): a task is queued on the main thread instead and runs at the next
// drain, after that drain's posted actions, so what it posts arrives one drain later, as
// a worker's result would. Tasks must then not block.
class Workers {
 public:
  static void Run(std::function<void()> task);
  // A task that may wait on the outside world for long (a network transfer): the same,
  // except that WaitForRecent stops waiting for it once it is old.
  static void RunMayStall(std::function<void()> task);
  // Waits until every queued task has finished (tests, shutdown). In single-threaded
  // mode it runs the queued tasks, and those they queue, on the calling thread.
  static void WaitIdle();
  // Waits until every task has finished, except RunMayStall tasks queued `seconds` of
  // wall time ago or more (a transfer to a server that does not answer). True when no
  // task at all is left. In single-threaded mode it runs the queued tasks (as WaitIdle)
  // and returns true.
  static bool WaitForRecent(double seconds);
  // Main thread only, with no task queued or running. Ignored where threads are missing.
  static void SetSingleThreaded(bool on);
  static bool SingleThreaded();
};

}  // namespace engine
