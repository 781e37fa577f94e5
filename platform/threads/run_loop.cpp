#include "platform/threads/run_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/threads/run_loop_impl.h"
#include "platform/threads/threads_internal.h"

namespace platform::threads {
namespace {

constexpr std::uint64_t kWakeKey = 0;

// What epoll hands back for a descriptor: its number, and the key that tells
// this registration from an earlier one of the same number (never 0, so
// never the wake-up's).
std::uint64_t epollData(int fd, std::uint32_t key) {
  return (static_cast<std::uint64_t>(key) << 32) | static_cast<std::uint32_t>(fd);
}
int fdOf(std::uint64_t data) { return static_cast<int>(static_cast<std::uint32_t>(data)); }
constexpr int kMaxEvents = 64;

// Every live loop, so that moving the clock can wake them all.
struct Registry {
  std::mutex mutex;
  std::set<RunLoop::Impl*> loops;
};
Registry& registry() {
  // Leaked on purpose: loops of detached threads may unregister after
  // static destruction began.
  static Registry* r = new Registry;
  return *r;
}

struct CurrentLoop {
  std::shared_ptr<RunLoop> loop;
  ~CurrentLoop() {
    if (loop && !RunLoop::isMainThread()) detail::abandonRunLoop(*loop);
  }
};
thread_local CurrentLoop tCurrentLoop;

std::uint32_t epollEventsFor(unsigned events) {
  std::uint32_t result = 0;
  if (events & FdSource::kReadable) result |= EPOLLIN | EPOLLRDHUP;
  if (events & FdSource::kWritable) result |= EPOLLOUT;
  return result;
}

unsigned readyFor(unsigned wanted, std::uint32_t revents) {
  unsigned ready = 0;
  if ((wanted & FdSource::kReadable) && (revents & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
    ready |= FdSource::kReadable;
  }
  if ((wanted & FdSource::kWritable) && (revents & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
    ready |= FdSource::kWritable;
  }
  if (ready) {
    if (revents & EPOLLERR) ready |= FdSource::kError;
    if (revents & (EPOLLHUP | EPOLLRDHUP)) ready |= FdSource::kHangUp;
  }
  return ready;
}

}  // namespace

// Access for the free functions of threads_internal.h.
struct RunLoopAccess {
  static std::shared_ptr<RunLoop> make() { return std::shared_ptr<RunLoop>(new RunLoop()); }
  static RunLoop::Impl& impl(RunLoop& loop) { return *loop.impl_; }
};

RunLoop::Impl::Impl() {
  commonModes.insert(std::string(kDefaultRunLoopMode));
  epollFd = epoll_create1(EPOLL_CLOEXEC);
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epollFd < 0 || wakeFd < 0) {
    std::perror("run loop: cannot create epoll or eventfd");
    std::abort();
  }
  // Edge-triggered: every write reports once, so the counter need not be
  // read back (a system call per wake-up); it would take 2^64 wake-ups to
  // fill it.
  epoll_event event{};
  event.events = EPOLLIN | EPOLLET;
  event.data.u64 = kWakeKey;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &event);
  std::lock_guard lock(registry().mutex);
  registry().loops.insert(this);
}

RunLoop::Impl::~Impl() {
  {
    std::lock_guard lock(registry().mutex);
    registry().loops.erase(this);
  }
  close(wakeFd);
  close(epollFd);
}

bool RunLoop::Impl::covers(const ModeSet& modes, std::string_view mode) const {
  if (modes.contains(mode)) return true;
  return modes.contains(kCommonModes) && commonModes.find(mode) != commonModes.end();
}

bool RunLoop::Impl::coversPerform(const ModeSet& modes, std::string_view mode) const {
  if (modes.empty()) return commonModes.find(mode) != commonModes.end();
  return covers(modes, mode);
}

// Looked up by view: adding a mode a second time, or removing one, makes no
// string.
void RunLoop::Impl::addMode(ModeSet& modes, std::string_view mode) { modes.add(mode); }

namespace {
void removeMode(ModeSet& modes, std::string_view mode) { modes.remove(mode); }
}  // namespace

bool RunLoop::Impl::onOwnThread() const {
  return isMain ? RunLoop::isMainThread() : owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void RunLoop::Impl::wakeToRun() {
  // On the loop's own thread, the turn that published this looks again
  // before it sleeps (its performs and signals were handled before the
  // work arrived), with no system call.
  if (onOwnThread()) {
    wakeRequested.store(true, std::memory_order_relaxed);
    return;
  }
  wake();
}

void RunLoop::Impl::wake() {
  // The loop's own thread is not waiting: it reads its timers and sources
  // afresh before it next waits.
  if (onOwnThread()) return;
  wakeRequested.store(true, std::memory_order_seq_cst);
  // Awake, the loop looks at what was published before it next sleeps.
  if (!sleeping.load(std::memory_order_seq_cst)) return;
  if (!wakePending.exchange(true)) {
    std::uint64_t one = 1;
    ssize_t written = write(wakeFd, &one, sizeof one);
    (void)written;  // a full counter still wakes the loop
  }
}

namespace detail {

std::shared_ptr<RunLoop> makeRunLoop() { return RunLoopAccess::make(); }

void adoptRunLoop(const std::shared_ptr<RunLoop>& loop) {
  RunLoopAccess::impl(*loop).owner.store(std::this_thread::get_id());
  tCurrentLoop.loop = loop;
}

void abandonRunLoop(RunLoop& loop) {
  std::deque<RunLoop::Impl::Perform> dropped;
  RunLoop::Impl& impl = RunLoopAccess::impl(loop);
  {
    std::lock_guard lock(impl.mutex);
    impl.abandoned = true;
    dropped.swap(impl.performs);
  }
  for (auto& perform : dropped) {
    if (perform.done) perform.done->set_value();
  }
}

void wakeAllRunLoops() {
  std::lock_guard lock(registry().mutex);
  for (RunLoop::Impl* loop : registry().loops) loop->wake();
}

}  // namespace detail

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

namespace {

// Asked many times per request: the answer is kept per thread, and asked
// anew in a forked child, whose one thread is its main thread.
std::atomic<unsigned> forkGeneration{0};

struct MainThreadAnswer {
  unsigned generation = UINT_MAX;
  bool isMain = false;
};
thread_local MainThreadAnswer mainThreadAnswer;

}  // namespace

bool RunLoop::isMainThread() {
  static const bool watchingForks = [] {
    pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)watchingForks;
  const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
  if (mainThreadAnswer.generation != generation) {
    mainThreadAnswer = {generation, static_cast<pid_t>(syscall(SYS_gettid)) == getpid()};
  }
  return mainThreadAnswer.isMain;
}

RunLoop& RunLoop::main() {
  // Leaked on purpose: the main loop serves until the process ends, and
  // threads may still post to it while static objects are destroyed.
  static std::shared_ptr<RunLoop>* loop = [] {
    auto* made = new std::shared_ptr<RunLoop>(RunLoopAccess::make());
    (*made)->impl_->isMain = true;
    return made;
  }();
  return **loop;
}

RunLoop& RunLoop::current() {
  if (isMainThread()) return main();
  if (!tCurrentLoop.loop) detail::adoptRunLoop(RunLoopAccess::make());
  return *tCurrentLoop.loop;
}

bool RunLoop::isCurrent() const {
  return impl_->isMain ? isMainThread() : impl_->owner.load() == std::this_thread::get_id();
}

std::string RunLoop::currentMode() const {
  return impl_->modeStack.empty() ? std::string() : impl_->modeStack.back();
}

void RunLoop::addCommonMode(std::string_view mode) {
  std::lock_guard lock(impl_->mutex);
  impl_->commonModes.insert(std::string(mode));
  impl_->fdsDirty = true;
  impl_->wake();
}

void RunLoop::wakeUp() { impl_->wake(); }

void RunLoop::setBatchesMainThreadPerforms(bool batches) { impl_->batchesMainPerforms.store(batches); }

namespace {

// The main-thread closures gathered on this thread, and the innermost loop
// this thread runs (the main loop never batches).
struct MainThreadBatch {
  const RunLoop::Impl* loop = nullptr;
  std::vector<std::function<void()>> closures;

  bool gathering() const { return loop && loop->batchesMainPerforms.load(std::memory_order_relaxed); }
};
thread_local MainThreadBatch mainThreadBatch;

// Marks the span of one run of a loop, handing everything gathered over
// when it ends.
struct BatchScope {
  const RunLoop::Impl* previous;
  bool active;
  explicit BatchScope(const RunLoop::Impl& impl) : previous(mainThreadBatch.loop), active(!impl.isMain) {
    if (active) mainThreadBatch.loop = &impl;
  }
  ~BatchScope() {
    if (!active) return;
    detail::flushMainThreadBatch();
    mainThreadBatch.loop = previous;
  }
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;
};

void enqueueNow(RunLoop& loop, std::function<void()> closure, const std::vector<std::string>& modes,
                std::shared_ptr<std::promise<void>> done);

}  // namespace

bool detail::mainThreadBatchPending() { return !mainThreadBatch.closures.empty(); }

void detail::flushMainThreadBatch() {
  if (mainThreadBatch.closures.empty()) return;
  auto closures = std::make_shared<std::vector<std::function<void()>>>(std::move(mainThreadBatch.closures));
  mainThreadBatch.closures.clear();
  enqueueNow(RunLoop::main(), [closures] {
    for (auto& closure : *closures) closure();
  }, {}, nullptr);
}

void RunLoop::sourcesChanged() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->fdsDirty = true;
  }
  impl_->wake();
}

void RunLoop::stop() {
  impl_->stopRequested.store(true);
  impl_->wake();
}

// --- scheduling ---

// --- running ---

namespace {

struct ModeScope {
  std::vector<std::string>& stack;
  ModeScope(std::vector<std::string>& s, std::string_view mode) : stack(s) { stack.emplace_back(mode); }
  ~ModeScope() { stack.pop_back(); }
};

using RealTime = std::chrono::steady_clock::time_point;

int millisecondsUntil(RealTime deadline) {
  auto left = std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left >= INT_MAX ? INT_MAX : static_cast<int>(std::ceil(left));
}

}  // namespace

struct RunLoopCore {
// Binds an unbound object to `loop`; false when it belongs to another loop.
// Caller holds the loop's lock.
template <typename Object>
static bool bind(Object& object, RunLoop& loop, bool& isNew) {
  std::lock_guard lock(object.bindMutex_);
  auto owner = object.loop_.lock();
  if (owner && owner.get() != &loop) return false;
  isNew = !owner;
  if (isNew) object.loop_ = loop.weak_from_this();
  return true;
}

template <typename Object>
static bool boundTo(const Object& object, const RunLoop& loop) {
  std::lock_guard lock(object.bindMutex_);
  return object.loop_.lock().get() == &loop;
}


  using Impl = RunLoop::Impl;

  static bool isEmpty(Impl& impl, std::string_view mode) {
    std::lock_guard lock(impl.mutex);
    for (auto& t : impl.timers) if (t->isValid() && impl.covers(t->modes_, mode)) return false;
    // A source that asks for no events cannot end a wait: it does not count.
    for (auto& s : impl.fdSources) {
      if (s->isValid() && s->events_.load() != 0 && impl.covers(s->modes_, mode)) return false;
    }
    for (auto& s : impl.signalSources) if (s->isValid() && impl.covers(s->modes_, mode)) return false;
    for (auto& p : impl.performs) if (impl.coversPerform(p.modes, mode)) return false;
    return true;
  }

  static int runPerforms(Impl& impl, std::string_view mode) {
    std::uint64_t limit;
    {
      std::lock_guard lock(impl.mutex);
      limit = impl.nextSequence;
    }
    int count = 0;
    for (;;) {
      Impl::Perform perform;
      {
        std::lock_guard lock(impl.mutex);
        auto it = std::find_if(impl.performs.begin(), impl.performs.end(), [&](const Impl::Perform& p) {
          return p.sequence < limit && impl.coversPerform(p.modes, mode);
        });
        if (it == impl.performs.end()) break;
        perform = std::move(*it);
        impl.performs.erase(it);
      }
      if (perform.closure) perform.closure();
      perform.closure = nullptr;  // released on this thread, before the waiter wakes
      if (perform.done) perform.done->set_value();
      ++count;
    }
    return count;
  }

  // Drops invalid timers and sources; their callbacks are released here, on
  // the loop's thread, unless they are running further up the stack.
  static void sweep(Impl& impl) {
    // Invalidating sets the flag after the object's own: whatever was
    // invalidated before this is found now, anything later next time.
    if (!impl.sweepNeeded.exchange(false)) return;
    std::vector<std::shared_ptr<Timer>> deadTimers;
    std::vector<std::shared_ptr<FdSource>> deadFds;
    std::vector<std::shared_ptr<SignalSource>> deadSignals;
    {
      std::lock_guard lock(impl.mutex);
      auto split = [](auto& all, auto& dead) {
        auto it = std::stable_partition(all.begin(), all.end(), [](auto& o) { return o->isValid(); });
        dead.assign(std::make_move_iterator(it), std::make_move_iterator(all.end()));
        all.erase(it, all.end());
      };
      split(impl.timers, deadTimers);
      split(impl.fdSources, deadFds);
      split(impl.signalSources, deadSignals);
      if (!deadFds.empty()) impl.fdsDirty = true;
    }
    for (auto& t : deadTimers) {
      if (t->firing_ == 0) t->callback_ = nullptr;
    }
    for (auto& s : deadFds) {
      if (s->firing_ == 0) s->callback_ = nullptr;
    }
    for (auto& s : deadSignals) {
      if (s->firing_ == 0) s->handler_ = nullptr;
    }
  }

  // Looks at the timers only once one may be due: `timersDueFrom` is kept at
  // or below every valid timer's fire time (lowered as timers are added or
  // moved, recomputed from all of them by the look that finds none due), so
  // most turns cost one comparison.
  static int fireTimers(Impl& impl, std::string_view mode) {
    const ClockTime now = Clock::now();
    int count = 0;
    for (;;) {
      std::shared_ptr<Timer> timer;
      {
        std::lock_guard lock(impl.mutex);
        if (now < impl.timersDueFrom) break;
        ClockTime earliest = kDistantFuture;
        for (auto& t : impl.timers) {
          if (!t->isValid()) continue;
          ClockTime due = t->fireTime();
          earliest = std::min(earliest, due);
          if (!impl.covers(t->modes_, mode)) continue;
          if (due <= now && (!timer || due < timer->fireTime())) timer = t;
        }
        // A due timer of another mode keeps the bound at or below now.
        if (!timer) impl.timersDueFrom = earliest;
      }
      if (!timer) break;
      const ClockTime due = timer->fireTime();
      if (timer->repeats()) {
        // Missed periods are skipped, not caught up.
        double periods = std::floor((now - due) / timer->interval()) + 1;
        timer->fireTime_.store(due + periods * timer->interval());
      } else {
        timer->fireTime_.store(kDistantFuture);
      }
      ++timer->firing_;
      if (timer->callback_) timer->callback_(*timer);
      --timer->firing_;
      if (!timer->repeats()) timer->invalidate();
      ++count;
    }
    return count;
  }

  // A turn's work before its wait: performs, due timers and raised signals.
  // What any of them invalidated is let go of afterwards, so that the wait
  // never sleeps holding it.
  static int handleReady(Impl& impl, std::string_view mode) {
    int handled = runPerforms(impl, mode);
    handled += fireTimers(impl, mode);
    handled += handleSignals(impl, mode);
    sweep(impl);
    return handled;
  }

  static int handleSignals(Impl& impl, std::string_view mode) {
    // Signalling sets the flag after the source's own.
    if (!impl.signalsRaised.exchange(false)) return 0;
    std::vector<std::shared_ptr<SignalSource>> ready;
    {
      std::lock_guard lock(impl.mutex);
      bool leftPending = false;  // in another mode: looked at again next turn
      for (auto& s : impl.signalSources) {
        if (!s->isValid() || !s->pending_.load()) continue;
        if (impl.covers(s->modes_, mode)) {
          ready.push_back(s);
        } else {
          leftPending = true;
        }
      }
      if (leftPending) impl.signalsRaised.store(true);
    }
    int count = 0;
    for (auto& s : ready) {
      if (s->isValid() && s->pending_.exchange(false)) {
        ++s->firing_;
        if (s->handler_) s->handler_();
        --s->firing_;
        ++count;
      }
    }
    return count;
  }

  // Registers `want` (epoll events; 0 = none) for the descriptor `fd` of
  // `entry`. Caller holds the loop's lock.
  static void arm(Impl& impl, int fd, Impl::FdEntry& entry, std::uint32_t want) {
    if (want == entry.armed) return;
    epoll_event event{};
    event.events = want;
    event.data.u64 = epollData(fd, entry.key);
    int op = want == 0 ? EPOLL_CTL_DEL : entry.armed == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    // A descriptor closed before its source let go of it fails here; epoll
    // has already forgotten it then.
    int result = epoll_ctl(impl.epollFd, op, fd, &event);
    if (result != 0 && op == EPOLL_CTL_MOD && errno == ENOENT) {
      result = epoll_ctl(impl.epollFd, EPOLL_CTL_ADD, fd, &event);
    }
    if (result == 0 || op == EPOLL_CTL_DEL) entry.armed = want;
  }

  // The epoll events the sources of `fd` want in `mode`; `held` tells
  // whether a live source of the mode still watches it (asking for nothing,
  // perhaps). Caller holds the loop's lock.
  static std::uint32_t wantedFor(Impl& impl, int fd, std::string_view mode, bool& held) {
    std::uint32_t want = 0;
    held = false;
    for (auto& s : impl.fdSources) {
      if (s->fd() != fd || !s->isValid() || !impl.covers(s->modes_, mode)) continue;
      held = true;
      want |= epollEventsFor(s->events_.load());
    }
    return want;
  }

  // Brings epoll's registrations in line with the sources of `mode`. A
  // descriptor whose live sources merely ask for nothing for now (a socket
  // between two requests) stays registered: dropping and adding it again
  // would cost two system calls each time. Should it report meanwhile, the
  // wait takes it out then, so a hung-up socket cannot keep the loop spinning.
  static void syncFds(Impl& impl, std::string_view mode) {
    std::lock_guard lock(impl.mutex);
    if (!impl.fdsDirty && impl.armedMode == mode) return;
    for (auto it = impl.fds.begin(); it != impl.fds.end();) {
      const int fd = it->first;
      bool held = false;
      const std::uint32_t want = wantedFor(impl, fd, mode, held);
      if (!(want == 0 && held)) arm(impl, fd, it->second, want);
      const bool anySource = held || std::any_of(impl.fdSources.begin(), impl.fdSources.end(),
                                                 [fd](auto& s) { return s->fd() == fd; });
      if (anySource) {
        ++it;
      } else {
        it = impl.fds.erase(it);
      }
    }
    if (impl.armedMode != mode) impl.armedMode = std::string(mode);
    impl.fdsDirty = false;
  }

  // Re-registers `fd` at once for the mode epoll is armed for, so that a
  // source letting go of it leaves epoll before its owner closes it: a
  // registration that outlives close() can no longer be removed, and the
  // number may already name another file. Caller holds the loop's lock.
  static void rearmFd(Impl& impl, int fd) {
    auto entry = impl.fds.find(fd);
    if (entry == impl.fds.end()) return;
    bool held = false;
    const std::uint32_t want = wantedFor(impl, fd, impl.armedMode, held);
    if (!(want == 0 && held)) arm(impl, fd, entry->second, want);
  }

  // Waits up to `timeoutMs` (-1: until woken) and calls the ready descriptors'
  // sources. Returns how many callbacks ran.
  static int wait(Impl& impl, std::string_view mode, int timeoutMs) {
    syncFds(impl, mode);
    if (timeoutMs != 0) {
      impl.sleeping.store(true, std::memory_order_seq_cst);
      // Something published since the turn began looking: look again.
      if (impl.wakeRequested.load(std::memory_order_seq_cst)) timeoutMs = 0;
    }
    epoll_event events[kMaxEvents];
    int n = epoll_wait(impl.epollFd, events, kMaxEvents, timeoutMs);
    impl.sleeping.store(false, std::memory_order_relaxed);
    if (n < 0) return 0;  // EINTR
    const std::uint64_t epoch = ++impl.waitEpoch;
    int count = 0;
    std::vector<std::shared_ptr<FdSource>> sources;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeKey) impl.wakePending.store(false);
    }
    for (int i = 0; i < n; ++i) {
      const std::uint64_t data = events[i].data.u64;
      if (data == kWakeKey) continue;
      // A nested run of the loop inside a callback waited again; what was
      // gathered here may be stale, and level-triggering reports it anew.
      if (impl.waitEpoch != epoch) break;
      const int fd = fdOf(data);
      const std::uint32_t revents = events[i].events;
      sources.clear();
      {
        std::lock_guard lock(impl.mutex);
        auto entry = impl.fds.find(fd);
        if (entry == impl.fds.end() || epollData(fd, entry->second.key) != data) continue;
        bool held = false;
        if (wantedFor(impl, fd, mode, held) == 0) {
          // Kept registered while its sources asked for nothing, and now it
          // reports (the peer closed, say): level-triggered, it would do so
          // on every turn, so it leaves epoll until a source asks again.
          arm(impl, fd, entry->second, 0);
          continue;
        }
        for (auto& s : impl.fdSources) {
          if (s->fd() == fd) sources.push_back(s);
        }
      }
      for (auto& s : sources) {
        if (impl.waitEpoch != epoch) break;
        {
          std::lock_guard lock(impl.mutex);
          if (!s->isValid() || !impl.covers(s->modes_, mode)) continue;
        }
        unsigned readyEvents = readyFor(s->events_.load(), revents);
        if (!readyEvents) continue;
        ++s->firing_;
        if (s->callback_) s->callback_(*s, readyEvents);
        --s->firing_;
        ++count;
      }
    }
    return count;
  }

  static int timeoutFor(Impl& impl, std::string_view mode, ClockTime until, ClockTime now,
                        const RealTime* realDeadline) {
    ClockTime next = until;
    {
      std::lock_guard lock(impl.mutex);
      for (auto& t : impl.timers) {
        if (t->isValid() && impl.covers(t->modes_, mode)) next = std::min(next, t->fireTime());
      }
    }
    int ms;
    if (next <= now) {
      ms = 0;
    } else if (Clock::currentIsManual() || std::isinf(next)) {
      ms = -1;
    } else {
      double left = (next - now) * 1000.0;
      ms = left >= INT_MAX ? INT_MAX : static_cast<int>(std::ceil(left));
    }
    if (realDeadline) {
      int realMs = millisecondsUntil(*realDeadline);
      ms = ms < 0 ? realMs : std::min(ms, realMs);
    }
    return ms;
  }

  // Asked twice a turn: a flag rather than the loop's lock.
  static bool takeStop(Impl& impl) {
    return impl.stopRequested.load(std::memory_order_relaxed) && impl.stopRequested.exchange(false);
  }

  static RunResult run(Impl& impl, std::string_view mode, ClockTime until, bool stopAfterHandled,
                       bool returnWhenEmpty, const RealTime* realDeadline) {
    ModeScope scope(impl.modeStack, mode);
    BatchScope batch(impl);
    constexpr int kLooksBeforeFlush = 4;  // turns that gather before the main thread hears
    int looksSinceFlush = 0;
    for (;;) {
      // Cleared before the turn looks: what is published from here on is
      // either seen by this turn or keeps its wait from blocking.
      impl.wakeRequested.store(false, std::memory_order_seq_cst);
      const std::uint64_t turn = ++impl.turns;
      if (takeStop(impl)) return RunResult::kStopped;
      if (returnWhenEmpty && isEmpty(impl, mode)) return RunResult::kFinished;
      int handled = handleReady(impl, mode);
      if (handled && stopAfterHandled) return RunResult::kHandledSource;
      if (takeStop(impl)) return RunResult::kStopped;
      const ClockTime now = Clock::now();
      const bool timedOut = now >= until || (realDeadline && millisecondsUntil(*realDeadline) == 0);
      // Performs or signals this turn published raised wakeRequested, so the
      // wait below only looks; a turn that published none sleeps at once
      // rather than look first with a system call (timers and sources are
      // read afresh below). A run nested in a callback cleared the flag in
      // turns of its own: what was published meanwhile is looked for all the
      // same.
      const bool nestedRunsTurned = impl.turns != turn;
      int timeoutMs = (timedOut || nestedRunsTurned) ? 0 : timeoutFor(impl, mode, until, now, realDeadline);
      if (batch.active && timeoutMs != 0 && detail::mainThreadBatchPending()) {
        // Waking the main thread costs more than a look: what is ready
        // already is handled first and its reports join those gathered, so
        // that the main thread is woken once for them all when this loop is
        // about to sleep (or after a few such turns, so that a busy loop
        // never holds reports back for long). The handled callbacks may
        // have moved timers: the next turn works the timeout out again.
        const int looked = wait(impl, mode, 0);
        if (looked > 0) {
          if (stopAfterHandled) return RunResult::kHandledSource;
          if (++looksSinceFlush >= kLooksBeforeFlush) {
            looksSinceFlush = 0;
            detail::flushMainThreadBatch();
          }
          continue;
        }
      }
      looksSinceFlush = 0;
      if (batch.active) detail::flushMainThreadBatch();
      handled += wait(impl, mode, timeoutMs);
      if (handled && stopAfterHandled) return RunResult::kHandledSource;
      if (timedOut) return RunResult::kTimedOut;
    }
  }
};

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode) {
  if (!timer || !timer->isValid()) return;
  std::lock_guard lock(impl_->mutex);
  bool isNew = false;
  if (!RunLoopCore::bind(*timer, *this, isNew)) return;
  if (isNew) impl_->timers.push_back(timer);
  Impl::addMode(timer->modes_, mode);
  impl_->timersDueFrom = std::min(impl_->timersDueFrom, timer->fireTime());
  // Invalidated while being added: its invalidation may have found no loop.
  if (!timer->isValid()) impl_->sweepNeeded.store(true);
  impl_->wake();
}

void RunLoop::addSource(const std::shared_ptr<FdSource>& source, std::string_view mode) {
  if (!source || !source->isValid()) return;
  std::lock_guard lock(impl_->mutex);
  bool isNew = false;
  if (!RunLoopCore::bind(*source, *this, isNew)) return;
  if (isNew) {
    const bool numberInUse = std::any_of(impl_->fdSources.begin(), impl_->fdSources.end(), [&](auto& other) {
      return other->isValid() && other->fd() == source->fd();
    });
    impl_->fdSources.push_back(source);
    auto entry = impl_->fds.find(source->fd());
    if (entry == impl_->fds.end()) {
      impl_->fds.emplace(source->fd(), Impl::FdEntry{impl_->takeFdKey(), 0});
    } else if (!numberInUse) {
      // Every earlier source of this number has let go: it may name a new
      // file now. A fresh key keeps events a wait in progress gathered for
      // the old one away from this source.
      if (entry->second.armed != 0) {
        // The old file was closed before its source let go; register afresh
        // rather than trust the past.
        epoll_ctl(impl_->epollFd, EPOLL_CTL_DEL, source->fd(), nullptr);
        entry->second.armed = 0;
      }
      entry->second.key = impl_->takeFdKey();
    }
  }
  Impl::addMode(source->modes_, mode);
  impl_->fdsDirty = true;
  // Invalidated while being added: its invalidation may have found no loop.
  if (!source->isValid()) impl_->sweepNeeded.store(true);
  impl_->wake();
}

void RunLoop::fdSourceLetGo(int fd) {
  {
    std::lock_guard lock(impl_->mutex);
    RunLoopCore::rearmFd(*impl_, fd);
    impl_->fdsDirty = true;
  }
  objectInvalidated();
}

void RunLoop::objectInvalidated() {
  impl_->sweepNeeded.store(true);
  impl_->wake();
}

void RunLoop::timerMoved(ClockTime fireTime) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->timersDueFrom = std::min(impl_->timersDueFrom, fireTime);
  }
  impl_->wake();
}

void RunLoop::signalRaised() {
  impl_->signalsRaised.store(true);
  impl_->wakeToRun();
}

void RunLoop::removeSource(const std::shared_ptr<FdSource>& source, std::string_view mode) {
  if (!source || !RunLoopCore::boundTo(*source, *this)) return;
  std::lock_guard lock(impl_->mutex);
  removeMode(source->modes_, mode);
  RunLoopCore::rearmFd(*impl_, source->fd());
  impl_->fdsDirty = true;
  impl_->wake();
}

void RunLoop::addSource(const std::shared_ptr<SignalSource>& source, std::string_view mode) {
  if (!source || !source->isValid()) return;
  std::lock_guard lock(impl_->mutex);
  bool isNew = false;
  if (!RunLoopCore::bind(*source, *this, isNew)) return;
  if (isNew) impl_->signalSources.push_back(source);
  Impl::addMode(source->modes_, mode);
  // Signalled or invalidated before it was bound, its signal or
  // invalidation found no loop to tell.
  impl_->signalsRaised.store(true);
  if (!source->isValid()) impl_->sweepNeeded.store(true);
  impl_->wakeToRun();
}

void RunLoop::removeSource(const std::shared_ptr<SignalSource>& source, std::string_view mode) {
  if (!source || !RunLoopCore::boundTo(*source, *this)) return;
  std::lock_guard lock(impl_->mutex);
  removeMode(source->modes_, mode);
}

void RunLoop::perform(Closure closure, Modes modes) {
  detail::enqueuePerform(*this, std::move(closure), modes, nullptr);
}

void detail::enqueuePerform(RunLoop& loop, std::function<void()> closure,
                            const std::vector<std::string>& modes,
                            std::shared_ptr<std::promise<void>> done) {
  if (RunLoopAccess::impl(loop).isMain && mainThreadBatch.gathering()) {
    if (!done && modes.empty()) {
      mainThreadBatch.closures.push_back(std::move(closure));
      return;
    }
    flushMainThreadBatch();  // what was gathered comes first
  }
  enqueueNow(loop, std::move(closure), modes, std::move(done));
}

namespace {

void enqueueNow(RunLoop& loop, std::function<void()> closure, const std::vector<std::string>& modes,
                std::shared_ptr<std::promise<void>> done) {
  // An empty set stands for the common modes: the usual case costs no set.
  ModeSet set(modes.begin(), modes.end());
  RunLoop::Impl& impl = RunLoopAccess::impl(loop);
  {
    std::lock_guard lock(impl.mutex);
    if (!impl.abandoned) {
      impl.performs.push_back({impl.nextSequence++, std::move(closure), std::move(set), std::move(done)});
      done = nullptr;
    }
  }
  if (done) {
    done->set_value();  // the loop's thread has ended: nothing will run it
    return;
  }
  impl.wakeToRun();
}

}  // namespace

RunResult RunLoop::runMode(std::string_view mode, ClockTime untilTime) {
  assert(isCurrent());
  return RunLoopCore::run(*impl_, mode, untilTime, true, true, nullptr);
}

RunResult RunLoop::runModeUntil(std::string_view mode, ClockTime untilTime) {
  assert(isCurrent());
  return RunLoopCore::run(*impl_, mode, untilTime, false, true, nullptr);
}

void RunLoop::run() {
  assert(isCurrent());
  while (RunLoopCore::run(*impl_, kDefaultRunLoopMode, kDistantFuture, false, false, nullptr) !=
         RunResult::kStopped) {
  }
}

int RunLoop::runUntilIdle(std::string_view mode) {
  assert(isCurrent());
  ModeScope scope(impl_->modeStack, mode);
  int total = 0;
  for (;;) {
    int handled = RunLoopCore::handleReady(*impl_, mode);
    handled += RunLoopCore::wait(*impl_, mode, 0);
    if (handled == 0) return total;
    total += handled;
  }
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double seconds) {
  assert(isCurrent());
  const RealTime deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  // The condition may be changed by another thread without waking this
  // loop, so it is asked again at least every few milliseconds.
  constexpr auto kSlice = std::chrono::milliseconds(2);
  while (!condition()) {
    if (millisecondsUntil(deadline) == 0) return condition();
    const RealTime slice = std::min(deadline, std::chrono::steady_clock::now() + kSlice);
    if (RunLoopCore::run(*impl_, kDefaultRunLoopMode, kDistantFuture, true, false, &slice) ==
        RunResult::kStopped) {
      return condition();
    }
  }
  return true;
}

}  // namespace platform::threads
