/*
 * Carries work between threads through two kinds of queue. Post fills g_queue from any thread, and
 * Drain empties it on the main thread. Worker tasks go to a lazily built Pool or, in
 * single-threaded mode, to g_mainTasks, which Drain serves after the posted actions. Both the pool
 * and g_queue are guarded by their own mutex, which is released before a task or action runs, so
 * that work may itself post or queue more.
 */
#include "platform/engine/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/engine/thread_check.h"

namespace engine {
namespace {
std::mutex g_mu;
std::vector<std::function<void()>> g_queue;
std::condition_variable g_posted;  // an action joined g_queue
std::thread::id g_mainId = std::this_thread::get_id();

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kHaveThreads = false;
#else
constexpr bool kHaveThreads = true;
#endif
bool g_singleThreaded = !kHaveThreads;
// Single-threaded mode's task queue; touched on the main thread only.
std::deque<std::function<void()>> g_mainTasks;

// Runs the tasks queued so far (not those they queue meanwhile, unless `all`).
void RunMainTasks(bool all) {
  // Counted before the loop: if two tasks are queued and the first adds a third, n runs out after
  // two and the third waits for the next call.
  size_t n = g_mainTasks.size();
  while (!g_mainTasks.empty() && (all || n-- > 0)) {
    // Moved out and popped before the call, because the task may push to this same deque.
    auto task = std::move(g_mainTasks.front());
    g_mainTasks.pop_front();
    task();
  }
}

class Pool {
 public:
  Pool() {
    // hardware_concurrency may report 0 when unknown, which gives 2 threads here; 16 cores give 4.
    unsigned n = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Loop(); });
  }
  // Loop exits only once tasks_ is empty, so tasks still queued are run before the joins return.
  ~Pool() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Run(std::function<void()> task, bool mayStall) {
    {
      std::lock_guard lock(mu_);
      // The age counts from queueing, so time spent waiting for a free thread is included.
      tasks_.push_back({Clock::now(), mayStall, std::move(task)});
    }
    cv_.notify_one();
  }
  void WaitIdle() {
    std::unique_lock lock(mu_);
    // An empty queue is not enough: a task being run has already left tasks_ and shows only in
    // busy_.
    idle_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
  }
  bool WaitForRecent(double seconds) {
    const auto maxAge =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
    std::unique_lock lock(mu_);
    for (;;) {
      if (tasks_.empty() && running_.empty()) return true;
      // Any other task is waited for; of those that may stall, the youngest decides.
      bool other = false;
      // min() means no task that may stall was seen. With seconds = 5 and such tasks queued 8 s
      // and 2 s ago, the younger sets the deadline 3 s from now; if no other task remains when it
      // passes, the result is false.
      Clock::time_point youngest = Clock::time_point::min();
      auto look = [&](Clock::time_point queued, bool mayStall) {
        if (mayStall)
          youngest = std::max(youngest, queued);
        else
          other = true;
      };
      for (auto& t : tasks_) look(t.queued, t.mayStall);
      for (auto& [queued, mayStall] : running_) look(queued, mayStall);
      const auto deadline = youngest + maxAge;
      const bool young = youngest != Clock::time_point::min() && Clock::now() < deadline;
      if (!other && !young) return false;
      if (young)
        idle_.wait_until(lock, deadline);
      else
        idle_.wait(lock);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Task {
    Clock::time_point queued;
    bool mayStall = false;
    std::function<void()> run;
  };
  void Loop() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (stop_ && tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        // Recorded under the same lock as the pop, so a waiter finds the task in one container or
        // the other.
        running_.insert({task.queued, task.mayStall});
      }
      task.run();
      {
        std::lock_guard lock(mu_);
        --busy_;
        // Erases through an iterator to remove a single entry; erasing by value would drop every
        // task with an equal time and flag.
        running_.erase(running_.find({task.queued, task.mayStall}));
      }
      idle_.notify_all();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_, idle_;
  std::deque<Task> tasks_;
  std::multiset<std::pair<Clock::time_point, bool>> running_;  // when each running task was queued
  std::vector<std::thread> threads_;
  int busy_ = 0;
  bool stop_ = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}
}  // namespace

void MainThread::Post(std::function<void()> action) {
  {
    std::lock_guard lock(g_mu);
    g_queue.push_back(std::move(action));
  }
  g_posted.notify_all();
}

bool MainThread::WaitForPost(double seconds) {
  // Queued tasks count as waiting work too, since the next Drain runs them.
  if (g_singleThreaded && !g_mainTasks.empty()) return true;
  std::unique_lock lock(g_mu);
  return g_posted.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                           [] { return !g_queue.empty(); });
}

void MainThread::Drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(g_mu);
    // Swapping leaves g_queue empty, so actions posted by this batch collect there for the next
    // drain.
    batch.swap(g_queue);
  }
  for (auto& a : batch) a();
  if (g_singleThreaded) RunMainTasks(false);
}

size_t MainThread::Pending() {
  std::lock_guard lock(g_mu);
  return g_queue.size();
}

void MainThread::Reset() {
  // Declared outside the locked block so the dropped actions are destroyed after g_mu is released;
  // a captured object's destructor could otherwise deadlock by posting.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(g_mu);
    dropped.swap(g_queue);
  }
  g_mainTasks.clear();
  // The calling thread becomes the main thread from here on.
  g_mainId = std::this_thread::get_id();
}

namespace detail {
void OffMainThread(const char* what) {
  std::fprintf(stderr, "tarvion: %s called off the main thread (game state lives on the main thread)\n",
               what);
  std::fflush(stderr);
  std::abort();
}
}  // namespace detail

bool MainThread::IsMainThread() {
  return std::this_thread::get_id() == g_mainId;
}

void Workers::Run(std::function<void()> task) {
  if (g_singleThreaded) {
    g_mainTasks.push_back(std::move(task));
    return;
  }
  ThePool().Run(std::move(task), false);
}
void Workers::RunMayStall(std::function<void()> task) {
  if (g_singleThreaded) {
    g_mainTasks.push_back(std::move(task));
    return;
  }
  ThePool().Run(std::move(task), true);
}
void Workers::WaitIdle() {
  if (g_singleThreaded) {
    RunMainTasks(true);
    return;
  }
  ThePool().WaitIdle();
}
bool Workers::WaitForRecent(double seconds) {
  if (g_singleThreaded) {
    RunMainTasks(true);
    return true;
  }
  return ThePool().WaitForRecent(seconds);
}
void Workers::SetSingleThreaded(bool on) {
  if (!kHaveThreads) return;
  // Runs before the flag changes, so tasks queued by these tasks still land in g_mainTasks and are
  // run too.
  if (!on) RunMainTasks(true);  // nothing queued may be stranded
  g_singleThreaded = on;
}
bool Workers::SingleThreaded() {
  return g_singleThreaded;
}

}  // namespace engine
