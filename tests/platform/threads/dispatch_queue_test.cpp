/*
 * Tests the dispatch layer: a serial queue runs jobs one at a time in the order queued, barrier
 * jobs on a concurrent queue run alone, the main queue hands work to the main run loop, delayed
 * jobs wait on the test clock, groups notify once all entered work has left, and dispatchOnce runs
 * its block once across threads. Groups, sync barriers and the main run loop are used to wait for
 * worker threads to finish before results are read.
 */
#include "platform/threads/dispatch_queue.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "platform/threads/dispatch_group.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"

namespace platform::threads {
namespace {

TEST(DispatchQueue, SerialQueueRunsOneJobAtATimeInOrder) {
  auto queue = DispatchQueue::createSerial("courier.serial");
  auto group = DispatchGroup::create();
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  for (int i = 0; i < 50; ++i) {
    group->async(queue, [&, i] {
      int now = ++running;
      maxRunning = std::max(maxRunning.load(), now);
      order.push_back(i);
      EXPECT_TRUE(queue->isCurrent());
      --running;
    });
  }
  ASSERT_TRUE(group->wait(10));
  EXPECT_EQ(maxRunning.load(), 1);
  ASSERT_EQ(order.size(), 50u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // Outside any of its jobs, the test thread is not the queue's current thread.
  EXPECT_FALSE(queue->isCurrent());
}

// Barrier jobs of a cache queue: each sees every job before it done, runs
// alone, and no job after it has started.
TEST(DispatchQueue, BarrierJobsExcludeTheQueuesOtherJobs) {
  auto queue = DispatchQueue::createConcurrent("courier.cache");
  std::mutex mutex;
  int running = 0;
  int maxPlainRunning = 0;
  int finishedPlain = 0;
  std::vector<std::string> violations;
  auto plain = [&] {
    {
      std::lock_guard lock(mutex);
      maxPlainRunning = std::max(maxPlainRunning, ++running);
    }
    Thread::sleepFor(0.001);
    std::lock_guard lock(mutex);
    --running;
    ++finishedPlain;
  };
  auto barrier = [&](int plainBefore) {
    // plainBefore is the number of plain jobs queued ahead of this barrier: 8 in round 0, 32 in
    // round 3.
    return [&, plainBefore] {
      std::lock_guard lock(mutex);
      if (running != 0) violations.push_back("ran beside another job");
      if (finishedPlain != plainBefore) violations.push_back("jobs before it were not all done");
    };
  };
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 8; ++i) queue->async(plain);
    if (round % 2 == 0) {
      queue->asyncBarrier(barrier((round + 1) * 8));
    } else {
      bool onCaller = false;
      const auto caller = std::this_thread::get_id();
      // A sync barrier is expected to run its job on the calling thread, which onCaller records.
      queue->syncBarrier([&, check = barrier((round + 1) * 8)] {
        check();
        onCaller = std::this_thread::get_id() == caller;
      });
      EXPECT_TRUE(onCaller);
    }
  }
  // An empty sync barrier returns only once every earlier job, including the round 2 async
  // barrier, is done, so the counters are final.
  queue->syncBarrier([] {});
  EXPECT_TRUE(violations.empty()) << violations.front();
  EXPECT_EQ(finishedPlain, 32);
  EXPECT_GT(maxPlainRunning, 1);  // plain jobs did run side by side
}

TEST(DispatchQueue, MainQueueRunsOnTheMainLoop) {
  auto main = DispatchQueue::main();
  bool inline_ = false;
  main->sync([&] { inline_ = true; });  // from the main thread: at once
  EXPECT_TRUE(inline_);

  std::atomic<bool> workerDone{false};
  bool asyncRanOnMain = false;
  bool syncRanOnMain = false;
  DispatchQueue::global()->async([&] {
    main->async([&] { asyncRanOnMain = Thread::isMainThread(); });
    main->sync([&] { syncRanOnMain = Thread::isMainThread(); });
    workerDone = true;
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return workerDone.load(); }));
  EXPECT_TRUE(asyncRanOnMain);
  EXPECT_TRUE(syncRanOnMain);
}

TEST(DispatchQueue, AfterWaitsForTheClock) {
  // after() delays follow this clock, not real time: 4.9 seconds falls short of 5.0, and 4.9 + 0.1
  // reaches it.
  ScopedTestClock clock;
  auto group = DispatchGroup::create();
  std::atomic<bool> background{false};
  bool onMain = false;
  group->enter();
  DispatchQueue::global()->after(5.0, [&] {
    background = true;
    group->leave();
  });
  DispatchQueue::main()->after(5.0, [&] { onMain = true; });

  clock->advance(4.9);
  RunLoop::main().runUntilIdle();
  // The short wait failing shows the background job has not fired at 4.9 seconds.
  EXPECT_FALSE(group->wait(0.05));
  EXPECT_FALSE(onMain);

  clock->advance(0.1);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(group->wait(10));
  EXPECT_TRUE(background);
  EXPECT_TRUE(onMain);
}

TEST(DispatchGroup, NotifiesWhenTheLastJobLeaves) {
  auto group = DispatchGroup::create();
  std::atomic<int> done{0};
  bool notifiedAfterAll = false;
  bool notified = false;
  group->enter();  // held until all jobs are queued
  for (int i = 0; i < 16; ++i) group->async(DispatchQueue::global(), [&] { ++done; });
  group->notify(DispatchQueue::main(), [&] {
    notified = true;
    notifiedAfterAll = done == 16;
  });
  // The extra enter is still held, so the wait fails even if all 16 jobs are done.
  EXPECT_FALSE(group->wait(0.02));
  group->leave();
  group->leave();  // unmatched: ignored
  EXPECT_TRUE(group->wait(10));
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return notified; }));
  EXPECT_TRUE(notifiedAfterAll);

  bool emptyNotified = false;
  // The group has nothing entered now, so this notify fires as soon as the main loop runs.
  group->notify(DispatchQueue::main(), [&] { emptyNotified = true; });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return emptyNotified; }));
}

TEST(DispatchOnce, RunsOnceAcrossThreads) {
  OnceFlag flag;
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  // Eight threads race on one flag; runs counts how often the block actually ran.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { dispatchOnce(flag, [&] { ++runs; }); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace platform::threads
