#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/mode_set.h"

namespace platform::threads {

class RunLoop;

// A custom input source: any thread signals it, and the loop it is added to
// calls the handler once on its own thread, the next time it runs in one of
// the source's modes. Signals that arrive before the handler runs merge into
// one call. Not copyable.
class SignalSource : public std::enable_shared_from_this<SignalSource> {
 public:
  using Handler = std::function<void()>;

  // Any thread.
  static std::shared_ptr<SignalSource> create(Handler handler);

  SignalSource(const SignalSource&) = delete;
  SignalSource& operator=(const SignalSource&) = delete;
  ~SignalSource();

  // Marks the source pending and wakes its loop. Any thread.
  void signal();

  // Removes the source from its loop for good; a pending signal is dropped.
  // The loop releases the handler on its own thread. Any thread.
  void invalidate();
  bool isValid() const;

 private:
  friend class RunLoop;
  friend struct RunLoopCore;
  explicit SignalSource(Handler handler);

  Handler handler_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> valid_{true};
  mutable std::mutex bindMutex_;  // guards loop_
  std::weak_ptr<RunLoop> loop_;
  // Owning loop's thread only: handlers of this source running now.
  int firing_ = 0;
  // Guarded by the owning loop's lock.
  ModeSet modes_;
};

}  // namespace platform::threads
