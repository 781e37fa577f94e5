#pragma once

#include <functional>

namespace platform::threads::detail {

// The shared pool behind the dispatch and operation queues. A worker is
// started whenever a job arrives and none is idle (up to a cap), so jobs
// that block (a synchronous request, a wait on another queue) do not starve
// the rest. Workers live until the process ends. Any thread.
void runOnWorker(std::function<void()> job);
// The same on a pool of its own whose workers run at a lower scheduling
// priority (kBackgroundNiceness): work nobody waits on gives way to the
// threads someone does, yet still goes on while they run. Any thread.
void runOnBackgroundWorker(std::function<void()> job);
// How far below the process background workers run, in nice steps (at
// most to the lowest, 19): about a tenth of a normal thread's share of a
// busy core, not the least, so that a busy machine does not starve the work.
inline constexpr int kBackgroundNiceness = 10;

// Jobs queued for later: handed to runOnWorker-backed queues by the dispatch
// timer when the Clock reaches `fireTime`. Any thread.
void runAt(double fireTime, std::function<void()> job);

}  // namespace platform::threads::detail
