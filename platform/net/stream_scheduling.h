#pragma once

// Where a read stream runs: one run loop, in one or more modes. Holds the
// stream's two run-loop sources, a signal source (work to do: a name was
// resolved, the reader made room, an event is pending) and a descriptor
// source for the socket, and calls one handler on the loop's thread for
// either. Internal to platform/net; guarded by the owning stream's lock.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/threads/mode_set.h"

namespace platform::threads {
class FdSource;
class RunLoop;
class SignalSource;
}  // namespace platform::threads

namespace platform::net {

// Where a descriptor source's reports go: the handler and ready flag of the
// stream that uses the socket now (none while the socket is parked).
struct FdRoute;

// A socket's descriptor source, kept with the socket while it is parked
// between two requests so that the next request on the same loop uses it
// as it is: its registration with epoll stays, asking for nothing. Letting
// go of the watch (destroying it) takes the descriptor out of the loop at
// once, so it must go before the socket is closed. Move-only.
class SocketWatch {
 public:
  SocketWatch() = default;
  ~SocketWatch() { reset(); }
  SocketWatch(SocketWatch&&) noexcept = default;
  SocketWatch& operator=(SocketWatch&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::move(other.source_);
      route_ = std::move(other.route_);
      loop_ = std::move(other.loop_);
      modes_ = std::move(other.modes_);
    }
    return *this;
  }
  void reset();

 private:
  friend class StreamScheduling;
  std::shared_ptr<threads::FdSource> source_;
  std::shared_ptr<FdRoute> route_;
  std::weak_ptr<threads::RunLoop> loop_;
  threads::ModeSet modes_;
};

class StreamScheduling {
 public:
  StreamScheduling() = default;
  ~StreamScheduling();
  StreamScheduling(const StreamScheduling&) = delete;
  StreamScheduling& operator=(const StreamScheduling&) = delete;

  // The handler, called on the loop's thread without arguments.
  void setHandler(std::function<void()> handler);

  // false for a second loop (one loop at a time) or after invalidate().
  bool schedule(threads::RunLoop& loop, std::string_view mode);
  void unschedule(threads::RunLoop& loop, std::string_view mode);
  bool isScheduled() const { return loop_ != nullptr; }
  // Whether it runs on `loop` in `mode` and no other mode.
  bool isScheduledOnlyIn(const threads::RunLoop& loop, std::string_view mode) const;
  // Whether the caller runs on the loop the stream is scheduled on.
  bool isCurrentThread() const;

  // Watches `fd` for `events` (FdSource bits); 0 stops watching, -1 forgets
  // the descriptor (call it before the descriptor is closed).
  void setFd(int fd, unsigned events);
  // Hands the descriptor's source over for parking with its socket: it stops
  // reporting here and asks for nothing, but stays registered. Forgets the
  // descriptor as setFd(-1, 0) does.
  SocketWatch releaseFd();
  // Watches `fd`, a parked socket, through the source it was parked with when
  // that is usable here (same loop); else the watch lets go and a source is
  // made when events are asked for. Events start at 0.
  void adoptFd(int fd, SocketWatch watch);
  // Asks for a handler call on the next turn of the loop.
  void signal();
  // Whether the descriptor was reported ready since the last call (clears it).
  bool takeFdReady() { return fdReady_->exchange(false); }
  // Removes both sources for good.
  void invalidate();

 private:
  void dropFdSource();
  void makeFdSource();

  // Shared by both sources' callbacks rather than copied into each.
  std::shared_ptr<const std::function<void()>> handler_;
  // Set by the descriptor source before it calls the handler.
  std::shared_ptr<std::atomic<bool>> fdReady_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<threads::RunLoop> loop_;
  threads::ModeSet modes_;
  std::shared_ptr<threads::SignalSource> signal_;
  std::shared_ptr<threads::FdSource> fdSource_;
  std::shared_ptr<FdRoute> route_;  // fdSource_'s
  int fd_ = -1;
  unsigned events_ = 0;
  bool invalidated_ = false;
};

}  // namespace platform::net
