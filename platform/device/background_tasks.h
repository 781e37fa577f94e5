#pragma once

// Running time granted to work that should go on while the application is
// in the background. A phone suspends an application whose grants have run
// out; a desktop process is never suspended, so here a grant lasts until its
// holder ends it and its expiration handler is kept but never called.
//
// Thread safety: any thread.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace platform::device {

class BackgroundTasks {
 public:
  // Identifiers start at 1; 0 is never a grant.
  using Identifier = unsigned long;
  static constexpr Identifier kInvalid = 0;

  static BackgroundTasks& shared();

  Identifier begin(std::function<void()> expirationHandler);
  // Ends a grant; an unknown or ended one is ignored.
  void end(Identifier identifier);
  bool isActive(Identifier identifier) const;
  std::size_t activeCount() const;

 private:
  BackgroundTasks() = default;

  mutable std::mutex mutex_;
  Identifier next_ = 0;
  std::map<Identifier, std::function<void()>> grants_;
};

}  // namespace platform::device
