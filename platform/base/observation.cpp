/*
 * Keeps an observable's registrations as shared records in one mutex-guarded list, each record
 * holding one kind of observer: a plain observer, a weakly held one, or a closure with an optional
 * owner. Adding takes the next id under the lock, and removal flags the record as removed and
 * erases it. A change purges lapsed records, then copies the matching ones and calls them after
 * the lock is released, so callbacks may add or remove observers. Records added during a delivery
 * are not in that copy.
 */
#include "platform/base/observation.h"

#include <algorithm>
#include <atomic>

namespace platform::base {

struct Observable::Registration {
  ObservationId id = 0;
  std::string keyPath;
  void* context = nullptr;
  // Exactly one of the three kinds of observer is set.
  KeyValueObserver* plainObserver = nullptr;
  std::weak_ptr<KeyValueObserver> weakObserver;
  bool heldWeakly = false;
  Block block;
  std::weak_ptr<const void> blockOwner;
  bool blockOwned = false;
  const KeyValueObserver* identity = nullptr;  // address of a weakly held observer, for removal
  // Atomic because a delivery reads it without the mutex while a removal on another thread may set
  // it.
  std::atomic<bool> removed{false};

  const KeyValueObserver* observerAddress() const { return plainObserver != nullptr ? plainObserver : identity; }

  bool lapsed() const {
    return removed.load() || (heldWeakly && weakObserver.expired()) || (blockOwned && blockOwner.expired());
  }
};

Observable::Observable() = default;
Observable::~Observable() = default;

Observable::ObservationId Observable::addObserver(std::weak_ptr<KeyValueObserver> observer, std::string keyPath,
                                                  void* context) {
  auto registration = std::make_shared<Registration>();
  // Only a live observer yields an address; one already expired leaves identity null, so removal
  // by reference cannot match it, though it still lapses.
  if (auto locked = observer.lock()) registration->identity = locked.get();
  registration->weakObserver = std::move(observer);
  registration->heldWeakly = true;
  registration->keyPath = std::move(keyPath);
  registration->context = context;
  std::lock_guard lock(mutex_);
  registration->id = nextId_++;
  registrations_.push_back(std::move(registration));
  // nextId_ is still read under the lock, so this is the id just assigned even if other threads
  // register concurrently.
  return nextId_ - 1;
}

Observable::ObservationId Observable::addObserver(KeyValueObserver& observer, std::string keyPath, void* context) {
  auto registration = std::make_shared<Registration>();
  registration->plainObserver = &observer;
  registration->keyPath = std::move(keyPath);
  registration->context = context;
  std::lock_guard lock(mutex_);
  registration->id = nextId_++;
  registrations_.push_back(std::move(registration));
  return nextId_ - 1;
}

Observable::ObservationId Observable::observe(std::string keyPath, Block block, std::weak_ptr<const void> owner) {
  auto registration = std::make_shared<Registration>();
  registration->block = std::move(block);
  // An owner given as an empty weak_ptr means "no owner"; an expired one is
  // indistinguishable, so only a live owner at registration counts.
  registration->blockOwned = !owner.expired();
  registration->blockOwner = std::move(owner);
  registration->keyPath = std::move(keyPath);
  std::lock_guard lock(mutex_);
  registration->id = nextId_++;
  registrations_.push_back(std::move(registration));
  return nextId_ - 1;
}

bool Observable::removeObserver(const KeyValueObserver& observer, std::string_view keyPath) {
  std::lock_guard lock(mutex_);
  // Removes one registration, the most recent, as each add is paired with one remove.
  for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
    const auto& r = *it;
    if (!r->removed.load() && r->keyPath == keyPath && r->observerAddress() == &observer) {
      // Flagged before erasing because a delivery in progress may still hold this record in its
      // copied targets and must skip it.
      r->removed = true;
      // std::next(it).base() is the forward iterator to the same element the reverse iterator
      // points at.
      registrations_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

bool Observable::removeObserver(ObservationId id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(registrations_.begin(), registrations_.end(),
                         [id](const std::shared_ptr<Registration>& r) { return r->id == id; });
  if (it == registrations_.end()) return false;
  (*it)->removed = true;
  registrations_.erase(it);
  return true;
}

bool Observable::hasObservers(std::string_view keyPath) const {
  std::lock_guard lock(mutex_);
  return std::any_of(registrations_.begin(), registrations_.end(), [keyPath](const std::shared_ptr<Registration>& r) {
    // Lapsed records stay in the list until the next change purges them, so they are filtered out
    // here.
    return r->keyPath == keyPath && !r->lapsed();
  });
}

void Observable::didChangeValueForKey(std::string_view keyPath, std::any oldValue, std::any newValue) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    std::lock_guard lock(mutex_);
    // Purging happens only here, during a change; until then expired observers stay in the list.
    std::erase_if(registrations_, [](const std::shared_ptr<Registration>& r) { return r->lapsed(); });
    for (const auto& registration : registrations_) {
      // Key paths must match exactly; a change to "frame" does not reach observers of
      // "frame.size".
      if (registration->keyPath == keyPath) targets.push_back(registration);
    }
  }
  if (targets.empty()) return;
  const KeyValueChange change{std::move(oldValue), std::move(newValue)};
  for (const auto& registration : targets) {
    // Re-checked per target because an earlier callback in this loop may have removed this one.
    if (registration->removed.load()) continue;
    if (registration->heldWeakly) {
      // The locked pointer keeps the observer alive for the call; an observer that expired after
      // the copy is skipped.
      auto observer = registration->weakObserver.lock();
      if (observer) observer->observeValueForKeyPath(keyPath, *this, change, registration->context);
    } else if (registration->plainObserver != nullptr) {
      registration->plainObserver->observeValueForKeyPath(keyPath, *this, change, registration->context);
    } else if (registration->blockOwned) {
      // Holding the owner keeps it alive while the closure runs, and an owner gone since the copy
      // skips the call.
      auto owner = registration->blockOwner.lock();
      if (owner) registration->block(*this, change);
    } else {
      registration->block(*this, change);
    }
  }
}

}  // namespace platform::base
