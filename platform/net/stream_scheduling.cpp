/*
 * Ties a stream to a single run loop. A signal source wakes the stream's handler on demand, and
 * while a socket is watched an fd source watches it; both are added to every mode the stream is
 * scheduled in. The fd source reaches the handler through a shared FdRoute, so the handler can be
 * swapped or cleared without recreating the source. releaseFd and adoptFd pass a socket's source
 * between two schedulings on the same loop through a SocketWatch. After invalidate, schedule fails
 * and no sources remain.
 */
#include "platform/net/stream_scheduling.h"

#include <mutex>

#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/signal_source.h"

namespace platform::net {

// The mutex guards only the two pointers. report copies them and calls outside the lock, so the
// copies keep the old handler alive for a call that races with set.
struct FdRoute {
  std::mutex mutex;
  std::shared_ptr<const std::function<void()>> handler;
  std::shared_ptr<std::atomic<bool>> ready;

  void set(std::shared_ptr<const std::function<void()>> newHandler, std::shared_ptr<std::atomic<bool>> newReady) {
    std::lock_guard lock(mutex);
    handler = std::move(newHandler);
    ready = std::move(newReady);
  }
  void report() {
    std::shared_ptr<const std::function<void()>> to;
    std::shared_ptr<std::atomic<bool>> flag;
    {
      std::lock_guard lock(mutex);
      to = handler;
      flag = ready;
    }
    // The ready flag is raised before the handler runs, so the handler already sees it set.
    if (flag) flag->store(true);
    if (to && *to) (*to)();
  }
};

// Invalidates the parked source before letting go of it, rather than only dropping the reference.
void SocketWatch::reset() {
  if (source_) source_->invalidate();
  source_.reset();
  route_.reset();
  loop_.reset();
  modes_.clear();
}

StreamScheduling::~StreamScheduling() { invalidate(); }

void StreamScheduling::setHandler(std::function<void()> handler) {
  handler_ = std::make_shared<const std::function<void()>>(std::move(handler));
}

bool StreamScheduling::schedule(threads::RunLoop& loop, std::string_view mode) {
  if (invalidated_) return false;
  // A scheduling holds one loop at a time; another loop is refused until every mode is
  // unscheduled.
  if (loop_ && loop_.get() != &loop) return false;
  if (!loop_) loop_ = loop.shared_from_this();
  // A mode already held is not added twice, and that still counts as success.
  if (!modes_.add(mode)) return true;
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
  if (!modes_.remove(mode)) return;
  if (signal_) loop.removeSource(signal_, mode);
  if (fdSource_) loop.removeSource(fdSource_, mode);
  // Removing the last mode drops both sources and the loop, so a later schedule may choose any
  // loop.
  if (modes_.empty()) {
    if (signal_) signal_->invalidate();
    signal_.reset();
    dropFdSource();
    loop_.reset();
  }
}

bool StreamScheduling::isScheduledOnlyIn(const threads::RunLoop& loop, std::string_view mode) const {
  if (loop_.get() != &loop || !modes_.contains(mode)) return false;
  // True only when exactly one mode is held and it is `mode`.
  int count = 0;
  modes_.forEach([&](std::string_view) { ++count; });
  return count == 1;
}

bool StreamScheduling::isCurrentThread() const { return loop_ && loop_->isCurrent(); }

void StreamScheduling::dropFdSource() {
  if (fdSource_) fdSource_->invalidate();
  fdSource_.reset();
  route_.reset();
}

void StreamScheduling::makeFdSource() {
  route_ = std::make_shared<FdRoute>();
  route_->set(handler_, fdReady_);
  fdSource_ = threads::FdSource::create(fd_, events_, [route = route_](threads::FdSource&, unsigned) { route->report(); });
  modes_.forEach([&](std::string_view mode) { loop_->addSource(fdSource_, mode); });
}

SocketWatch StreamScheduling::releaseFd() {
  SocketWatch watch;
  if (fdSource_ && loop_ && !invalidated_) {
    // The parked source stops calling this stream's handler and watches no events, but stays in
    // the loop's modes for a later adoptFd.
    route_->set(nullptr, nullptr);
    fdSource_->setEvents(0);
    watch.source_ = std::move(fdSource_);
    watch.route_ = std::move(route_);
    watch.loop_ = loop_;
    watch.modes_ = modes_;
  }
  // When nothing was handed over the source is dropped; either way this scheduling forgets the
  // socket.
  dropFdSource();
  fd_ = -1;
  events_ = 0;
  return watch;
}

void StreamScheduling::adoptFd(int fd, SocketWatch watch) {
  dropFdSource();
  fd_ = fd;
  events_ = 0;
  // A socket parked by a stream of another loop (a synchronous request
  // runs on its caller's) gets a source of this loop once it is watched.
  if (!watch.source_ || invalidated_ || !loop_ || watch.loop_.lock() != loop_ || watch.source_->fd() != fd) return;
  // Brings the adopted source's modes in line with this scheduling's: adds what is missing,
  // removes what is extra.
  modes_.forEach([&](std::string_view mode) {
    if (!watch.modes_.contains(mode)) loop_->addSource(watch.source_, mode);
  });
  watch.modes_.forEach([&](std::string_view mode) {
    if (!modes_.contains(mode)) loop_->removeSource(watch.source_, mode);
  });
  // Points the reused route at this stream's handler and ready flag.
  watch.route_->set(handler_, fdReady_);
  fdSource_ = std::move(watch.source_);
  route_ = std::move(watch.route_);
}

void StreamScheduling::setFd(int fd, unsigned events) {
  if (fd != fd_) {
    dropFdSource();
    fd_ = fd;
  }
  // A negative fd never has events.
  events_ = fd < 0 ? 0 : events;
  // No source at all while nothing is wanted: a hung-up socket would
  // otherwise report itself on every turn of the loop.
  if (events_ == 0) {
    dropFdSource();
    return;
  }
  // Without a loop, or after invalidate, only fd_ and events_ are recorded.
  if (!loop_ || invalidated_) return;
  if (fdSource_) {
    // An existing source has its event mask changed only when it differs.
    if (fdSource_->events() != events_) fdSource_->setEvents(events_);
  } else {
    makeFdSource();
  }
}

void StreamScheduling::signal() {
  if (signal_) signal_->signal();
}

void StreamScheduling::invalidate() {
  // Permanent: schedule returns false from here on.
  invalidated_ = true;
  if (signal_) signal_->invalidate();
  signal_.reset();
  dropFdSource();
  loop_.reset();
  modes_.clear();
}

}  // namespace platform::net
