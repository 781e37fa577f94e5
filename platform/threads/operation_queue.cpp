#include "platform/threads/operation_queue.h"

#include <algorithm>
#include <climits>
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
  {
    std::lock_guard lock(mutex_);
    entry->sequence = nextSequence_++;
  }
  std::weak_ptr<OperationQueue> weakSelf = weak_from_this();
  const std::uint64_t sequence = entry->sequence;
  entry->observer = operation->addObserver([weakSelf, sequence](Operation& changed, std::string_view) {
    if (auto self = weakSelf.lock()) self->operationChanged(changed, sequence);
  });
  {
    std::lock_guard lock(mutex_);
    entries_.emplace(sequence, entry);
    waiting_.emplace(sequence, std::move(entry));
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
// Waiting operations are asked in the order added, a batch at a time, and
// only while a slot is free: with thousands queued behind a small limit, an
// add or a finish costs a few questions rather than one per operation.
void OperationQueue::startReady() {
  std::vector<std::shared_ptr<Operation>> toStart;
  std::uint64_t askedUpTo = 0;  // sequence of the last waiting operation asked
  for (;;) {
    std::vector<std::shared_ptr<Entry>> batch;
    {
      std::lock_guard lock(mutex_);
      const int limit = maxConcurrent_ < 0 ? kUnlimited : maxConcurrent_;
      if (suspended_ || running_ >= limit || waiting_.empty()) break;
      const std::size_t wanted = std::max<std::size_t>(static_cast<std::size_t>(limit - running_), kReadinessBatch);
      batch.reserve(std::min(wanted, waiting_.size()));
      for (auto it = waiting_.upper_bound(askedUpTo); it != waiting_.end() && batch.size() < wanted; ++it) {
        batch.push_back(it->second);
      }
    }
    if (batch.empty()) break;
    askedUpTo = batch.back()->sequence;
    std::vector<std::shared_ptr<Entry>> ready;
    ready.reserve(batch.size());
    for (auto& entry : batch) {
      if (entry->operation->isReady()) ready.push_back(entry);
    }
    std::lock_guard lock(mutex_);
    const int limit = maxConcurrent_ < 0 ? kUnlimited : maxConcurrent_;
    for (auto& entry : ready) {
      if (suspended_ || running_ >= limit) break;
      // Another thread may have started it meanwhile, or it finished unstarted.
      auto waiting = waiting_.find(entry->sequence);
      if (waiting == waiting_.end()) continue;
      waiting_.erase(waiting);
      entry->started = true;
      ++running_;
      toStart.push_back(entry->operation);
    }
  }
  for (auto& operation : toStart) {
    // Started here, an operation that only hands its work off spares two
    // thread hand-overs.
    if (operation->startsWithoutBlocking()) {
      operation->start();
    } else {
      detail::runOnWorker([operation] { operation->start(); });
    }
  }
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
    waiting_.erase(sequence);
    if (entries_.empty()) emptied_.notify_all();
  }
  operation.removeObserver(removed->observer);
  startReady();
}

}  // namespace platform::threads
