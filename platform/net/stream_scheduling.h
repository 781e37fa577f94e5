#pragma once

// Where a read stream runs: one run loop, in one or more modes. Holds the
// stream's two run-loop sources, a signal source (work to do: a name was
// resolved, the reader made room, an event is pending) and a descriptor
// source for the socket, and calls one handler on the loop's thread for
// either. Internal to platform/net; guarded by the owning stream's lock.

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace platform::threads {
class FdSource;
class RunLoop;
class SignalSource;
}  // namespace platform::threads

namespace platform::net {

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
  // Whether the caller runs on the loop the stream is scheduled on.
  bool isCurrentThread() const;

  // Watches `fd` for `events` (FdSource bits); 0 stops watching, -1 forgets
  // the descriptor (call it before the descriptor is closed).
  void setFd(int fd, unsigned events);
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
  std::set<std::string, std::less<>> modes_;
  std::shared_ptr<threads::SignalSource> signal_;
  std::shared_ptr<threads::FdSource> fdSource_;
  int fd_ = -1;
  unsigned events_ = 0;
  bool invalidated_ = false;
};

}  // namespace platform::net
