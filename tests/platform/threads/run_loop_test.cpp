#include "platform/threads/run_loop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/perform.h"
#include "platform/threads/signal_source.h"
#include "platform/threads/thread.h"
#include "platform/threads/timer.h"
#include "tests/support/epoll_watch.h"

namespace platform::threads {
namespace {

constexpr std::string_view kPrivateMode = "PrivateRequestMode";

// A non-blocking pipe, closed at the end of the test.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close(read);
    close(write);
  }
  void put() { EXPECT_EQ(::write(write, "x", 1), 1); }
  void drain() {
    char buffer[64];
    while (::read(read, buffer, sizeof buffer) > 0) {
    }
  }
};

// Every kind of input a loop serves, scheduled in one mode; each records
// its name when it runs.
struct AllKindsInMode {
  std::vector<std::string> fired;
  Pipe pipe;
  std::shared_ptr<FdSource> fd;
  std::shared_ptr<SignalSource> signal;
  std::shared_ptr<Timer> timer;

  AllKindsInMode(RunLoop& loop, std::string_view mode) {
    fd = FdSource::create(pipe.read, FdSource::kReadable, [this](FdSource&, unsigned) {
      pipe.drain();
      fired.push_back("fd");
    });
    signal = SignalSource::create([this] { fired.push_back("signal"); });
    timer = Timer::create(1.0, false, [this](Timer&) { fired.push_back("timer"); });
    loop.addSource(fd, mode);
    loop.addSource(signal, mode);
    loop.addTimer(timer, mode);
    loop.perform([this] { fired.push_back("perform"); }, {std::string(mode)});
    pipe.put();
    signal->signal();
  }
  ~AllKindsInMode() {
    fd->invalidate();
    signal->invalidate();
    timer->invalidate();
  }
};

TEST(RunLoopModes, InputScheduledInOneModeWaitsWhileTheLoopRunsAnother) {
  ScopedTestClock clock;
  RunLoop& loop = RunLoop::main();
  AllKindsInMode inputs(loop, kPrivateMode);
  clock->advance(2.0);

  EXPECT_EQ(loop.runUntilIdle(kDefaultRunLoopMode), 0);
  EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, Clock::now() + 5), RunResult::kFinished);
  EXPECT_TRUE(inputs.fired.empty());

  loop.runUntilIdle(kPrivateMode);
  EXPECT_EQ(inputs.fired, (std::vector<std::string>{"perform", "timer", "signal", "fd"}));
}

TEST(RunLoopModes, CommonModesCoverModesAddedToThem) {
  RunLoop& loop = RunLoop::current();
  int defaultRuns = 0;
  int commonRuns = 0;
  loop.perform([&] { ++defaultRuns; }, {std::string(kDefaultRunLoopMode)});
  loop.perform([&] { ++commonRuns; });  // common modes by default
  static int uses = 0;  // a fresh mode each run: common modes are never removed
  const std::string addedMode = "AddedToCommonMode" + std::to_string(++uses);
  loop.runUntilIdle(addedMode);
  EXPECT_EQ(commonRuns, 0);
  loop.addCommonMode(addedMode);
  loop.runUntilIdle(addedMode);
  EXPECT_EQ(commonRuns, 1);
  EXPECT_EQ(defaultRuns, 0);
  loop.runUntilIdle();
  EXPECT_EQ(defaultRuns, 1);
}

// The pattern of a synchronous request: inside a default-mode callback the
// caller runs its loop in a private mode until its own source has fired;
// default-mode work queued meanwhile waits for the outer run.
TEST(RunLoopModes, NestedRunInPrivateModeHoldsBackDefaultModeWork) {
  RunLoop& loop = RunLoop::current();
  std::vector<std::string> order;
  auto done = SignalSource::create([&] { order.push_back("private source"); });
  loop.addSource(done, kPrivateMode);
  loop.perform(
      [&] {
        loop.perform([&] { order.push_back("default perform"); }, {std::string(kDefaultRunLoopMode)});
        std::thread other([&] { done->signal(); });
        while (order.empty()) loop.runMode(kPrivateMode, kDistantFuture);
        other.join();
        order.push_back("nested run returned");
      },
      {std::string(kDefaultRunLoopMode)});
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"private source", "nested run returned", "default perform"}));
  done->invalidate();
}

TEST(RunLoopRun, ReturnsWhyItStopped) {
  ScopedTestClock clock;
  RunLoop& loop = RunLoop::main();
  auto source = SignalSource::create([] {});
  loop.addSource(source);

  struct Case {
    const char* name;
    std::function<void()> fromOtherThread;
    RunResult expected;
  };
  const Case cases[] = {
      {"signal", [&] { source->signal(); }, RunResult::kHandledSource},
      {"stop", [&] { loop.stop(); }, RunResult::kStopped},
      {"deadline", [&] { clock->advance(5.0); }, RunResult::kTimedOut},
      {"perform", [&] { loop.perform([] {}); }, RunResult::kHandledSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClockTime deadline = Clock::now() + 5.0;
    std::thread other(c.fromOtherThread);
    EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, deadline), c.expected);
    other.join();
  }
  source->invalidate();
  EXPECT_EQ(loop.runMode(kPrivateMode, kDistantFuture), RunResult::kFinished);
}

// A waker writes to a loop's eventfd only while the loop may be asleep; a
// loop about to sleep looks again if something was posted after its turn
// looked. This clock posts from another thread exactly there: when the turn,
// having found no performs, reads the time for its timers.
class PostingClock final : public Clock {
 public:
  explicit PostingClock(std::function<void()> post) : post_(std::move(post)) {}
  ClockTime time() const override {
    if (RunLoop::isMainThread() && armed_.exchange(false)) std::thread(post_).join();
    return kTestClockStart;
  }
  bool isManual() const override { return true; }  // no deadline of its own
  void arm() { armed_ = true; }

 private:
  std::function<void()> post_;
  mutable std::atomic<bool> armed_{false};
};

TEST(RunLoopRun, PostArrivingAsTheLoopGoesToSleepWakesIt) {
  RunLoop& loop = RunLoop::main();
  auto keepsModeBusy = SignalSource::create([] {});
  loop.addSource(keepsModeBusy, kPrivateMode);
  bool ran = false;
  auto clock = std::make_shared<PostingClock>([&] { loop.perform([&] { ran = true; }, {std::string(kPrivateMode)}); });
  Clock::install(clock);
  clock->arm();
  // A lost wake-up would leave the loop asleep for good: the watchdog stops
  // it, and the run then reports kStopped.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) loop.stop();
  });
  const RunResult result = loop.runMode(kPrivateMode, kDistantFuture);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  Clock::install(nullptr);
  keepsModeBusy->invalidate();
  EXPECT_EQ(result, RunResult::kHandledSource);
  EXPECT_TRUE(ran);
}

TEST(RunLoopRun, RealDeadlinePassesWhenNothingHappens) {
  RunLoop& loop = RunLoop::current();
  Pipe idle;
  auto source = FdSource::create(idle.read, FdSource::kReadable, [](FdSource&, unsigned) {});
  loop.addSource(source);
  const ClockTime start = Clock::now();
  EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, start + 0.02), RunResult::kTimedOut);
  EXPECT_GE(Clock::now() - start, 0.02);
  source->invalidate();
}

TEST(RunLoopFdSources, RemovalDuringDispatchIsSafe) {
  RunLoop& loop = RunLoop::current();
  Pipe first;
  Pipe second;
  int calls = 0;
  std::vector<std::shared_ptr<FdSource>> sources;
  // Whichever ready source is called first invalidates all of them: none of
  // the others (on another descriptor or on the same one) may be called
  // afterwards, though each is ready.
  auto invalidateAll = [&](FdSource&, unsigned) {
    ++calls;
    for (auto& source : sources) source->invalidate();
  };
  sources.push_back(FdSource::create(first.read, FdSource::kReadable, invalidateAll));
  sources.push_back(FdSource::create(second.read, FdSource::kReadable, invalidateAll));
  sources.push_back(FdSource::create(first.read, FdSource::kReadable, invalidateAll));
  for (auto& source : sources) loop.addSource(source);
  first.put();
  second.put();
  loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
}

// The open file behind a watched number may outlive close() (a dup, a
// forked child's copy). Letting go of the source, from any thread, must take
// the descriptor out of the loop at once: left registered after close(), it
// can no longer be removed and keeps reporting to whichever source takes the
// number next.
TEST(RunLoopFdSources, LettingGoTakesTheDescriptorOutBeforeItIsClosed) {
  RunLoop& loop = RunLoop::current();
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<FdSource>&)> letGo;
  };
  const Case cases[] = {
      {"invalidate", [](const std::shared_ptr<FdSource>& source) { source->invalidate(); }},
      {"removeSource",
       [&loop](const std::shared_ptr<FdSource>& source) { loop.removeSource(source, kDefaultRunLoopMode); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe old;
    const int number = fcntl(old.read, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(number, 0);
    auto first = FdSource::create(number, FdSource::kReadable, [](FdSource&, unsigned) {});
    loop.addSource(first);
    loop.runUntilIdle();  // registered with epoll now

    std::thread([&] {
      c.letGo(first);
      close(number);
    }).join();
    old.put();  // the old file, still open through `old`, turns readable

    Pipe fresh;  // usually takes the freed number; made to, otherwise
    if (fresh.read != number) {
      ASSERT_EQ(dup3(fresh.read, number, O_CLOEXEC), number);
    }
    int calls = 0;
    auto second = FdSource::create(number, FdSource::kReadable, [&](FdSource& s, unsigned) {
      ++calls;
      char buffer[8];
      while (::read(s.fd(), buffer, sizeof buffer) > 0) {
      }
    });
    loop.addSource(second);
    // One pass each: a stale registration would report on every pass.
    loop.runMode(kDefaultRunLoopMode, Clock::now());
    EXPECT_EQ(calls, 0) << "the closed descriptor's events reached the number's new source";
    fresh.put();
    loop.runMode(kDefaultRunLoopMode, Clock::now());
    EXPECT_EQ(calls, 1);

    first->invalidate();
    second->invalidate();
    loop.runMode(kDefaultRunLoopMode, Clock::now());
    if (fresh.read != number) close(number);
  }
}

// A source that asks for nothing for a while (a kept-alive socket between
// requests) keeps its registration rather than paying to drop and add it;
// but once its descriptor reports (the peer hung up), level-triggering would
// wake the loop on every turn, so the registration goes then.
TEST(RunLoopFdSources, SourceAskingForNothingLeavesEpollOnlyWhenItReports) {
  using courier::testing::epollWatches;
  RunLoop& loop = RunLoop::current();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
  // A number no other test's loop watches.
  const int number = fcntl(pair[0], F_DUPFD_CLOEXEC, 900);
  ASSERT_GE(number, 900);
  close(pair[0]);
  unsigned reported = 0;
  int calls = 0;
  auto source = FdSource::create(number, FdSource::kReadable, [&](FdSource& s, unsigned events) {
    ++calls;
    reported = events;
    s.setEvents(0);  // seen the end: asks for nothing more
  });
  loop.addSource(source, kPrivateMode);
  loop.runUntilIdle(kPrivateMode);
  EXPECT_TRUE(epollWatches(number));

  source->setEvents(0);
  loop.runUntilIdle(kPrivateMode);
  EXPECT_TRUE(epollWatches(number)) << "kept while it merely asks for nothing";
  // Nothing to wait for in a mode whose only source asks for nothing.
  EXPECT_EQ(loop.runMode(kPrivateMode, kDistantFuture), RunResult::kFinished);

  close(pair[1]);  // the peer hangs up: the descriptor reports from now on
  loop.runUntilIdle(kPrivateMode);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(epollWatches(number)) << "a reporting descriptor nobody reads would spin the loop";

  source->setEvents(FdSource::kReadable);
  loop.runUntilIdle(kPrivateMode);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reported, FdSource::kReadable | FdSource::kHangUp);

  source->invalidate();
  EXPECT_FALSE(epollWatches(number));
  close(number);
}

TEST(RunLoopFdSources, ReportsWritableAndHangUp) {
  RunLoop& loop = RunLoop::current();
  auto pipe = std::make_unique<Pipe>();
  unsigned writeEvents = 0;
  unsigned readEvents = 0;
  auto writer = FdSource::create(pipe->write, FdSource::kWritable, [&](FdSource& s, unsigned events) {
    writeEvents = events;
    s.setEvents(0);
  });
  loop.addSource(writer);
  loop.runUntilIdle();
  EXPECT_EQ(writeEvents, FdSource::kWritable);
  writer->invalidate();
  loop.runUntilIdle();

  auto reader = FdSource::create(pipe->read, FdSource::kReadable, [&](FdSource& s, unsigned events) {
    readEvents = events;
    s.invalidate();
  });
  loop.addSource(reader);
  close(pipe->write);
  pipe->write = open("/dev/null", O_WRONLY | O_CLOEXEC);
  loop.runUntilIdle();
  EXPECT_EQ(readEvents, FdSource::kReadable | FdSource::kHangUp);
}

TEST(RunLoopThreads, ThreadRunsItsLoopUntilStopped) {
  Thread worker("courier.worker");
  std::string name;
  bool onMain = true;
  bool loopIsCurrent = false;
  performOnRunLoop(
      worker.runLoop(),
      [&] {
        name = Thread::currentName();
        onMain = Thread::isMainThread();
        loopIsCurrent = worker.runLoop().isCurrent() && &RunLoop::current() == &worker.runLoop();
      },
      true);
  EXPECT_EQ(name, "courier.worker");
  EXPECT_FALSE(onMain);
  EXPECT_TRUE(loopIsCurrent);
  EXPECT_TRUE(Thread::isMainThread());
  EXPECT_EQ(Thread::currentName(), "main");
  EXPECT_TRUE(RunLoop::main().isCurrent());
}

// A run nested in a callback takes the wake-ups meant for the outer run.
// What they announced (here a perform posted from another thread, for the
// outer run's mode) still runs once the nested run returns, though nothing
// wakes the loop again: an outer run that went to sleep would never run it.
TEST(RunLoopThreads, WorkPostedDuringANestedRunRunsAfterIt) {
  Thread worker("courier.worker");
  RunLoop& loop = worker.runLoop();
  auto nestedRunEnds = SignalSource::create([] {});
  std::promise<void> outerWorkRan;
  performOnRunLoop(
      loop,
      [&] {
        loop.addSource(nestedRunEnds, kPrivateMode);
        std::thread other([&] {
          performOnRunLoop(loop, [&] { outerWorkRan.set_value(); }, false, {std::string(kDefaultRunLoopMode)});
          nestedRunEnds->signal();
        });
        loop.runMode(kPrivateMode, kDistantFuture);
        other.join();
      },
      false, {std::string(kDefaultRunLoopMode)});
  EXPECT_EQ(outerWorkRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  nestedRunEnds->invalidate();
}

}  // namespace
}  // namespace platform::threads
