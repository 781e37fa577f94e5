#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

class Observable;

// Old and new values of an observed property, as the owner reported them
// (a bool for "isFinished", a point for "contentOffset", ...).
struct KeyValueChange {
  std::any oldValue;
  std::any newValue;

  template <class T>
  const T* oldAs() const noexcept { return std::any_cast<T>(&oldValue); }
  template <class T>
  const T* newAs() const noexcept { return std::any_cast<T>(&newValue); }
};

// An object that wants to hear property changes of other objects.
class KeyValueObserver {
 public:
  virtual ~KeyValueObserver() = default;
  // Called on the thread that made the change.
  virtual void observeValueForKeyPath(std::string_view keyPath, Observable& object,
                                      const KeyValueChange& change, void* context) = 0;
};

// Base (or member) of an object whose properties can be observed by key path.
// The owner calls didChangeValueForKey from its setters; observers registered
// for that key path hear it synchronously, on the changing thread, in the
// order they registered.
//
// Thread-safe: registration, removal and changes from any thread. An observer
// removed during a delivery is not called afterwards; one added during a
// delivery first hears the next change. Observers held weakly lapse once
// their owner is gone.
class Observable {
 public:
  using ObservationId = std::uint64_t;
  using Block = std::function<void(Observable& object, const KeyValueChange& change)>;

  Observable();
  virtual ~Observable();
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  // A weakly held observer, called until removed or expired.
  ObservationId addObserver(std::weak_ptr<KeyValueObserver> observer, std::string keyPath,
                            void* context = nullptr);
  // An observer not owned by a shared_ptr (a view observing its parent); it
  // must be removed before it is destroyed.
  ObservationId addObserver(KeyValueObserver& observer, std::string keyPath, void* context = nullptr);
  // A closure; with `owner`, it lapses once the owner is gone.
  ObservationId observe(std::string keyPath, Block block, std::weak_ptr<const void> owner = {});

  // False when no such registration exists (never raises).
  bool removeObserver(const KeyValueObserver& observer, std::string_view keyPath);
  bool removeObserver(ObservationId id);

  bool hasObservers(std::string_view keyPath) const;

  // Announces a change of `keyPath` to its observers.
  void didChangeValueForKey(std::string_view keyPath, std::any oldValue, std::any newValue);

 private:
  struct Registration;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
  ObservationId nextId_ = 1;
};

}  // namespace platform::base
