/*
 * Turns SIGINT and SIGTERM into a call of onSignal on the main run loop through a pipe. The
 * handler only writes one byte to the write end. A readable source on the main loop drains the
 * pipe and calls the callback once per wake. The destructor restores the previous handlers before
 * closing both ends.
 */
#include "platform/ui/views/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/base/log.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

namespace {

std::atomic<int> gWriteEnd{-1};
struct sigaction gPreviousInt;
struct sigaction gPreviousTerm;

void onTerminationSignal(int) {
  // The handler restores errno so the interrupted code does not see the write's error.
  const int saved = errno;
  const int fd = gWriteEnd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  assertMainThread();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    base::log("TerminationSignals: no pipe; SIGINT and SIGTERM keep their default action");
    return;
  }
  readEnd_ = fds[0];
  gWriteEnd.store(fds[1]);
  source_ = threads::FdSource::create(readEnd_, threads::FdSource::kReadable, [this](threads::FdSource&, unsigned) {
    char buffer[64];
    bool any = false;
    while (::read(readEnd_, buffer, sizeof buffer) > 0) any = true;
    if (any && onSignal_) onSignal_();
  });
  threads::RunLoop::main().addSource(source_, threads::kCommonModes);
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &gPreviousInt);
  sigaction(SIGTERM, &action, &gPreviousTerm);
}

TerminationSignals::~TerminationSignals() {
  if (readEnd_ < 0) return;
  sigaction(SIGINT, &gPreviousInt, nullptr);
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
  const int writeEnd = gWriteEnd.exchange(-1);
  source_->invalidate();
  ::close(readEnd_);
  ::close(writeEnd);
}

}  // namespace platform::ui
