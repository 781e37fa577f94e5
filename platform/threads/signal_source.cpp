#include "platform/threads/signal_source.h"

#include <utility>

#include "platform/threads/run_loop.h"

namespace platform::threads {

SignalSource::SignalSource(Handler handler) : handler_(std::move(handler)) {}

SignalSource::~SignalSource() = default;

std::shared_ptr<SignalSource> SignalSource::create(Handler handler) {
  return std::shared_ptr<SignalSource>(new SignalSource(std::move(handler)));
}

void SignalSource::signal() {
  if (!isValid()) return;
  // Already pending: the signal that raised it wakes the loop (or, unbound
  // yet, is found when the source is added), and the two merge into one
  // call anyway.
  if (pending_.exchange(true)) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(bindMutex_);
    loop = loop_.lock();
  }
  if (loop) loop->signalRaised();
}

void SignalSource::invalidate() {
  if (!valid_.exchange(false)) return;
  pending_.store(false);
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(bindMutex_);
    loop = loop_.lock();
  }
  if (loop) loop->objectInvalidated();
}

bool SignalSource::isValid() const { return valid_.load(); }

}  // namespace platform::threads
