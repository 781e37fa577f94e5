#include "platform/threads/operation_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/threads/operation.h"
#include "platform/threads/thread.h"

namespace platform::threads {
namespace {

// Polls (real time) until `condition` holds; for state changed on workers.
bool eventually(const std::function<bool()>& condition, double seconds = 10) {
  for (int i = 0; i < seconds * 1000; ++i) {
    if (condition()) return true;
    Thread::sleepFor(0.001);
  }
  return condition();
}

// A concurrent operation like a request: start() returns at once, and the
// test ends it later from its own thread with finish().
class HeldOperation : public Operation {
 public:
  explicit HeldOperation(std::atomic<int>& executing) : executing_(executing) {}
  bool isConcurrent() const override { return true; }
  void start() override {
    if (isCancelled()) {
      finish();
      return;
    }
    ++executing_;
    setExecuting(true);
  }
  void release() {
    --executing_;
    finish();
  }

 private:
  std::atomic<int>& executing_;
};

struct Held {
  std::atomic<int> executing{0};
  std::vector<std::shared_ptr<HeldOperation>> operations;
  std::shared_ptr<OperationQueue> queue = OperationQueue::create("courier.network");

  explicit Held(int count) {
    for (int i = 0; i < count; ++i) operations.push_back(std::make_shared<HeldOperation>(executing));
  }
  void addAll() {
    for (auto& op : operations) queue->addOperation(op);
  }
  // Releases the executing operations, oldest first.
  void releaseRunning(int count) {
    for (auto& op : operations) {
      if (count == 0) return;
      if (op->isExecuting()) {
        op->release();
        --count;
      }
    }
  }
  // Waits until exactly `count` run and checks none more starts meanwhile.
  bool settlesAt(int count) {
    bool reached = eventually([&] { return executing == count; });
    Thread::sleepFor(0.02);
    return reached && executing == count;
  }
};

TEST(OperationQueue, NeverRunsMoreThanItsLimit) {
  for (int limit : {1, 2, 4}) {
    SCOPED_TRACE(limit);
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(limit);
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    for (int i = 0; i < 24; ++i) {
      queue->addOperationWithBlock([&] {
        int now = ++running;
        int seen = maxRunning.load();
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
        }
        Thread::sleepFor(0.001);
        --running;
      });
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_LE(maxRunning.load(), limit);
    EXPECT_EQ(queue->operationCount(), 0u);
  }
}

TEST(OperationQueue, LimitChangesWhileOperationsRun) {
  Held held(8);
  held.queue->setMaxConcurrentOperationCount(2);
  held.addAll();
  EXPECT_TRUE(held.settlesAt(2));

  held.queue->setMaxConcurrentOperationCount(4);  // raising starts more at once
  EXPECT_TRUE(held.settlesAt(4));

  held.queue->setMaxConcurrentOperationCount(1);  // lowering stops nothing
  held.releaseRunning(2);
  EXPECT_TRUE(held.settlesAt(2));  // still above the limit: nothing new
  held.releaseRunning(2);
  EXPECT_TRUE(held.settlesAt(1));
  EXPECT_EQ(held.queue->operationCount(), 4u);

  held.queue->setMaxConcurrentOperationCount(OperationQueue::kDefaultMaxConcurrentOperationCount);
  EXPECT_TRUE(held.settlesAt(4));
  held.releaseRunning(4);
  held.queue->waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, SuspendedQueueStartsNothingAndCancelledOperationsLeave) {
  Held held(3);
  held.queue->setSuspended(true);
  held.addAll();
  EXPECT_TRUE(held.settlesAt(0));
  EXPECT_EQ(held.queue->operations().size(), 3u);

  held.operations[0]->cancel();
  held.queue->setSuspended(false);
  EXPECT_TRUE(held.settlesAt(2));
  EXPECT_TRUE(eventually([&] { return held.queue->operationCount() == 2; }));
  EXPECT_TRUE(held.operations[0]->isFinished());

  held.queue->cancelAllOperations();
  EXPECT_TRUE(held.operations[1]->isCancelled());
  held.releaseRunning(2);
  held.queue->waitUntilAllOperationsAreFinished();
}

// A request's HEAD (priority 10) or a proxy script's fetch (high) added
// behind a queue of ordinary requests must go first; one not ready yet
// holds nobody up.
TEST(OperationQueue, StartsHigherPriorityFirstThenInOrderAdded) {
  Held held(7);
  held.queue->setMaxConcurrentOperationCount(1);
  auto& ops = held.operations;
  auto outside = Operation::block([] {});
  const int priorities[] = {0, 0, Operation::kQueuePriorityLow, 0, Operation::kQueuePriorityHigh, 10,
                            Operation::kQueuePriorityVeryHigh};
  for (int i = 0; i < 7; ++i) ops[i]->setQueuePriority(priorities[i]);
  ops[6]->addDependency(outside);  // the very high one waits for `outside`
  held.queue->addOperation(ops[0]);
  ASSERT_TRUE(held.settlesAt(1));
  for (int i = 1; i < 7; ++i) held.queue->addOperation(ops[i]);

  std::vector<int> started;
  for (int turn = 0; turn < 6; ++turn) {
    if (turn == 3) outside->start();  // now the very high one is ready
    held.releaseRunning(1);
    ASSERT_TRUE(eventually([&] {
      return std::count_if(ops.begin(), ops.end(), [](auto& op) { return op->isExecuting(); }) == 1;
    }));
    for (int i = 0; i < 7; ++i) {
      if (ops[i]->isExecuting()) started.push_back(i);
    }
  }
  EXPECT_EQ(started, (std::vector<int>{5, 4, 1, 6, 3, 2}));
  held.releaseRunning(1);
  held.queue->waitUntilAllOperationsAreFinished();
}

// The queue is an operation's observer among others: whichever is removed,
// the rest hear in the order added and the queue still lets the operation
// go; a queue lists its operations in the order added whatever their
// priorities.
TEST(OperationQueue, KeepsItsPlaceAmongObserversAndListsInOrderAdded) {
  std::atomic<int> executing{0};
  auto op = std::make_shared<HeldOperation>(executing);
  std::mutex mutex;
  std::vector<std::string> heard;
  auto listen = [&](const char* name) {
    return op->addObserver([&heard, &mutex, name](Operation&, std::string_view key) {
      std::lock_guard lock(mutex);
      heard.push_back(std::string(name) + " " + std::string(key));
    });
  };
  const auto before = listen("before");
  auto queue = OperationQueue::create();
  queue->setSuspended(true);
  queue->addOperation(op);
  listen("after");
  op->removeObserver(before);
  const auto last = listen("last");
  queue->setSuspended(false);
  // The flag turns before its observers hear of it: wait for both to hear.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return heard.size() == 2;
  }));
  op->removeObserver(last);
  op->release();
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->operationCount(), 0u);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"after isExecuting", "last isExecuting", "after isExecuting",
                                                "after isFinished"}));
  }

  Held held(4);
  held.queue->setSuspended(true);
  const int priorities[] = {Operation::kQueuePriorityLow, Operation::kQueuePriorityVeryHigh, 0,
                            Operation::kQueuePriorityHigh};
  for (int i = 0; i < 4; ++i) held.operations[i]->setQueuePriority(priorities[i]);
  held.addAll();
  const auto listed = held.queue->operations();
  ASSERT_EQ(listed.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(listed[i], held.operations[i]) << i;
  held.queue->setMaxConcurrentOperationCount(1);
  held.queue->setSuspended(false);
  ASSERT_TRUE(held.settlesAt(1));
  EXPECT_TRUE(held.operations[1]->isExecuting());
  EXPECT_EQ(held.queue->operations(), listed);
  for (int i = 0; i < 4; ++i) {
    held.releaseRunning(1);
    if (i < 3) {
      ASSERT_TRUE(held.settlesAt(1));
    }
  }
  held.queue->waitUntilAllOperationsAreFinished();
}

TEST(Operation, AnnouncesItsStateAndWaitsForDependencies) {
  auto queue = OperationQueue::create();
  std::mutex mutex;
  std::vector<std::string> events;
  auto record = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    events.push_back(text);
  };
  auto first = Operation::block([&] { record("first runs"); });
  auto second = Operation::block([&] { record("second runs"); });
  second->addDependency(first);
  second->addObserver([&](Operation& op, std::string_view key) {
    record(std::string(key) + (key == "isExecuting" ? (op.isExecuting() ? "=1" : "=0") : ""));
  });
  bool completionSawFinished = false;
  second->setCompletionBlock([&] { completionSawFinished = second->isFinished(); });

  queue->addOperation(second);
  EXPECT_FALSE(second->isReady());
  Thread::sleepFor(0.01);
  EXPECT_FALSE(second->isExecuting());

  auto other = OperationQueue::create();  // dependencies cross queues
  other->addOperation(first);
  second->waitUntilFinished();
  queue->waitUntilAllOperationsAreFinished();
  std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"first runs", "isReady", "isExecuting=1", "second runs",
                                               "isExecuting=0", "isFinished"}));
  EXPECT_TRUE(completionSawFinished);
}

TEST(Operation, CancelledBeforeStartNeverRunsItsWork) {
  bool ran = false;
  auto op = Operation::block([&] { ran = true; });
  op->cancel();
  auto queue = OperationQueue::create();
  queue->addOperation(op);
  queue->addOperation(op);  // already queued: ignored
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(op->isFinished());
  EXPECT_TRUE(op->isCancelled());
}

}  // namespace
}  // namespace platform::threads

namespace platform::threads {
namespace {

// Records the thread its start() ran on, then finishes.
class StartRecorder : public Operation {
 public:
  explicit StartRecorder(bool withoutBlocking) : withoutBlocking_(withoutBlocking) {}
  bool isConcurrent() const override { return true; }
  bool startsWithoutBlocking() const override { return withoutBlocking_; }
  void start() override {
    startedOn = std::this_thread::get_id();
    started = true;
    finish();
  }
  std::atomic<bool> started{false};
  std::thread::id startedOn;

 private:
  bool withoutBlocking_;
};

// Only an operation that says its start() never blocks is started on the
// adding thread; a concurrent one that runs its work inside start() (a
// download running its loop there) still gets a worker.
TEST(OperationQueueStart, OnlyNonBlockingStartsRunInPlace) {
  auto queue = OperationQueue::create("start-threads");
  auto inPlace = std::make_shared<StartRecorder>(true);
  auto onWorker = std::make_shared<StartRecorder>(false);
  queue->addOperation(inPlace);
  queue->addOperation(onWorker);
  ASSERT_TRUE(eventually([&] { return inPlace->started.load() && onWorker->started.load(); }));
  EXPECT_EQ(inPlace->startedOn, std::this_thread::get_id());
  EXPECT_NE(onWorker->startedOn, std::this_thread::get_id());
  queue->waitUntilAllOperationsAreFinished();
}

}  // namespace
}  // namespace platform::threads
