#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/threads/fd_source.h"
#include "platform/threads/mode_set.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/signal_source.h"
#include "platform/threads/timer.h"

namespace platform::threads {


struct RunLoop::Impl {
  struct Perform {
    std::uint64_t sequence;
    Closure closure;
    ModeSet modes;
    std::shared_ptr<std::promise<void>> done;
  };
  // A descriptor as epoll knows it; several sources may share it.
  struct FdEntry {
    std::uint32_t key;        // never 0
    std::uint32_t armed = 0;  // events registered with epoll; 0 = not registered
  };

  Impl();
  ~Impl();

  // Whether `modes` (a source's) covers `mode`. Caller holds `mutex`.
  bool covers(const ModeSet& modes, std::string_view mode) const;
  // The same for a perform, whose empty set means the common modes.
  bool coversPerform(const ModeSet& modes, std::string_view mode) const;
  // Adds `mode` to `modes`; caller holds `mutex`.
  static void addMode(ModeSet& modes, std::string_view mode);

  // Tells the loop that its state changed: a loop asleep in another thread
  // wakes, one awake looks again before it sleeps. Its own thread needs no
  // telling for timers and sources, read afresh before every wait.
  void wake();
  // The same for performs and signals, which a turn handles before its
  // wait: published from the loop's own thread, they keep that wait from
  // blocking.
  void wakeToRun();
  bool onOwnThread() const;

  bool isMain = false;
  std::atomic<std::thread::id> owner{};
  int epollFd = -1;
  int wakeFd = -1;
  std::atomic<bool> wakePending{false};
  // Set by the loop's thread around a wait that may block, and by wakers
  // before they look at it: a waker writes to the eventfd only while the loop
  // may sleep; otherwise the loop, about to sleep, sees `wakeRequested` and
  // looks again instead (both stores come before the other side's load).
  std::atomic<bool> sleeping{false};
  std::atomic<bool> wakeRequested{false};
  std::atomic<bool> batchesMainPerforms{false};
  // Something was invalidated since the last sweep.
  std::atomic<bool> sweepNeeded{false};
  // A signal source may be pending.
  std::atomic<bool> signalsRaised{false};

  mutable std::mutex mutex;
  std::set<std::string, std::less<>> commonModes;
  std::vector<std::shared_ptr<Timer>> timers;
  std::vector<std::shared_ptr<FdSource>> fdSources;
  std::vector<std::shared_ptr<SignalSource>> signalSources;
  std::deque<Perform> performs;
  std::uint64_t nextSequence = 1;
  // No valid timer fires before this (a lower bound; -inf: look).
  ClockTime timersDueFrom = -kDistantFuture;
  std::atomic<bool> stopRequested{false};
  bool abandoned = false;
  std::unordered_map<int, FdEntry> fds;
  std::uint32_t nextFdKey = 1;
  std::uint32_t takeFdKey() {
    if (nextFdKey == 0) nextFdKey = 1;
    return nextFdKey++;
  }
  bool fdsDirty = true;
  std::string armedMode;

  // Owning thread only.
  std::vector<std::string> modeStack;
  std::uint64_t waitEpoch = 0;
  // Turns begun by run(), nested runs included.
  std::uint64_t turns = 0;
};

}  // namespace platform::threads
