#include "platform/threads/perform.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
