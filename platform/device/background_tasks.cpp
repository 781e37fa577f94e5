#include "platform/device/background_tasks.h"

namespace platform::device {

BackgroundTasks& BackgroundTasks::shared() {
  // Never destroyed: grants may end while statics go away.
  static auto* tasks = new BackgroundTasks;
  return *tasks;
}

BackgroundTasks::Identifier BackgroundTasks::begin(std::function<void()> expirationHandler) {
  std::lock_guard lock(mutex_);
  const Identifier id = ++next_;
  grants_.emplace(id, std::move(expirationHandler));
  return id;
}

void BackgroundTasks::end(Identifier identifier) {
  std::function<void()> released;
  {
    std::lock_guard lock(mutex_);
    auto it = grants_.find(identifier);
    if (it == grants_.end()) return;
    released = std::move(it->second);
    grants_.erase(it);
  }
  // The handler's captures go outside the lock: they may end grants too.
}

bool BackgroundTasks::isActive(Identifier identifier) const {
  std::lock_guard lock(mutex_);
  return grants_.count(identifier) != 0;
}

std::size_t BackgroundTasks::activeCount() const {
  std::lock_guard lock(mutex_);
  return grants_.size();
}

}  // namespace platform::device
