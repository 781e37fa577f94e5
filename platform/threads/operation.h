#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::threads {

class OperationQueue;

// A unit of work for an OperationQueue (or to start by hand), with
// observable state: changes of "isExecuting", "isFinished", "isCancelled" and
// "isReady" are announced to observers, on the thread that made the change.
//
// Plain operations override main(); the default start() runs it on the
// calling thread and finishes. Concurrent operations override isConcurrent()
// to answer true and start() to set off work that ends later, on any thread,
// with finish(). Subclasses that keep their own state override isExecuting()
// and isFinished() and announce changes with willChangeValueForKey() /
// didChangeValueForKey() (a queue lets go of an operation when it sees any
// announcement while isFinished() is true). Not copyable; always held by
// shared_ptr (create with std::make_shared or Operation::block()).
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  using Observer = std::function<void(Operation& operation, std::string_view key)>;
  using ObserverId = std::uint64_t;

  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // An operation whose main() calls `work`. Any thread.
  static std::shared_ptr<Operation> block(std::function<void()> work);

  // Begins the operation. Default: when cancelled, finish at once; else mark
  // executing, run main(), finish. Starting twice is ignored. Called by the
  // queue on a worker thread (see startsWithoutBlocking()); by hand on any
  // thread.
  virtual void start();
  // The work of a plain operation. Default: nothing. The thread start() runs on.
  virtual void main();

  // Whether start() returns before the work is done. Default false.
  virtual bool isConcurrent() const { return false; }
  // Whether start() only hands the work to a thread of its own, never
  // blocking: a queue then calls it on the thread that adds the operation or
  // frees its slot, sparing a worker's hand-over. Default false.
  virtual bool startsWithoutBlocking() const { return false; }
  // Any thread.
  virtual bool isExecuting() const;
  virtual bool isFinished() const;
  virtual bool isCancelled() const;
  // All dependencies finished (or this operation cancelled). Any thread.
  virtual bool isReady() const;

  // Marks the operation cancelled ("isCancelled", and "isReady" for waiting
  // dependants); the work is expected to check isCancelled(). A queue still
  // starts it, so that it can finish. Any thread.
  virtual void cancel();

  // Ends a started operation: executing false, finished true, each
  // announced; then the completion block runs on the calling thread and
  // waiters wake. Repeated calls are ignored. Any thread.
  void finish();

  // This operation becomes ready only once `operation` finished. Add before
  // the operation is queued. Any thread.
  void addDependency(const std::shared_ptr<Operation>& operation);
  void removeDependency(const std::shared_ptr<Operation>& operation);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  // Runs once after the operation finished, on the thread that finished it,
  // before waiters wake and before observers hear "isFinished".
  void setCompletionBlock(std::function<void()> block);

  // Blocks until isFinished(). Not from the operation's own work. Any thread.
  void waitUntilFinished();

  std::string name() const;
  void setName(std::string name);

  // Among the ready operations of a queue, a higher priority starts first;
  // equal priorities start in the order added. Read when the operation is
  // added to a queue (set it before). Any thread.
  enum QueuePriority : int {
    kQueuePriorityVeryLow = -8,
    kQueuePriorityLow = -4,
    kQueuePriorityNormal = 0,
    kQueuePriorityHigh = 4,
    kQueuePriorityVeryHigh = 8,
  };
  int queuePriority() const { return queuePriority_.load(); }
  void setQueuePriority(int priority) { queuePriority_.store(priority); }

  // Observers are called after each announced change with the key (for the
  // end, after the completion block). An
  // observer may remove itself or others while called. Any thread.
  ObserverId addObserver(Observer observer);
  void removeObserver(ObserverId id);

  // Announcements for subclasses that change state themselves. willChange is
  // kept for symmetry and does nothing; didChange tells the observers.
  void willChangeValueForKey(std::string_view key);
  void didChangeValueForKey(std::string_view key);

 protected:
  // State for subclasses using the built-in fields; each announces.
  void setExecuting(bool executing);

 private:
  friend class OperationQueue;
  void notifyObservers(std::string_view key);
  // The queue that holds the operation is told of changes as an observer
  // too, in its place among them, but by a direct call with where the
  // operation stands in it.
  ObserverId addQueueObserver(const std::shared_ptr<OperationQueue>& queue, int negatedPriority,
                              std::uint64_t sequence);
  // Once the operation is finished: completion block, dependants, waiters.
  void handleFinished();

  // What few operations use (a name, dependencies, a completion block,
  // waiters), made on first use: a queue may hold thousands of operations,
  // and every byte of each is fresh memory. Guarded by mutex_.
  struct Extras {
    std::condition_variable finishedCondition;
    std::string name;
    std::vector<std::shared_ptr<Operation>> dependencies;
    std::vector<std::weak_ptr<Operation>> dependants;
    std::function<void()> completionBlock;
  };
  Extras& extras();

  mutable std::mutex mutex_;
  std::unique_ptr<Extras> extras_;
  bool waitersReleased_ = false;
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finishCalled_{false};
  std::atomic<bool> finishHandled_{false};
  std::atomic<bool> queued_{false};  // taken by an OperationQueue
  std::atomic<int> queuePriority_{kQueuePriorityNormal};
  // Mirrors a non-empty list of dependencies: isReady() without the lock
  // when none.
  std::atomic<bool> hasDependencies_{false};
  struct ObserverEntry {
    ObserverId id = 0;
    std::shared_ptr<Observer> observer;  // a plain observer, or
    std::weak_ptr<OperationQueue> queue;  // the queue holding the operation
    int negatedPriority = 0;              // its entry there
    std::uint64_t sequence = 0;
  };
  // In the order added. The first is kept in place: most operations have
  // one observer, the queue that holds them, and a vector for it would be
  // one more allocation for every queued operation.
  class Observers {
   public:
    bool empty() const { return first_.id == 0; }
    std::size_t size() const { return empty() ? 0 : 1 + rest_.size(); }
    const ObserverEntry& front() const { return first_; }
    void add(ObserverEntry entry);
    void remove(ObserverId id);
    bool contains(ObserverId id) const;
    std::vector<ObserverEntry> copy() const;

   private:
    ObserverEntry first_;
    std::vector<ObserverEntry> rest_;
  };
  Observers observers_;
  ObserverId nextObserverId_ = 1;
};

}  // namespace platform::threads
