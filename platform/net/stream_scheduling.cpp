#include "platform/net/stream_scheduling.h"

#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/signal_source.h"

namespace platform::net {

StreamScheduling::~StreamScheduling() { invalidate(); }

void StreamScheduling::setHandler(std::function<void()> handler) {
  handler_ = std::make_shared<const std::function<void()>>(std::move(handler));
}

bool StreamScheduling::schedule(threads::RunLoop& loop, std::string_view mode) {
  if (invalidated_) return false;
  if (loop_ && loop_.get() != &loop) return false;
  if (!loop_) loop_ = loop.shared_from_this();
  if (!modes_.emplace(mode).second) return true;
  if (!signal_) {
    signal_ = threads::SignalSource::create([handler = handler_] {
      if (handler) (*handler)();
    });
  }
  loop.addSource(signal_, mode);
  if (fdSource_) loop.addSource(fdSource_, mode);
  return true;
}

void StreamScheduling::unschedule(threads::RunLoop& loop, std::string_view mode) {
  if (!loop_ || loop_.get() != &loop) return;
  auto found = modes_.find(mode);
  if (found == modes_.end()) return;
  modes_.erase(found);
  if (signal_) loop.removeSource(signal_, mode);
  if (fdSource_) loop.removeSource(fdSource_, mode);
  if (modes_.empty()) {
    if (signal_) signal_->invalidate();
    signal_.reset();
    dropFdSource();
    loop_.reset();
  }
}

bool StreamScheduling::isCurrentThread() const { return loop_ && loop_->isCurrent(); }

void StreamScheduling::dropFdSource() {
  if (fdSource_) fdSource_->invalidate();
  fdSource_.reset();
}

void StreamScheduling::makeFdSource() {
  fdSource_ = threads::FdSource::create(fd_, events_, [handler = handler_, ready = fdReady_](threads::FdSource&, unsigned) {
    ready->store(true);
    if (handler) (*handler)();
  });
  for (const auto& mode : modes_) loop_->addSource(fdSource_, mode);
}

void StreamScheduling::setFd(int fd, unsigned events) {
  if (fd != fd_) {
    dropFdSource();
    fd_ = fd;
  }
  events_ = fd < 0 ? 0 : events;
  // No source at all while nothing is wanted: a hung-up socket would
  // otherwise report itself on every turn of the loop.
  if (events_ == 0) {
    dropFdSource();
    return;
  }
  if (!loop_ || invalidated_) return;
  if (fdSource_) {
    if (fdSource_->events() != events_) fdSource_->setEvents(events_);
  } else {
    makeFdSource();
  }
}

void StreamScheduling::signal() {
  if (signal_) signal_->signal();
}

void StreamScheduling::invalidate() {
  invalidated_ = true;
  if (signal_) signal_->invalidate();
  signal_.reset();
  dropFdSource();
  loop_.reset();
  modes_.clear();
}

}  // namespace platform::net
