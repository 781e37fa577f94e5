/*
 * Keeps a count of outstanding work under one mutex. async() and notify() hand jobs to
 * DispatchQueues, and wait() blocks on a condition variable that leave() signals when the count
 * reaches zero.
 */
#include "platform/threads/dispatch_group.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/threads/dispatch_queue.h"

namespace platform::threads {

std::shared_ptr<DispatchGroup> DispatchGroup::create() {
  return std::shared_ptr<DispatchGroup>(new DispatchGroup());
}

void DispatchGroup::enter() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void DispatchGroup::leave() {
  decltype(notifications_) due;
  {
    std::lock_guard lock(mutex_);
    // An unmatched leave() at zero returns here, so the count never goes negative.
    if (count_ == 0) return;
    if (--count_ > 0) return;
    // Pending notifications are moved out under the lock and queued after it is released.
    due.swap(notifications_);
    emptied_.notify_all();
  }
  for (auto& [queue, job] : due) queue->async(std::move(job));
}

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> job) {
  enter();
  // The job holds the group alive until its leave(); shared_from_this needs a shared_ptr owner,
  // which create() provides.
  queue->async([self = shared_from_this(), job = std::move(job)] {
    job();
    self->leave();
  });
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (count_ > 0) {
      notifications_.emplace_back(queue, std::move(job));
      return;
    }
  }
  // Already empty, so the job is queued at once.
  queue->async(std::move(job));
}

bool DispatchGroup::wait(double seconds) {
  std::unique_lock lock(mutex_);
  auto empty = [&] { return count_ == 0; };
  // Infinity waits with no timeout; a negative value becomes 0, a single check.
  if (std::isinf(seconds)) {
    emptied_.wait(lock, empty);
    return true;
  }
  return emptied_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)), empty);
}

}  // namespace platform::threads
