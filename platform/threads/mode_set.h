#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/threads/run_loop_mode.h"

namespace platform::threads {

// The modes a source, timer, perform or stream is scheduled in. Nearly all
// are scheduled in the default mode alone, which is kept as a flag: one is
// made and scheduled for every request, and a node and a string for the
// default mode's name would be two allocations each time. Not thread-safe:
// its owner guards it.
class ModeSet {
 public:
  ModeSet() = default;
  template <typename Iterator>
  ModeSet(Iterator first, Iterator last) {
    for (; first != last; ++first) add(*first);
  }

  bool contains(std::string_view mode) const {
    return mode == kDefaultRunLoopMode ? hasDefault_ : others_.find(mode) != others_.end();
  }
  // Whether the mode was added (false: it was there already).
  bool add(std::string_view mode) {
    if (mode == kDefaultRunLoopMode) {
      if (hasDefault_) return false;
      hasDefault_ = true;
      return true;
    }
    if (others_.find(mode) != others_.end()) return false;
    others_.emplace(mode);
    return true;
  }
  // Whether the mode was there.
  bool remove(std::string_view mode) {
    if (mode == kDefaultRunLoopMode) {
      const bool had = hasDefault_;
      hasDefault_ = false;
      return had;
    }
    auto found = others_.find(mode);
    if (found == others_.end()) return false;
    others_.erase(found);
    return true;
  }
  bool empty() const { return !hasDefault_ && others_.empty(); }
  void clear() {
    hasDefault_ = false;
    others_.clear();
  }
  // Calls `visit` with every mode (a std::string_view), the default first.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    if (hasDefault_) visit(kDefaultRunLoopMode);
    for (const auto& mode : others_) visit(std::string_view(mode));
  }

 private:
  bool hasDefault_ = false;
  std::set<std::string, std::less<>> others_;
};

}  // namespace platform::threads
