/*
 * Delivers notifications to registered blocks. Registrations are shared pointers in a vector
 * guarded by mutex_. post copies the matching ones while locked and calls their blocks after
 * unlocking, so a block may add or remove observers. Removal erases the entry and sets its atomic
 * removed flag, which makes copies already taken by a running post skip it.
 */
#include "platform/base/notification_center.h"

#include <algorithm>
#include <atomic>

namespace platform::base {

// An empty name or a null sender matches every notification. Lapsed entries are dropped at the
// next post.
struct NotificationCenter::Registration {
  ObserverId id = 0;
  const void* owner = nullptr;
  bool ownedWeakly = false;
  std::weak_ptr<const void> weakOwner;
  std::string name;
  const Object* sender = nullptr;
  Block block;
  std::atomic<bool> removed{false};

  bool matches(const Notification& notification) const {
    return (name.empty() || name == notification.name) && (sender == nullptr || sender == notification.sender);
  }
  // An entry lapses once removed or, if weakly owned, once its owner has been destroyed.
  bool lapsed() const { return removed.load() || (ownedWeakly && weakOwner.expired()); }
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may still post from other threads at exit.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const void* owner, std::string name,
                                                               const Object* sender, Block block) {
  auto registration = std::make_shared<Registration>();
  registration->owner = owner;
  registration->name = std::move(name);
  registration->sender = sender;
  registration->block = std::move(block);
  std::lock_guard lock(mutex_);
  // Ids come from nextId_ under the lock, so each registration gets a new one.
  registration->id = nextId_++;
  registrations_.push_back(registration);
  return registration->id;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::weak_ptr<const void> owner, std::string name,
                                                               const Object* sender, Block block) {
  auto registration = std::make_shared<Registration>();
  // The raw address is recorded only if the owner is alive now, so removeObserver(owner) can match
  // weak entries too. An owner that has already expired leaves the address null, and the entry
  // lapses at the next post.
  if (auto locked = owner.lock()) registration->owner = locked.get();
  registration->ownedWeakly = true;
  registration->weakOwner = std::move(owner);
  registration->name = std::move(name);
  registration->sender = sender;
  registration->block = std::move(block);
  std::lock_guard lock(mutex_);
  registration->id = nextId_++;
  registrations_.push_back(registration);
  return registration->id;
}

void NotificationCenter::removeObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [id](const std::shared_ptr<Registration>& r) {
    if (r->id != id) return false;
    // Set before erasing, so a post that already copied this entry skips it. A block that is
    // already running is not stopped.
    r->removed = true;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* owner) {
  if (owner == nullptr) return;
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [owner](const std::shared_ptr<Registration>& r) {
    if (r->owner != owner) return false;
    r->removed = true;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name, const Object* sender) {
  if (owner == nullptr) return;
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    // An empty name or a null sender here removes entries of any name or sender.
    if (r->owner != owner || (!name.empty() && r->name != name) || (sender != nullptr && r->sender != sender)) {
      return false;
    }
    r->removed = true;
    return true;
  });
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [](const std::shared_ptr<Registration>& r) { return r->lapsed(); });
    for (const auto& registration : registrations_) {
      if (registration->matches(notification)) targets.push_back(registration);
    }
  }
  for (const auto& registration : targets) {
    // Checked again outside the lock, because a block called earlier in this loop may have removed
    // this one.
    if (registration->removed.load()) continue;
    if (registration->ownedWeakly) {
      // Keeps the owner alive for the length of the call.
      auto owner = registration->weakOwner.lock();
      if (!owner) continue;
      registration->block(notification);
    } else {
      registration->block(notification);
    }
  }
}

void NotificationCenter::post(std::string name, Object* sender, Dictionary userInfo) {
  post(Notification{std::move(name), sender, std::move(userInfo)});
}

}  // namespace platform::base
