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

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name) {
  auto queue = std::shared_ptr<OperationQueue>(new OperationQueue());
  queue->name_ = std::move(name);
  return queue;
}

OperationQueue::~OperationQueue() {
  for (auto* entries : {&waiting_, &running_}) {
    for (auto& [key, entry] : *entries) entry.operation->removeObserver(entry.observer);
  }
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (!operation || operation->queued_.exchange(true)) return;
  if (operation->started_.load() || operation->isFinished()) return;
  const int priority = operation->queuePriority();
  StartKey key{priority == INT_MIN ? INT_MAX : -priority, 0};
  {
    std::lock_guard lock(mutex_);
    key.second = nextSequence_++;
  }
  const auto observer = operation->addQueueObserver(shared_from_this(), key.first, key.second);
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace(key, Entry{operation, observer});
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
  emptied_.wait(lock, [&] { return waiting_.empty() && running_.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Operation>>> bySequence;
  {
    std::lock_guard lock(mutex_);
    bySequence.reserve(waiting_.size() + running_.size());
    for (auto* entries : {&waiting_, &running_}) {
      for (auto& [key, entry] : *entries) bySequence.emplace_back(key.second, entry.operation);
    }
  }
  std::sort(bySequence.begin(), bySequence.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<Operation>> result;
  result.reserve(bySequence.size());
  for (auto& [sequence, operation] : bySequence) result.push_back(std::move(operation));
  return result;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(mutex_);
  return waiting_.size() + running_.size();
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
  std::array<std::pair<StartKey, std::shared_ptr<Operation>>, kReadinessBatch> batch;
  std::array<std::shared_ptr<Operation>, kReadinessBatch> toStart;
  std::size_t startCount = 0;
  std::optional<StartKey> askedUpTo;  // the last waiting operation asked
  bool firstBatch = true;
  while (startCount < toStart.size()) {
    std::size_t batchSize = 0;
    {
      std::lock_guard lock(mutex_);
      const std::size_t limit = static_cast<std::size_t>(maxConcurrent_ < 0 ? kUnlimited : maxConcurrent_);
      if (suspended_ || running_.size() >= limit || waiting_.empty()) break;
      const std::size_t free = limit - running_.size();
      const std::size_t wanted = std::min(firstBatch ? free : kReadinessBatch, kReadinessBatch - startCount);
      auto it = askedUpTo ? waiting_.upper_bound(*askedUpTo) : waiting_.begin();
      for (; it != waiting_.end() && batchSize < wanted; ++it) {
        batch[batchSize++] = {it->first, it->second.operation};
      }
    }
    if (batchSize == 0) break;
    firstBatch = false;
    askedUpTo = batch[batchSize - 1].first;
    std::size_t readyCount = 0;
    for (std::size_t i = 0; i < batchSize; ++i) {
      if (batch[i].second->isReady()) {
        if (readyCount != i) batch[readyCount] = std::move(batch[i]);
        ++readyCount;
      } else {
        batch[i].second.reset();
      }
    }
    std::lock_guard lock(mutex_);
    const std::size_t limit = static_cast<std::size_t>(maxConcurrent_ < 0 ? kUnlimited : maxConcurrent_);
    for (std::size_t i = 0; i < readyCount; ++i) {
      auto [key, operation] = std::move(batch[i]);
      if (suspended_ || running_.size() >= limit) continue;
      // Another thread may have started it meanwhile, or it finished unstarted.
      auto node = waiting_.extract(key);
      if (node.empty()) continue;
      running_.insert(std::move(node));
      toStart[startCount++] = std::move(operation);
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

void OperationQueue::operationChanged(Operation& operation, int negatedPriority, std::uint64_t sequence) {
  if (!operation.isFinished()) {
    startReady();  // a dependency may have finished, or a cancel made it ready
    return;
  }
  const StartKey key{negatedPriority, sequence};
  Entries::node_type removed;  // let go of outside the lock
  {
    std::lock_guard lock(mutex_);
    removed = running_.extract(key);
    if (removed.empty()) removed = waiting_.extract(key);
    if (removed.empty()) return;
    if (waiting_.empty() && running_.empty()) emptied_.notify_all();
  }
  operation.removeObserver(removed.mapped().observer);
  startReady();
}

}  // namespace platform::threads
