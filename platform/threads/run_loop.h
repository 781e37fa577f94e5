#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/threads/run_loop_mode.h"

namespace platform::threads {

class FdSource;
class SignalSource;
class Timer;

// Why runMode() returned.
enum class RunResult {
  kFinished,       // the mode had nothing to wait for: no source, timer or perform
  kStopped,        // stop() was called
  kTimedOut,       // the deadline passed
  kHandledSource,  // something ran: a source, a timer or a perform
};

// One event loop per thread: it waits on file descriptors (epoll), signalled
// sources, timers and closures performed from other threads, and runs them
// on its thread in the mode it is running in.
//
// Every thread has one, made on first use (RunLoop::current()). The main run
// loop belongs to the process's initial thread (the one that runs main(); in
// tests, the GoogleTest main thread), whichever thread asks for it first.
// It and the loops of Thread objects live until the process ends.
//
// Scheduling operations (add/remove, perform, wakeUp, stop) are safe from any
// thread; running is for the owning thread only. Not copyable.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  using Closure = std::function<void()>;
  using Modes = std::vector<std::string>;

  // The calling thread's loop, made on first use. Calling thread.
  static RunLoop& current();

  // The main thread's loop. Any thread.
  static RunLoop& main();

  // Whether the calling thread is the process's main thread. Any thread.
  static bool isMainThread();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  // Whether the calling thread owns this loop. Any thread.
  bool isCurrent() const;

  // --- Running (owning thread only; re-entrant: a callback may run the loop
  // again, in any mode) ---

  // Runs the loop in `mode` until something ran (a source, a timer or a
  // perform: then kHandledSource), stop() was called, or `untilTime` (on the
  // Clock) passed. Returns kFinished at once when the mode has nothing
  // scheduled. With a manual (test) clock it sleeps until woken rather than
  // by wall time.
  RunResult runMode(std::string_view mode, ClockTime untilTime);

  // The same, but keeps running after things ran: returns only on stop(),
  // timeout or kFinished.
  RunResult runModeUntil(std::string_view mode, ClockTime untilTime);

  // Runs in the default mode until stop(); waits even when nothing is
  // scheduled.
  void run();

  // Makes the innermost running runMode()/run() of this loop return
  // (kStopped); when it is not running, the next one returns at once. Any thread.
  void stop();

  // Runs what is ready now in `mode` (pending performs, due timers,
  // signalled sources, ready descriptors) again and again until nothing is
  // left, then returns how many things ran. Never waits. This is how tests
  // step the loop after TestClock::advance(). Owning thread.
  int runUntilIdle(std::string_view mode = kDefaultRunLoopMode);

  // Runs the loop in the default mode until `condition` holds or `seconds`
  // of real (wall) time pass; returns the condition's last answer. The
  // condition is asked after everything that ran and every 2 ms. For tests
  // that wait on other threads. Owning thread.
  bool runUntil(const std::function<bool()>& condition, double seconds = 10.0);

  // The mode the innermost running call uses; empty when not running.
  // Owning thread.
  std::string currentMode() const;

  // --- Modes ---

  // Adds `mode` to the common modes of this loop. Any thread.
  void addCommonMode(std::string_view mode);

  // --- Sources and timers. A source or timer belongs to one loop; adding it
  // to a second one is ignored. Adding in kCommonModes schedules it in every
  // common mode. Any thread. ---

  void addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode = kDefaultRunLoopMode);
  void addSource(const std::shared_ptr<FdSource>& source, std::string_view mode = kDefaultRunLoopMode);
  // Once the source is out of its last mode, the loop no longer watches its
  // descriptor for it: the descriptor may be closed right after.
  void removeSource(const std::shared_ptr<FdSource>& source, std::string_view mode);
  void addSource(const std::shared_ptr<SignalSource>& source, std::string_view mode = kDefaultRunLoopMode);
  void removeSource(const std::shared_ptr<SignalSource>& source, std::string_view mode);

  // --- Performs ---

  // Queues `closure` to run on this loop's thread the next time it runs in
  // one of `modes` (default: the common modes), after closures queued
  // before it. Not run if the loop's thread has ended. Any thread.
  void perform(Closure closure, Modes modes = {});

  // Wakes the loop from its wait. Any thread.
  void wakeUp();

  // While this loop's thread runs it, closures it hands to the main thread
  // without waiting (in the common modes) are gathered and handed over
  // together, in their order, before the loop next waits and after each
  // wait: one wake-up of the main thread for the reports of a turn rather
  // than one each. Off by default. Any thread.
  void setBatchesMainThreadPerforms(bool batches);

  struct Impl;

 private:
  // Marks the descriptor registrations stale and wakes the loop.
  void sourcesChanged();
  // The same, after taking `fd` out of epoll at once unless another source
  // of the armed mode still wants it. Any thread.
  void fdSourceLetGo(int fd);
  // A timer or source of this loop was invalidated: the next turn drops it.
  void objectInvalidated();
  // A timer of this loop may now fire at `fireTime`.
  void timerMoved(ClockTime fireTime);
  // A signal source of this loop was signalled.
  void signalRaised();
  friend class FdSource;
  friend class SignalSource;
  friend class Timer;
  friend struct RunLoopAccess;
  friend struct RunLoopCore;
  RunLoop();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::threads
