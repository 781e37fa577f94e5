#include "platform/threads/operation_queue.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <utility>

#include "platform/threads/operation.h"
#include "platform/threads/worker_pool.h"

namespace platform::threads {
namespace {

// What "no limit" means: as many as the worker pool runs at once.
constexpr int kUnlimited = 64;
// Waiting operations asked whether they are ready per look, at least.
constexpr std::size_t kReadinessBatch = 16;

}  // namespace

struct OperationQueue::Entry {
  std::uint64_t sequence = 0;
  int negatedPriority = 0;
  std::shared_ptr<Operation> operation;
  Operation::ObserverId observer = 0;
  bool started = false;
};

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name) {
  auto queue = std::shared_ptr<OperationQueue>(new OperationQueue());
  queue->name_ = std::move(name);
  return queue;
}

OperationQueue::~OperationQueue() {
  for (auto& [sequence, entry] : entries_) entry->operation->removeObserver(entry->observer);
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (!operation || operation->queued_.exchange(true)) return;
  if (operation->started_.load() || operation->isFinished()) return;
  auto entry = std::make_shared<Entry>();
  entry->operation = operation;
  const int priority = operation->queuePriority();
  entry->negatedPriority = priority == INT_MIN ? INT_MAX : -priority;
  {
    std::lock_guard lock(mutex_);
    entry->sequence = nextSequence_++;
  }
  const std::uint64_t sequence = entry->sequence;
  entry->observer = operation->addQueueObserver(shared_from_this(), sequence);
  {
    std::lock_guard lock(mutex_);
    entries_.emplace(sequence, entry);
    StartKey key{entry->negatedPriority, sequence};
    waiting_.emplace(key, std::move(entry));
  }
  startReady();
}

void OperationQueue::addOperationWithBlock(std::function<void()> work) {
  addOperation(Operation::block(std::move(work)));
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(mutex_);
  return maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    std::lock_guard lock(mutex_);
    maxConcurrent_ = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
  }
  startReady();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
  }
  if (!suspended) startReady();
}

void OperationQueue::cancelAllOperations() {
  for (auto& operation : operations()) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(mutex_);
  emptied_.wait(lock, [&] { return entries_.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Operation>> result;
  result.reserve(entries_.size());
  for (auto& [sequence, entry] : entries_) result.push_back(entry->operation);
  return result;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string OperationQueue::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void OperationQueue::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

// Operations' own state is read without the queue's lock held: a subclass
// may answer under a lock of its own, which it also holds while announcing.
// Waiting operations are asked in starting order, a batch at a time, and
// only while a slot is free: with thousands queued behind a small limit, an
// add or a finish costs a few questions rather than one per operation. The
// first batch asks only as many as there are free slots (usually all are
// ready); later ones, reached only past operations that were not ready, ask
// a full batch.
void OperationQueue::startReady() {
  // Fixed buffers: this runs for every announcement of every operation.
  std::array<std::shared_ptr<Entry>, kReadinessBatch> batch;
  std::array<std::shared_ptr<Operation>, kReadinessBatch> toStart;
  std::size_t startCount = 0;
  std::optional<StartKey> askedUpTo;  // the last waiting operation asked
  bool firstBatch = true;
  while (startCount < toStart.size()) {
    std::size_t batchSize = 0;
    {
      std::lock_guard lock(mutex_);
      const int limit = maxConcurrent_ < 0 ? kUnlimited : maxConcurrent_;
      if (suspended_ || running_ >= limit || waiting_.empty()) break;
      const std::size_t free = static_cast<std::size_t>(limit - running_);
      const std::size_t wanted = std::min(firstBatch ? free : kReadinessBatch, kReadinessBatch - startCount);
      auto it = askedUpTo ? waiting_.upper_bound(*askedUpTo) : waiting_.begin();
      for (; it != waiting_.end() && batchSize < wanted; ++it) {
        batch[batchSize++] = it->second;
      }
    }
    if (batchSize == 0) break;
    firstBatch = false;
    askedUpTo = StartKey{batch[batchSize - 1]->negatedPriority, batch[batchSize - 1]->sequence};
    std::size_t readyCount = 0;
    for (std::size_t i = 0; i < batchSize; ++i) {
      if (batch[i]->operation->isReady()) {
        if (readyCount != i) batch[readyCount] = std::move(batch[i]);
        ++readyCount;
      } else {
        batch[i].reset();
      }
    }
    std::lock_guard lock(mutex_);
    const int limit = maxConcurrent_ < 0 ? kUnlimited : maxConcurrent_;
    for (std::size_t i = 0; i < readyCount; ++i) {
      auto entry = std::move(batch[i]);
      if (suspended_ || running_ >= limit) continue;
      // Another thread may have started it meanwhile, or it finished unstarted.
      auto waiting = waiting_.find(StartKey{entry->negatedPriority, entry->sequence});
      if (waiting == waiting_.end()) continue;
      waiting_.erase(waiting);
      entry->started = true;
      ++running_;
      toStart[startCount++] = entry->operation;
    }
  }
  for (std::size_t i = 0; i < startCount; ++i) {
    auto operation = std::move(toStart[i]);
    // Started here, an operation that only hands its work off spares two
    // thread hand-overs.
    if (operation->startsWithoutBlocking()) {
      operation->start();
    } else {
      detail::runOnWorker([operation] { operation->start(); });
    }
  }
  // A full buffer may leave free slots and ready operations behind.
  if (startCount == toStart.size()) startReady();
}

void OperationQueue::operationChanged(Operation& operation, std::uint64_t sequence) {
  if (!operation.isFinished()) {
    startReady();  // a dependency may have finished, or a cancel made it ready
    return;
  }
  std::shared_ptr<Entry> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(sequence);
    if (it == entries_.end()) return;
    removed = it->second;
    if (removed->started) --running_;
    entries_.erase(it);
    waiting_.erase(StartKey{removed->negatedPriority, sequence});
    if (entries_.empty()) emptied_.notify_all();
  }
  operation.removeObserver(removed->observer);
  startReady();
}

}  // namespace platform::threads
