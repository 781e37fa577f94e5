#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::threads {

class Operation;

// Starts its operations on worker threads by priority, then in the order
// added, as they become ready (one whose start() never blocks, startsWithoutBlocking(), on the
// thread that adds it or frees its slot), never more at once than its limit (an operation counts from its
// start until it finishes, also a concurrent one whose start() returned).
// Operations leave the queue when they finish. All operations: any thread.
// Not copyable; hold in a shared_ptr (OperationQueue::create()). Dropping
// the last reference lets queued operations go without starting them;
// running ones finish on their own.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  // No limit beyond the worker pool's.
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  static std::shared_ptr<OperationQueue> create(std::string name = {});
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Queues an operation; one that is already queued, started or finished is
  // ignored.
  void addOperation(const std::shared_ptr<Operation>& operation);
  void addOperationWithBlock(std::function<void()> work);

  // Changeable at any time: raising it starts waiting operations at once;
  // lowering it lets running ones finish and starts no more until the count
  // is below the new limit. 0 starts nothing; negative means the default.
  int maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(int count);

  // A suspended queue starts nothing; running operations go on.
  bool isSuspended() const;
  void setSuspended(bool suspended);

  // cancel() on every operation in the queue.
  void cancelAllOperations();

  // Blocks until the queue is empty (forever while suspended with operations).
  // Not from one of its own operations.
  void waitUntilAllOperationsAreFinished();

  // The operations not yet finished, in the order added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  std::size_t operationCount() const;

  std::string name() const;
  void setName(std::string name);

 private:
  friend class Operation;
  OperationQueue() = default;
  // Where an operation stands in the starting order: higher priority first
  // (hence negated), then the order added.
  using StartKey = std::pair<int, std::uint64_t>;
  // One node an operation: it moves from waiting_ to running_ as it starts
  // (the node itself, not a copy) and goes when it finishes.
  struct Entry {
    std::shared_ptr<Operation> operation;
    std::uint64_t observer = 0;  // the queue's place among its observers
  };
  using Entries = std::map<StartKey, Entry>;
  void startReady();
  void operationChanged(Operation& operation, int negatedPriority, std::uint64_t sequence);

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::string name_;
  int maxConcurrent_ = kDefaultMaxConcurrentOperationCount;
  bool suspended_ = false;
  std::uint64_t nextSequence_ = 1;
  Entries waiting_;  // not started yet
  Entries running_;  // started, not finished
};

}  // namespace platform::threads
