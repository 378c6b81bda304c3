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
  static void Reset();
  static bool IsMainThread();
};

// A small fixed pool of worker threads. Tasks must not touch game state; they
// post their results with MainThread::Post. On the web build there are no
// threads: tasks then run inside MainThread::Post.
class Workers {
 public:
  static void Run(std::function<void()> task);
  // Waits until every queued task has finished (tests, shutdown).
  static void WaitIdle();
};

}  // namespace engine
