// Worker threads hand results to the main thread through MainThread::Post.
// Also run under ThreadSanitizer.
#include "platform/engine/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/engine/runtime.h"

using namespace engine;

TEST(MainThreadPost, PostsFromSeveralThreadsDrainOnTheMainThreadInsideFramesInPostingOrder) {
  Runtime rt;
  constexpr int kThreads = 4, kEach = 500;
  // Touched only by posted actions, i.e. only on the main thread: no lock.
  std::vector<std::vector<int>> got(kThreads);
  int offMainThread = 0, outsideFrame = 0, total = 0;

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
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
