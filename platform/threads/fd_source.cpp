/*
 * Keeps a source's requested events in an atomic, always masked to kReadable and kWritable, and
 * finds its run loop through a weak pointer read under bindMutex_. setEvents() then asks the loop
 * to recheck its sources; invalidate() clears the valid flag and lets the loop drop the
 * descriptor.
 */
#include "platform/threads/fd_source.h"

#include <utility>

#include "platform/threads/run_loop.h"

namespace platform::threads {

FdSource::FdSource(int fd, unsigned events, Callback callback)
    : fd_(fd), callback_(std::move(callback)), events_(events & (kReadable | kWritable)) {}

FdSource::~FdSource() = default;

std::shared_ptr<FdSource> FdSource::create(int fd, unsigned events, Callback callback) {
  return std::shared_ptr<FdSource>(new FdSource(fd, events, std::move(callback)));
}

unsigned FdSource::events() const { return events_.load(); }

void FdSource::setEvents(unsigned events) {
  events_.store(events & (kReadable | kWritable));
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(bindMutex_);
    loop = loop_.lock();
  }
  // The loop is called after bindMutex_ is released, never while holding it.
  if (loop) loop->sourcesChanged();
}

void FdSource::invalidate() {
  // Only the first call reaches the loop; later calls return at once.
  if (!valid_.exchange(false)) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(bindMutex_);
    loop = loop_.lock();
  }
  if (loop) loop->fdSourceLetGo(fd_);
}

bool FdSource::isValid() const { return valid_.load(); }

}  // namespace platform::threads
