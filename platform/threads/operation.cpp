/*
 * Implements Operation's lifecycle and its announcements. start() runs main() between
 * setExecuting(true) and finish(). Each didChangeValueForKey() made while finished triggers
 * handleFinished(), which runs only once: it runs the completion block, wakes waitUntilFinished()
 * callers and tells dependants "isReady", and only then are observers told. Observers are plain
 * callbacks or a holding queue, which is called directly through operationChanged(). Rarely used
 * data sits in Extras, made on first use and guarded by mutex_; the flags are atomics, so state
 * queries take no lock.
 */
#include "platform/threads/operation.h"

#include <algorithm>

#include "platform/threads/operation_queue.h"
#include <utility>

namespace platform::threads {
namespace {

constexpr std::string_view kIsExecuting = "isExecuting";
constexpr std::string_view kIsFinished = "isFinished";
constexpr std::string_view kIsCancelled = "isCancelled";
constexpr std::string_view kIsReady = "isReady";

class BlockOperation final : public Operation {
 public:
  explicit BlockOperation(std::function<void()> work) : work_(std::move(work)) {}
  void main() override {
    if (work_) work_();
    work_ = nullptr;  // what the block holds goes as soon as it ran
  }

 private:
  std::function<void()> work_;
};

}  // namespace

Operation::Operation() = default;
Operation::~Operation() = default;

// Every caller shown holds mutex_ when calling this.
Operation::Extras& Operation::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

std::shared_ptr<Operation> Operation::block(std::function<void()> work) {
  return std::make_shared<BlockOperation>(std::move(work));
}

void Operation::start() {
  // A second start() returns at once, even while the first is still running main().
  if (started_.exchange(true)) return;
  // A cancelled operation skips main(); finish() then sees executing_ false, so observers hear
  // only "isFinished".
  if (isCancelled()) {
    finish();
    return;
  }
  setExecuting(true);
  main();
  finish();
}

void Operation::main() {}

bool Operation::isExecuting() const { return executing_.load(); }
bool Operation::isFinished() const { return finished_.load(); }
bool Operation::isCancelled() const { return cancelled_.load(); }

bool Operation::isReady() const {
  // Cancelled counts as ready so that a queue starts it and it can finish.
  if (isCancelled()) return true;
  // Asked for every waiting operation whenever a queue looks for work: the
  // usual operation, with no dependencies, answers without the lock.
  if (!hasDependencies_.load(std::memory_order_acquire)) return true;
  // Copied under the lock and asked outside it, so no dependency's isFinished() runs while this
  // lock is held.
  std::vector<std::shared_ptr<Operation>> deps;
  {
    std::lock_guard lock(mutex_);
    if (extras_) deps = extras_->dependencies;
  }
  return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::cancel() {
  // Only the first cancel() announces.
  if (cancelled_.exchange(true)) return;
  didChangeValueForKey(kIsCancelled);
  didChangeValueForKey(kIsReady);
}

void Operation::setExecuting(bool executing) {
  willChangeValueForKey(kIsExecuting);
  executing_.store(executing);
  didChangeValueForKey(kIsExecuting);
}

void Operation::finish() {
  if (finishCalled_.exchange(true)) return;
  if (executing_.load()) setExecuting(false);
  // "isExecuting" was announced while finished_ was still false, so handleFinished() first runs on
  // this "isFinished" announcement.
  willChangeValueForKey(kIsFinished);
  finished_.store(true);
  didChangeValueForKey(kIsFinished);
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
  // A null operation or this operation itself is ignored.
  if (!operation || operation.get() == this) return;
  {
    std::lock_guard lock(mutex_);
    auto& dependencies = extras().dependencies;
    // A repeated dependency returns here, before a second entry could be added to the other's
    // dependants.
    if (std::find(dependencies.begin(), dependencies.end(), operation) != dependencies.end()) return;
    dependencies.push_back(operation);
    hasDependencies_.store(true, std::memory_order_release);
  }
  // The two locks are taken one after the other, never nested, so two threads making A depend on B
  // and B depend on A cannot deadlock.
  std::lock_guard lock(operation->mutex_);
  operation->extras().dependants.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
  if (!operation) return;
  {
    std::lock_guard lock(mutex_);
    if (extras_) {
      auto& dependencies = extras_->dependencies;
      dependencies.erase(std::remove(dependencies.begin(), dependencies.end(), operation), dependencies.end());
      hasDependencies_.store(!dependencies.empty(), std::memory_order_release);
    }
  }
  // Announced even when nothing was removed; a holding queue then looks for ready work again.
  didChangeValueForKey(kIsReady);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mutex_);
  return extras_ ? extras_->dependencies : std::vector<std::shared_ptr<Operation>>();
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mutex_);
  // Clearing an unset block makes no Extras.
  if (!block && !extras_) return;
  extras().completionBlock = std::move(block);
}

void Operation::waitUntilFinished() {
  std::unique_lock lock(mutex_);
  // Waits on waitersReleased_, not finished_, so it returns only after the completion block ran;
  // if already released, it returns at once.
  extras().finishedCondition.wait(lock, [&] { return waitersReleased_; });
}

std::string Operation::name() const {
  std::lock_guard lock(mutex_);
  return extras_ ? extras_->name : std::string();
}

void Operation::setName(std::string name) {
  std::lock_guard lock(mutex_);
  if (name.empty() && !extras_) return;
  extras().name = std::move(name);
}

void Operation::Observers::add(ObserverEntry entry) {
  // An id of 0 marks the inline slot empty, which is why ids start at 1.
  if (empty()) {
    first_ = std::move(entry);
  } else {
    rest_.push_back(std::move(entry));
  }
}

void Operation::Observers::remove(ObserverId id) {
  if (id == 0 || empty()) return;
  if (first_.id == id) {
    if (rest_.empty()) {
      first_ = {};
    } else {
      // The next entry moves into the inline slot, keeping the order observers were added in.
      first_ = std::move(rest_.front());
      rest_.erase(rest_.begin());
    }
    return;
  }
  std::erase_if(rest_, [&](const ObserverEntry& e) { return e.id == id; });
}

bool Operation::Observers::contains(ObserverId id) const {
  if (id == 0 || empty()) return false;
  return first_.id == id || std::any_of(rest_.begin(), rest_.end(), [&](const ObserverEntry& e) { return e.id == id; });
}

std::vector<Operation::ObserverEntry> Operation::Observers::copy() const {
  std::vector<ObserverEntry> all;
  if (empty()) return all;
  all.reserve(1 + rest_.size());
  all.push_back(first_);
  all.insert(all.end(), rest_.begin(), rest_.end());
  return all;
}

Operation::ObserverId Operation::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  ObserverId id = nextObserverId_++;
  observers_.add({id, std::make_shared<Observer>(std::move(observer)), {}, 0, 0});
  return id;
}

Operation::ObserverId Operation::addQueueObserver(const std::shared_ptr<OperationQueue>& queue, int negatedPriority,
                                                  std::uint64_t sequence) {
  std::lock_guard lock(mutex_);
  ObserverId id = nextObserverId_++;
  // A null observer marks the queue's entry; its priority and sequence let the queue find its
  // entry without a search.
  observers_.add({id, nullptr, queue, negatedPriority, sequence});
  return id;
}

void Operation::removeObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  observers_.remove(id);
}

void Operation::willChangeValueForKey(std::string_view) {}

void Operation::didChangeValueForKey(std::string_view key) {
  // The completion block and waking the waiters come before the observers
  // hear of the end, so that a queue's waitUntilAllOperationsAreFinished()
  // also covers completion blocks.
  if (isFinished()) handleFinished();
  notifyObservers(key);
}

void Operation::notifyObservers(std::string_view key) {
  // Called from a copy, so that an observer may remove itself or others; a
  // lone observer (the usual queue) is copied without a vector.
  ObserverEntry single;
  std::vector<ObserverEntry> several;
  {
    std::lock_guard lock(mutex_);
    if (observers_.empty()) return;
    if (observers_.size() == 1) {
      single = observers_.front();
    } else {
      several = observers_.copy();
    }
  }
  auto call = [&](const ObserverEntry& entry) {
    if (!entry.observer) {
      // A queue that let go of the operation meanwhile finds no entry for
      // it and does nothing: no need to ask whether it is still there.
      if (auto queue = entry.queue.lock()) queue->operationChanged(*this, entry.negatedPriority, entry.sequence);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // Checked again under the lock: an observer removed by an earlier one in this same round is
      // skipped.
      if (!observers_.contains(entry.id)) return;
    }
    (*entry.observer)(*this, key);
  };
  // A nonzero id means the lone observer was taken; otherwise several holds them all.
  if (single.id != 0) {
    call(single);
    return;
  }
  for (auto& entry : several) call(entry);
}

void Operation::handleFinished() {
  if (finishHandled_.exchange(true)) return;
  // When owned by a shared_ptr, this keeps the operation alive while the completion block and
  // dependants run.
  auto keepAlive = weak_from_this().lock();
  std::function<void()> completion;
  std::vector<std::weak_ptr<Operation>> dependants;
  {
    std::lock_guard lock(mutex_);
    if (extras_) {
      // Taken out under the lock and run outside it, so the block may call methods that lock
      // mutex_.
      completion = std::move(extras_->completionBlock);
      extras_->completionBlock = nullptr;
      dependants.swap(extras_->dependants);
    }
  }
  if (completion) completion();
  completion = nullptr;
  {
    std::lock_guard lock(mutex_);
    waitersReleased_ = true;
    // Waiters made the extras before they began to wait.
    if (extras_) extras_->finishedCondition.notify_all();
  }
  // Each live dependant announces "isReady", so its queue looks again for operations that can now
  // start.
  for (auto& weak : dependants) {
    if (auto dependant = weak.lock()) dependant->didChangeValueForKey(kIsReady);
  }
}

}  // namespace platform::threads
