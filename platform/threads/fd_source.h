#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/mode_set.h"

namespace platform::threads {

class RunLoop;

// Readiness of a file descriptor, watched by a run loop (epoll,
// level-triggered): while the descriptor is readable/writable and the loop
// runs in one of the source's modes, the callback is called on the loop's
// thread, once per loop iteration. Several sources may watch the same
// descriptor on one loop. Remove or invalidate the source BEFORE closing the
// descriptor: once either returns, on any thread, the loop no longer watches
// the descriptor for it, so closing it right after is safe. Not copyable.
class FdSource : public std::enable_shared_from_this<FdSource> {
 public:
  enum Event : unsigned {
    kReadable = 1u << 0,
    kWritable = 1u << 1,
    // Reported (never requested) together with the requested events that the
    // error or hang-up affects, so a reader sees end of stream and a
    // connecting writer sees the failure.
    kError = 1u << 2,
    kHangUp = 1u << 3,
  };
  using Callback = std::function<void(FdSource& source, unsigned events)>;

  // `events` is kReadable and/or kWritable. Any thread.
  static std::shared_ptr<FdSource> create(int fd, unsigned events, Callback callback);

  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  ~FdSource();

  int fd() const { return fd_; }

  // The events asked for; changing them takes effect at the loop's next wait.
  // Any thread.
  unsigned events() const;
  void setEvents(unsigned events);

  // Removes the source from its loop for good; the descriptor leaves the
  // loop's epoll set before it returns (unless another source of the loop
  // still watches it). Safe inside any callback of the loop, including its
  // own: no callback of this source starts after it returns on the loop's
  // thread. The loop releases the callback on its own thread. Any thread.
  void invalidate();
  bool isValid() const;

 private:
  friend class RunLoop;
  friend struct RunLoopCore;
  FdSource(int fd, unsigned events, Callback callback);

  const int fd_;
  Callback callback_;
  std::atomic<unsigned> events_;
  std::atomic<bool> valid_{true};
  mutable std::mutex bindMutex_;  // guards loop_
  std::weak_ptr<RunLoop> loop_;
  // Owning loop's thread only: callbacks of this source running now.
  int firing_ = 0;
  // Guarded by the owning loop's lock.
  ModeSet modes_;
};

}  // namespace platform::threads
