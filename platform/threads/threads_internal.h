#pragma once

#include <functional>
#include <future>
#include <memory>
#include <vector>
#include <string>

namespace platform::threads {

class RunLoop;

// Seams between the files of this library; not for other areas.
namespace detail {

// A loop not yet bound to a thread; adoptRunLoop() binds it to the caller.
std::shared_ptr<RunLoop> makeRunLoop();
void adoptRunLoop(const std::shared_ptr<RunLoop>& loop);
// Releases waiters and drops performs of a loop whose thread ends.
void abandonRunLoop(RunLoop& loop);

// Queues a perform whose `done` is set once it ran (or was dropped); one for
// the main thread may be gathered into the calling thread's batch.
void enqueuePerform(RunLoop& loop, std::function<void()> closure, const std::vector<std::string>& modes,
                    std::shared_ptr<std::promise<void>> done);

// Hands the main-thread performs the calling thread gathered (while it runs
// a loop that batches them) to the main thread.
void flushMainThreadBatch();
bool mainThreadBatchPending();

// Called when the clock moves or is replaced.
void wakeAllRunLoops();
void fireDueDelayedJobs();

// Thread names, kept per thread.
void setThreadName(const std::string& name);

}  // namespace detail
}  // namespace platform::threads
