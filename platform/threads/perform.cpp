/*
 * Sends closures to run loops: queued without waiting, run inline on the loop's own thread, or
 * queued with a promise the caller blocks on; a delayed closure becomes a one-shot timer, added to
 * the loop in each mode and returned as the cancel token.
 */
#include "platform/threads/perform.h"

#include <future>
#include <utility>

#include "platform/threads/threads_internal.h"
#include "platform/threads/timer.h"

namespace platform::threads {

void performOnRunLoop(RunLoop& loop, std::function<void()> closure, bool waitUntilDone,
                      RunLoop::Modes modes) {
  if (!waitUntilDone) {
    loop.perform(std::move(closure), std::move(modes));
    return;
  }
  // On the loop's own thread, waiting would block the only thread that could run the queued
  // closure.
  if (loop.isCurrent()) {
    closure();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The promise is set after the closure runs, or at once when the loop's thread has ended, so the
  // wait returns either way.
  detail::enqueuePerform(loop, std::move(closure), modes, std::move(done));
  finished.wait();
}

void performOnMainThread(std::function<void()> closure, bool waitUntilDone, RunLoop::Modes modes) {
  performOnRunLoop(RunLoop::main(), std::move(closure), waitUntilDone, std::move(modes));
}

std::shared_ptr<Timer> performAfterDelay(double delay, std::function<void()> closure, RunLoop::Modes modes) {
  return performAfterDelay(RunLoop::current(), delay, std::move(closure), std::move(modes));
}

std::shared_ptr<Timer> performAfterDelay(RunLoop& loop, double delay, std::function<void()> closure,
                                         RunLoop::Modes modes) {
  auto timer = Timer::create(delay, false, [closure = std::move(closure)](Timer&) { closure(); });
  // Unlike a perform, whose empty mode list means the common modes, a timer needs an explicit
  // mode.
  if (modes.empty()) modes.push_back(std::string(kDefaultRunLoopMode));
  for (const auto& mode : modes) loop.addTimer(timer, mode);
  return timer;
}

void cancelPerform(const std::shared_ptr<Timer>& token) {
  if (token) token->invalidate();
}

}  // namespace platform::threads
