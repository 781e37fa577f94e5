#include "platform/threads/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/threads/clock.h"
#include "platform/threads/threads_internal.h"

namespace platform::threads::detail {
namespace {

// Enough for blocking jobs on every core several times over, while bounding
// a runaway producer.
constexpr int kMaxWorkers = 64;

struct Pool {
  std::mutex mutex;
  std::condition_variable available;
  std::deque<std::function<void()>> jobs;
  int workers = 0;
  int idle = 0;

  void work() {
    setThreadName("worker");
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      available.wait(lock, [&] { return !jobs.empty(); });
      --idle;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }
};

Pool& pool() {
  // Leaked on purpose, with its detached workers: they may be running jobs
  // while static objects are destroyed at exit.
  static Pool* p = new Pool;
  return *p;
}

// Delayed jobs, ordered by fire time, handed to the pool by one timer thread.
struct Delayed {
  std::mutex mutex;
  std::condition_variable changed;
  std::multimap<double, std::function<void()>> jobs;
  bool started = false;

  // Takes the jobs due now; caller holds the lock.
  std::deque<std::function<void()>> takeDue() {
    std::deque<std::function<void()>> due;
    const double now = Clock::now();
    while (!jobs.empty() && jobs.begin()->first <= now) {
      due.push_back(std::move(jobs.begin()->second));
      jobs.erase(jobs.begin());
    }
    return due;
  }

  void loop() {
    setThreadName("dispatch-timer");
    std::unique_lock lock(mutex);
    for (;;) {
      auto due = takeDue();
      if (!due.empty()) {
        lock.unlock();
        for (auto& job : due) job();
        lock.lock();
        continue;
      }
      auto clock = Clock::current();
      if (jobs.empty() || clock->isManual()) {
        changed.wait(lock);
      } else {
        double left = jobs.begin()->first - clock->time();
        changed.wait_for(lock, std::chrono::duration<double>(left));
      }
    }
  }
};

Delayed& delayed() {
  static Delayed* d = new Delayed;  // leaked on purpose, like the pool
  return *d;
}

}  // namespace

void runOnWorker(std::function<void()> job) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  p.jobs.push_back(std::move(job));
  if (p.idle < static_cast<int>(p.jobs.size()) && p.workers < kMaxWorkers) {
    ++p.workers;
    std::thread([&p] { p.work(); }).detach();
  } else {
    p.available.notify_one();
  }
}

void runAt(double fireTime, std::function<void()> job) {
  Delayed& d = delayed();
  std::lock_guard lock(d.mutex);
  d.jobs.emplace(fireTime, std::move(job));
  if (!d.started) {
    d.started = true;
    std::thread([&d] { d.loop(); }).detach();
  }
  d.changed.notify_all();
}

void fireDueDelayedJobs() {
  // With the test clock, due jobs reach their queues before advance()
  // returns, so a test can wait on them without racing the timer thread.
  Delayed& d = delayed();
  std::deque<std::function<void()>> due;
  {
    std::lock_guard lock(d.mutex);
    due = d.takeDue();
    d.changed.notify_all();
  }
  for (auto& job : due) job();
}

}  // namespace platform::threads::detail
