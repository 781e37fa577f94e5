#include "platform/threads/perform.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/threads/dispatch_queue.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"

namespace platform::threads {
namespace {

TEST(Perform, ClosuresFromAnotherThreadRunOnMainInOrder) {
  std::vector<int> order;
  std::atomic<bool> waitedCallReturned{false};
  bool ranOnMain = false;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) performOnMainThread([&order, i] { order.push_back(i); }, false);
    performOnMainThread([&] { ranOnMain = Thread::isMainThread(); }, true);
    waitedCallReturned = true;
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return waitedCallReturned.load(); }));
  poster.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(ranOnMain);
}

// A batching loop hands its reports over together, in the order they were
// posted, also around posts that cannot be gathered (waited for, or in
// other modes) and posts through the main dispatch queue.
TEST(Perform, BatchedMainThreadPostsKeepTheirOrder) {
  Thread worker("courier.batching");
  worker.runLoop().setBatchesMainThreadPerforms(true);
  std::vector<int> order;
  std::atomic<bool> posted{false};
  std::atomic<bool> ranOnWorker{false};
  performOnRunLoop(worker.runLoop(), [&] {
    ranOnWorker = !Thread::isMainThread();
    performOnMainThread([&] { order.push_back(0); }, false);
    performOnMainThread([&] { order.push_back(1); }, false);
    performOnMainThread([&] { order.push_back(2); }, false, {std::string(kDefaultRunLoopMode)});
    DispatchQueue::main()->async([&] { order.push_back(3); });
    performOnMainThread([&] { order.push_back(4); }, true);
    performOnMainThread([&] { order.push_back(5); }, false);
    posted = true;
  }, false);
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return posted.load() && order.size() == 6; }));
  EXPECT_TRUE(ranOnWorker.load());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A batching loop that always finds a descriptor ready never sleeps, yet
// what it gathered for the main thread still reaches it while it stays busy.
TEST(Perform, BusyBatchingLoopStillHandsItsPostsOver) {
  Thread worker("courier.busy");
  worker.runLoop().setBatchesMainThreadPerforms(true);
  const int alwaysReadable = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);  // never read: ready at every look
  ASSERT_GE(alwaysReadable, 0);
  std::atomic<int> turns{0};
  auto busy = FdSource::create(alwaysReadable, FdSource::kReadable, [&](FdSource&, unsigned) { ++turns; });
  std::atomic<bool> reported{false};
  performOnRunLoop(worker.runLoop(), [&] {
    worker.runLoop().addSource(busy, kDefaultRunLoopMode);
    performOnMainThread([&] { reported = true; }, false);
  }, false);
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return reported.load(); }, 10));
  EXPECT_GT(turns.load(), 0);
  performOnRunLoop(worker.runLoop(), [&] { busy->invalidate(); }, true);
  close(alwaysReadable);
}

// Waiting on the loop one is already on runs the closure at once, whatever
// mode the loop is in: otherwise the thread would wait for itself.
TEST(Perform, WaitingFromTheTargetThreadRunsInline) {
  bool ranInline = false;
  RunLoop::main().perform(
      [&] {
        performOnMainThread([&] { ranInline = true; }, true);
        EXPECT_TRUE(ranInline);
      },
      {"PrivateRequestMode"});
  RunLoop::main().runUntilIdle("PrivateRequestMode");
  EXPECT_TRUE(ranInline);

  Thread worker("courier.inline");
  std::atomic<int> depth{0};
  performOnRunLoop(
      worker.runLoop(),
      [&] {
        performOnRunLoop(worker.runLoop(), [&] { depth = 2; }, true);
        if (depth == 2) depth = 3;
      },
      true);
  EXPECT_EQ(depth.load(), 3);
}

TEST(Perform, WaitOnALoopWhoseThreadEndedReturns) {
  std::shared_ptr<RunLoop> loop;
  {
    Thread shortLived("courier.short", [] {});
    loop = shortLived.sharedRunLoop();
  }
  bool ran = false;
  performOnRunLoop(*loop, [&] { ran = true; }, true);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform::threads
