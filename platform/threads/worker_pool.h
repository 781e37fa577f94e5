#pragma once

#include <functional>

namespace platform::threads::detail {

// The shared pool behind the dispatch and operation queues. A worker is
// started whenever a job arrives and none is idle (up to a cap), so jobs
// that block (a synchronous request, a wait on another queue) do not starve
// the rest. Workers live until the process ends. Any thread.
void runOnWorker(std::function<void()> job);

// Jobs queued for later: handed to runOnWorker-backed queues by the dispatch
// timer when the Clock reaches `fireTime`. Any thread.
void runAt(double fireTime, std::function<void()> job);

}  // namespace platform::threads::detail
