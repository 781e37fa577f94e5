#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/threads/clock.h"

namespace platform::threads {

class DispatchQueue;

// Counts outstanding work; notify() jobs run (on their queues) when the count
// drops to zero, wait() blocks until it does. Any thread. Not copyable; hold
// it in a shared_ptr when jobs outlive the caller (async() keeps it alive).
class DispatchGroup : public std::enable_shared_from_this<DispatchGroup> {
 public:
  static std::shared_ptr<DispatchGroup> create();
  DispatchGroup(const DispatchGroup&) = delete;
  DispatchGroup& operator=(const DispatchGroup&) = delete;

  void enter();
  // Each leave() matches an enter(); an unmatched leave() is ignored.
  void leave();

  // enter(), queue->async(job), leave() after the job.
  void async(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> job);

  // Queues `job` on `queue` when the group is (or next becomes) empty.
  void notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> job);

  // Blocks until the group is empty or `seconds` of real (wall) time pass;
  // true when it emptied. Never call on the main thread while the work needs
  // the main queue.
  bool wait(double seconds = kDistantFuture);

 private:
  DispatchGroup() = default;
  std::mutex mutex_;
  std::condition_variable emptied_;
  long count_ = 0;
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> notifications_;
};

}  // namespace platform::threads
