#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace platform::base {

class Object;

// A notification as delivered: its name, the object that posted it (may be
// null; valid only during delivery) and its user information.
struct Notification {
  std::string name;
  Object* sender = nullptr;
  Dictionary userInfo;
};

// Broadcasts notifications by name to registered closures.
//
// Thread-safe: observers may be added and removed and notifications posted
// from any thread. A post delivers synchronously on the posting thread, in
// the order the observers were added. An observer removed during a delivery
// (by itself or another observer) is not called afterwards; one added during
// a delivery first hears the next post. When removeObserver returns on one
// thread a closure may still be running on another.
class NotificationCenter {
 public:
  using Block = std::function<void(const Notification&)>;
  using ObserverId = std::uint64_t;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process-wide centre; created once, thread-safely, never destroyed.
  static NotificationCenter& defaultCenter();

  // Registers `block` for notifications called `name` (empty: every name)
  // posted by `sender` (null: any sender). `owner` tags the registration so
  // that removeObserver(owner) can drop all of an object's registrations; it
  // is compared by address only. Returns an id for removeObserver(id).
  ObserverId addObserver(const void* owner, std::string name, const Object* sender, Block block);

  // As above, but the registration lapses (and is dropped) once `owner` has
  // expired, so a closure capturing a weak owner needs no explicit removal.
  ObserverId addObserver(std::weak_ptr<const void> owner, std::string name, const Object* sender,
                         Block block);

  void removeObserver(ObserverId id);
  // Every registration tagged with `owner`.
  void removeObserver(const void* owner);
  // Registrations of `owner` for `name` (empty: all names) and `sender`
  // (null: all senders).
  void removeObserver(const void* owner, const std::string& name, const Object* sender);

  void post(const Notification& notification);
  void post(std::string name, Object* sender = nullptr, Dictionary userInfo = {});

 private:
  struct Registration;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
  ObserverId nextId_ = 1;
};

}  // namespace platform::base
