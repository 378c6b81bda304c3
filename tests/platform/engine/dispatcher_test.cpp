// Worker threads hand results to the main thread through MainThread::Post.
// Also run under ThreadSanitizer.
#include "platform/engine/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/thread_check.h"

using namespace engine;

// Four threads post 500 actions each, 2000 in all. Order is promised per posting thread only, so
// each thread's numbers go into a list of their own.
TEST(MainThreadPost, PostsFromSeveralThreadsDrainOnTheMainThreadInsideFramesInPostingOrder) {
  Runtime rt;
  constexpr int kThreads = 4, kEach = 500;
  // Touched only by posted actions, i.e. only on the main thread: no lock.
  std::vector<std::vector<int>> got(kThreads);
  int offMainThread = 0, outsideFrame = 0, total = 0;

  // Holds the workers back until all of them exist, so that their posts really overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        // The thread and item numbers are copied, because the action runs after the loop has moved
        // on. The lists and counters are taken by reference and must live until the last drain.
        MainThread::Post([&, t, i] {
          offMainThread += !MainThread::IsMainThread();
          outsideFrame += !Runtime::Current().inFrame();
          got[t].push_back(i);
          ++total;
        });
      }
    });
  }
  go = true;
  // Frames run while the workers post.
  for (int frames = 0; total < kThreads * kEach && frames < 1000000; ++frames) {
    rt.Frame(1.0 / 60);
    std::this_thread::yield();
  }
  for (auto& th : threads) th.join();
  // After the join no more posts can come, so this frame drains whatever is left and Pending must
  // be 0.
  rt.Frame(1.0 / 60);

  EXPECT_EQ(total, kThreads * kEach);
  EXPECT_EQ(offMainThread, 0);
  EXPECT_EQ(outsideFrame, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(got[t][i], i) << "thread " << t;
  }
  EXPECT_EQ(MainThread::Pending(), 0u);
}

// WaitIdle returns once the tasks have run, so their posts are queued but not yet delivered.
// Workers may finish in any order, so only the sum is checked: the squares of 0 to 15 add up to
// 1240.
TEST(MainThreadPost, WorkerTaskResultsArriveAtTheNextFrame) {
  Runtime rt;
  std::vector<int> results;  // main thread only
  for (int i = 0; i < 16; ++i) {
    Workers::Run([&results, i] {
      int r = i * i;  // the "work", off the main thread
      MainThread::Post([&results, r] { results.push_back(r); });
    });
  }
  Workers::WaitIdle();
  EXPECT_TRUE(results.empty()) << "nothing runs before the frame drains the queue";
  rt.Frame(1.0 / 60);
  ASSERT_EQ(results.size(), 16u);
  long sum = 0;
  for (int r : results) sum += r;
  EXPECT_EQ(sum, 1240);
}

// The outer action runs in frame 1 and posts another during that drain. It is held for frame 2, so
// an action that keeps posting itself cannot trap a frame.
TEST(MainThreadPost, ActionsPostedWhileDrainingWaitForTheNextFrame) {
  Runtime rt;
  std::vector<uint64_t> frames;
  MainThread::Post([&] {
    frames.push_back(rt.frameCount());
    MainThread::Post([&] { frames.push_back(rt.frameCount()); });
  });
  rt.Frame(1.0 / 60);
  rt.Frame(1.0 / 60);
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2}));
}

// Single-threaded mode, as the web build runs: worker tasks are queued on the main
// thread and keep the threaded timing (a task's result arrives one drain after it ran).
class SingleThreadedWorkers : public testing::Test {
 protected:
  // The mode is process-wide, so the former value is saved here and put back in TearDown. The
  // Runtime member exists before this call and outlasts TearDown.
  void SetUp() override {
    wasSingle_ = Workers::SingleThreaded();
    Workers::SetSingleThreaded(true);
  }
  void TearDown() override { Workers::SetSingleThreaded(wasSingle_); }
  Runtime rt;

 private:
  bool wasSingle_ = false;
};

// Both queues are seen through the frame number: the three tasks run in frame 1 and the results
// they post are logged in frame 2, each group in posting order.
TEST_F(SingleThreadedWorkers, TasksRunOnTheMainThreadInOrderAndTheirResultsArriveOneFrameLater) {
  std::vector<std::string> log;
  int offMain = 0;
  for (int i = 0; i < 3; ++i) {
    Workers::Run([&, i] {
      offMain += !MainThread::IsMainThread();
      log.push_back("task" + std::to_string(i) + "@" + std::to_string(rt.frameCount()));
      MainThread::Post(
          [&, i] { log.push_back("result" + std::to_string(i) + "@" + std::to_string(rt.frameCount())); });
    });
  }
  EXPECT_TRUE(log.empty()) << "Run never runs the task inside the caller";
  rt.Frame(1.0 / 60);
  rt.Frame(1.0 / 60);
  EXPECT_EQ(log, (std::vector<std::string>{"task0@1", "task1@1", "task2@1", "result0@2", "result1@2",
                                           "result2@2"}));
  EXPECT_EQ(offMain, 0);
}

// The inner task is queued only while the outer one runs, so WaitIdle must go on until the queue
// is empty, not just run what was there at the start.
TEST_F(SingleThreadedWorkers, WaitIdleRunsQueuedTasksAndTheTasksTheyQueue) {
  std::vector<int> ran;
  std::vector<int> results;
  Workers::Run([&] {
    ran.push_back(1);
    Workers::Run([&] {
      ran.push_back(2);
      MainThread::Post([&] { results.push_back(2); });
    });
  });
  Workers::WaitIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(results.empty()) << "results still wait for the frame's drain";
  rt.Frame(1.0 / 60);
  EXPECT_EQ(results, std::vector<int>{2});
}

TEST_F(SingleThreadedWorkers, LeavingTheModeRunsWhatIsStillQueued) {
  bool ran = false;
  Workers::Run([&] { ran = true; });
  Workers::SetSingleThreaded(false);
  if (Workers::SingleThreaded()) {
    // A build without threads ignores the switch, so the task is still queued. It holds a
    // reference to a local variable and must run before the test returns.
    Workers::WaitIdle();
    GTEST_SKIP() << "this build has no threads, so it stays single-threaded";
  }
  EXPECT_TRUE(ran);
}

// A world with one object, which `touch` reaches from a worker thread.
void TouchFromAWorker(const std::function<void(Object&)>& touch) {
  SetCurrentStore(MakeMemoryStore());
  Runtime rt;
  Object& o = CreateObject("Object");
  std::thread worker([&] { touch(o); });
  worker.join();
}

// Builds with main-thread checks (debug, asan) stop at once, naming the operation, when
// game state is touched from another thread; the checked builds run this.
TEST(MainThreadChecksDeathTest, GameStateTouchedOffTheMainThreadStopsTheProcess) {
  if (!kThreadChecks) GTEST_SKIP() << "this build has no main-thread checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Template plain{"Plain", []() -> Object& { return CreateObject("Plain"); }};
  const struct {
    const char* what;
    std::function<void(Object&)> touch;
  } cases[] = {
      {"CreateObject called off", [](Object&) { CreateObject("Other"); }},
      {"Instantiate called off", [&](Object&) { Instantiate(plain); }},
      {"Destroy called off", [](Object& o) { Destroy(&o); }},
      {"SetActive called off", [](Object& o) { o.SetActive(false); }},
      {"a settings store write called off", [](Object&) { Settings::SetInt("k", 1); }},
      {"a settings store transaction called off",
       [](Object&) { CurrentStore().Transaction([] { return true; }); }},
  };
  for (const auto& c : cases) EXPECT_DEATH_IF_SUPPORTED(TouchFromAWorker(c.touch), c.what);
  // On the main thread all of them are fine.
  SetCurrentStore(MakeMemoryStore());
  Runtime rt;
  for (const auto& c : cases) c.touch(CreateObject("Object"));
}
