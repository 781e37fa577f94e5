/*
 * Runs jobs for four kinds of queue. The main queue hands jobs to the main run loop, and the
 * global queue passes each job straight to the worker pool. Serial and concurrent queues keep a
 * FIFO of items in State; pump() starts them in order, up to the queue's width, and runs a barrier
 * only alone. A sync item holds a Ticket in place of its job: pump() signals it, and the caller
 * runs the job on its own thread, then frees its slot and pumps again, just as a worker does. Jobs
 * run inside a RunningScope so that isCurrent() can see which queues a thread is inside.
 */
#include "platform/threads/dispatch_queue.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <utility>
#include <vector>

#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/worker_pool.h"

namespace platform::threads {
namespace {

// The queues whose jobs the calling thread is running, innermost last.
thread_local std::vector<const DispatchQueue*> tRunningQueues;

struct RunningScope {
  // The pop happens in the destructor, so nested scopes stay balanced and innermost last.
  explicit RunningScope(const DispatchQueue* queue) { tRunningQueues.push_back(queue); }
  ~RunningScope() { tRunningQueues.pop_back(); }
};

// A synchronous job waits here for its turn; the caller then runs it.
struct Ticket {
  std::mutex mutex;
  std::condition_variable turn;
  // Set under the ticket's mutex and checked as the wait's predicate, so a signal that comes
  // before the caller waits is not lost.
  bool ready = false;
};

}  // namespace

struct DispatchQueue::State {
  struct Item {
    Job job;
    bool barrier;
    std::shared_ptr<Ticket> ticket;  // set for sync items
  };
  std::mutex mutex;
  std::deque<Item> items;
  // Jobs started and not yet finished, sync callers included; each start adds one, each finish
  // takes one away.
  int running = 0;
  bool barrierRunning = false;
  int width = 1;
};

DispatchQueue::DispatchQueue(Kind kind, std::string label)
    : kind_(kind), label_(std::move(label)), state_(std::make_unique<State>()) {
  // A width of 1 makes the queue serial; INT_MAX lets a concurrent queue start every ready item
  // that is not a barrier.
  state_->width = kind == Kind::kConcurrent ? INT_MAX : 1;
}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::kMain, "main"));
  return *queue;  // leaked on purpose, like the main run loop it drains on
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::kGlobal, "global"));
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
  return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::kSerial, std::move(label)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::createConcurrent(std::string label) {
  return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::kConcurrent, std::move(label)));
}

bool DispatchQueue::isCurrent() const {
  // Main-queue jobs run on the main loop without a RunningScope, so the thread alone decides.
  if (kind_ == Kind::kMain) return RunLoop::isMainThread();
  // The whole stack is searched, so a sync call nested inside another queue's job still counts the
  // outer queue.
  return std::find(tRunningQueues.begin(), tRunningQueues.end(), this) != tRunningQueues.end();
}

void DispatchQueue::async(Job job) { submit(std::move(job), false); }
void DispatchQueue::asyncBarrier(Job job) { submit(std::move(job), true); }
void DispatchQueue::sync(Job job) { runSync(std::move(job), false); }
void DispatchQueue::syncBarrier(Job job) { runSync(std::move(job), true); }

void DispatchQueue::submit(Job job, bool barrier) {
  // An empty job is dropped here and never takes a slot.
  if (!job) return;
  switch (kind_) {
    case Kind::kMain:
      RunLoop::main().perform(std::move(job));
      return;
    case Kind::kGlobal:
      // The global queue keeps no order or width: each job goes straight to a worker.
      detail::runOnWorker([self = shared_from_this(), job = std::move(job)] {
        RunningScope scope(self.get());
        job();
      });
      return;
    case Kind::kSerial:
    case Kind::kConcurrent: {
      std::lock_guard lock(state_->mutex);
      state_->items.push_back({std::move(job), barrier, nullptr});
    }
      // Pumped after the lock is released, since pump() takes the same mutex.
      pump();
      return;
  }
}

void DispatchQueue::runSync(Job job, bool barrier) {
  if (!job) return;
  switch (kind_) {
    case Kind::kMain:
      // From the main thread the job runs at once: waiting for the main
      // queue there could never end.
      performOnMainThread(std::move(job), true);
      return;
    case Kind::kGlobal: {
      // The global queue has no order to wait for, so the job runs inline on the caller's thread.
      RunningScope scope(this);
      job();
      return;
    }
    case Kind::kSerial:
    case Kind::kConcurrent:
      break;
  }
  auto ticket = std::make_shared<Ticket>();
  {
    std::lock_guard lock(state_->mutex);
    // The item carries an empty Job; the real job stays with the caller, who runs it once the
    // ticket is ready.
    state_->items.push_back({Job(), barrier, ticket});
  }
  pump();
  {
    std::unique_lock lock(ticket->mutex);
    // When this wakes, pump() has already counted the item in running and, for a barrier, set
    // barrierRunning.
    ticket->turn.wait(lock, [&] { return ticket->ready; });
  }
  {
    RunningScope scope(this);
    job();
  }
  {
    // No worker ran this job, so the caller frees the slot itself.
    std::lock_guard lock(state_->mutex);
    --state_->running;
    if (barrier) state_->barrierRunning = false;
  }
  pump();
}

// Starts every job whose turn has come: jobs up to the queue's width, and a
// barrier only alone.
void DispatchQueue::pump() {
  std::vector<State::Item> toStart;
  {
    std::lock_guard lock(state_->mutex);
    while (!state_->items.empty() && !state_->barrierRunning) {
      State::Item& front = state_->items.front();
      // A barrier starts only when nothing runs; other items need a free slot. On a serial queue
      // one running job holds back the next.
      if (front.barrier ? state_->running > 0 : state_->running >= state_->width) break;
      if (front.barrier) state_->barrierRunning = true;
      ++state_->running;
      // Items leave the deque under the lock and start after it is released, so jobs that submit
      // to this queue do not block on its mutex.
      toStart.push_back(std::move(front));
      state_->items.pop_front();
    }
  }
  for (auto& item : toStart) {
    if (item.ticket) {
      std::lock_guard lock(item.ticket->mutex);
      item.ticket->ready = true;
      item.ticket->turn.notify_one();
      continue;
    }
    // Each worker frees its slot when its job ends and pumps again, which keeps the queue draining
    // with no dedicated thread.
    detail::runOnWorker([self = shared_from_this(), job = std::move(item.job), barrier = item.barrier]() mutable {
      {
        RunningScope scope(self.get());
        job();
        // The job's captures are destroyed while its slot is still held, so they are gone before
        // the next job can start.
        job = nullptr;
      }
      {
        std::lock_guard lock(self->state_->mutex);
        --self->state_->running;
        if (barrier) self->state_->barrierRunning = false;
      }
      self->pump();
    });
  }
}

void DispatchQueue::after(double delay, Job job) {
  if (!job) return;
  if (kind_ == Kind::kMain) {
    // A timer on the main loop, so that a test's runUntilIdle() after
    // advancing the clock runs it.
    performAfterDelay(RunLoop::main(), delay, std::move(job), {std::string(kCommonModes)});
    return;
  }
  // A negative delay counts as zero. When due, the job goes through async(), so it takes its turn
  // behind items already queued; the capture keeps the queue alive for the delay.
  detail::runAt(Clock::now() + std::max(delay, 0.0),
                [self = shared_from_this(), job = std::move(job)]() mutable { self->async(std::move(job)); });
}

}  // namespace platform::threads
