#pragma once

#include <functional>
#include <memory>

#include "platform/threads/run_loop.h"

namespace platform::threads {

class Timer;

// Runs `closure` on `loop`'s thread in one of `modes` (default: common
// modes). With waitUntilDone the caller blocks until it has run; when the
// caller IS the loop's thread it runs inline at once, whatever mode the loop
// is in (so waiting from the target thread never deadlocks). A wait on a
// loop whose thread ends returns without the closure having run. Any thread.
void performOnRunLoop(RunLoop& loop, std::function<void()> closure, bool waitUntilDone,
                      RunLoop::Modes modes = {});

// The same on the main run loop. Any thread.
void performOnMainThread(std::function<void()> closure, bool waitUntilDone,
                         RunLoop::Modes modes = {});

// Runs `closure` on the current thread's loop `delay` seconds from now (on
// the Clock) in `modes` (default: the default mode). The returned timer is
// the cancellation token: cancelPerform(token) (or token->invalidate())
// before it fires and the closure never runs. Calling thread.
std::shared_ptr<Timer> performAfterDelay(double delay, std::function<void()> closure,
                                         RunLoop::Modes modes = {});

// The same on a given loop. Any thread.
std::shared_ptr<Timer> performAfterDelay(RunLoop& loop, double delay, std::function<void()> closure,
                                         RunLoop::Modes modes = {});

// Cancels a delayed perform; a null or spent token is ignored. Any thread
// (from the loop's thread the closure is certain not to run afterwards).
void cancelPerform(const std::shared_ptr<Timer>& token);

}  // namespace platform::threads
