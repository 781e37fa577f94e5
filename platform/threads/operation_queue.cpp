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

}  // namespace

struct OperationQueue::Entry {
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
  for (auto& entry : entries_) entry->operation->removeObserver(entry->observer);
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (!operation || operation->queued_.exchange(true)) return;
  if (operation->started_.load() || operation->isFinished()) return;
  auto entry = std::make_shared<Entry>();
  entry->operation = operation;
  std::weak_ptr<OperationQueue> weakSelf = weak_from_this();
  entry->observer = operation->addObserver([weakSelf](Operation& changed, std::string_view) {
    if (auto self = weakSelf.lock()) self->operationChanged(changed);
  });
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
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
  for (auto& entry : entries_) result.push_back(entry->operation);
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
void OperationQueue::startReady() {
  std::vector<std::shared_ptr<Entry>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (suspended_) return;
    for (auto& entry : entries_) {
      if (!entry->started) waiting.push_back(entry);
    }
  }
  std::vector<std::shared_ptr<Entry>> ready;
  for (auto& entry : waiting) {
    if (entry->operation->isReady()) ready.push_back(entry);
  }
  std::vector<std::shared_ptr<Operation>> toStart;
  {
    std::lock_guard lock(mutex_);
    const int limit = maxConcurrent_ < 0 ? kUnlimited : maxConcurrent_;
    for (auto& entry : ready) {
      if (suspended_ || running_ >= limit) break;
      if (entry->started) continue;  // another thread started it meanwhile
      if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) continue;
      entry->started = true;
      ++running_;
      toStart.push_back(entry->operation);
    }
  }
  for (auto& operation : toStart) {
    detail::runOnWorker([operation] { operation->start(); });
  }
}

void OperationQueue::operationChanged(Operation& operation) {
  if (!operation.isFinished()) {
    startReady();  // a dependency may have finished, or a cancel made it ready
    return;
  }
  std::shared_ptr<Entry> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& entry) { return entry->operation.get() == &operation; });
    if (it == entries_.end()) return;
    removed = *it;
    if (removed->started) --running_;
    entries_.erase(it);
    if (entries_.empty()) emptied_.notify_all();
  }
  operation.removeObserver(removed->observer);
  startReady();
}

}  // namespace platform::threads
