/*
 * Runs the start and end bookkeeping of explicit animations on the main run loop. Layers with
 * animations are held weakly in one process-wide scheduler. A single one-shot timer is armed for
 * the earliest pending begin or end time, and each firing starts what is due, ends what is due,
 * drops idle layers and re-arms. TransactionGroup counts a transaction's animations and posts its
 * completions once it is committed and the count reaches zero. Display passes are coalesced into
 * one posted closure that runs a preparer and then an observer.
 */
#include "platform/ui/layers/animation_engine.h"

#include <algorithm>
#include <cmath>

#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui::detail {

void TransactionGroup::animationStopped(bool finished) {
  // A single early stop makes the reported `finished` false. The count never goes below zero.
  if (!finished) allFinished = false;
  if (pending > 0) --pending;
  fireIfDone();
}

void TransactionGroup::commit() {
  // Completions wait for commit even when no animation is pending.
  committed = true;
  fireIfDone();
}

void TransactionGroup::fireIfDone() {
  // `done` makes the completions fire at most once. They are moved into a task posted to the main
  // loop, so they run later rather than inside the caller.
  if (done || !committed || pending > 0) return;
  done = true;
  if (!completion && !blockCompletion) return;
  postToMainLoop([completion = std::move(completion), blockCompletion = std::move(blockCompletion),
                  finished = allFinished] {
    if (completion) completion();
    if (blockCompletion) blockCompletion(finished);
  });
}

// Seconds on threads::Clock, so a test clock controls every begin and end check.
double mediaTime() { return threads::Clock::now(); }

void postToMainLoop(std::function<void()> closure) {
  threads::RunLoop::main().perform(std::move(closure));
}

namespace {

struct Scheduler {
  std::vector<std::weak_ptr<Layer>> layers;
  std::shared_ptr<threads::Timer> timer;
  bool displayPassPending = false;
};

Scheduler& scheduler() {
  // Allocated once and never deleted, so the reference stays valid for the life of the process.
  static Scheduler* s = new Scheduler;
  return *s;
}

// The next begin time still to come or end time, whichever is first.
double earliestEvent() {
  // Returns kDistantFuture when nothing is pending. Animations that have not started contribute
  // their begin time, and started ones contribute their end time.
  double earliest = threads::kDistantFuture;
  for (const auto& weak : scheduler().layers) {
    auto layer = weak.lock();
    if (!layer) continue;
    for (const auto& running : layer->runningAnimations()) {
      if (running->ended) continue;
      earliest = std::min(earliest, running->started ? running->endTime : running->beginTime);
    }
  }
  return earliest;
}

void armTimer();

void tick() {
  // The firing one-shot timer is spent; the next one is made afresh.
  scheduler().timer.reset();
  // Animations are finished before re-arming, so the next fire time reflects what is still
  // pending.
  finishDueAnimations();
  armTimer();
}

void armTimer() {
  auto& s = scheduler();
  const double when = earliestEvent();
  // With no finite event the timer is cancelled and dropped.
  if (!std::isfinite(when)) {
    if (s.timer) s.timer->invalidate();
    s.timer.reset();
    return;
  }
  // A still-valid timer is moved to the new time instead of being replaced.
  if (s.timer && s.timer->isValid()) {
    if (s.timer->fireTime() != when) s.timer->setFireTime(when);
    return;
  }
  // The timer does not repeat and is added in the common modes. Each firing re-arms the timer
  // through tick.
  s.timer = threads::Timer::createWithFireTime(when, 0, false, [](threads::Timer&) { tick(); });
  threads::RunLoop::main().addTimer(s.timer, threads::kCommonModes);
}

}  // namespace

void scheduleAnimations(const std::shared_ptr<Layer>& layer) {
  auto& layers = scheduler().layers;
  bool known = false;
  for (const auto& weak : layers) {
    // Layers are matched by locking each weak entry, so a layer is listed once. The timer is
    // re-armed on every call because the new animation may be the earliest event.
    if (weak.lock() == layer) {
      known = true;
      break;
    }
  }
  if (!known) layers.push_back(layer);
  armTimer();
}

void finishDueAnimations() {
  auto& layers = scheduler().layers;
  const double now = mediaTime();
  // Every layer first collects what ended, so that completions run in order
  // of their end times across layers.
  struct Due {
    std::shared_ptr<Layer> layer;
    std::shared_ptr<Layer::RunningAnimation> running;
  };
  std::vector<Due> starting;
  std::vector<Due> due;
  for (const auto& weak : layers) {
    auto layer = weak.lock();
    if (!layer) continue;
    for (const auto& running : layer->runningAnimations()) {
      if (running->ended) continue;
      // An animation whose begin and end both passed since the last check is started and then
      // ended in the same call.
      if (!running->started && running->beginTime <= now) starting.push_back({layer, running});
      if (running->endTime <= now) due.push_back({layer, running});
    }
  }
  // Starts are told before any end, in order of their begin times.
  std::stable_sort(starting.begin(), starting.end(), [](const Due& a, const Due& b) {
    if (a.running->beginTime != b.running->beginTime) return a.running->beginTime < b.running->beginTime;
    // Equal times keep insertion order through `sequence`.
    return a.running->sequence < b.running->sequence;
  });
  for (const auto& s : starting) s.layer->startRunningAnimation(s.running);
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    if (a.running->endTime != b.running->endTime) return a.running->endTime < b.running->endTime;
    return a.running->sequence < b.running->sequence;
  });
  for (const auto& d : due) d.layer->endRunningAnimation(d.running);
  // Dead layers and layers without animations leave the list, and armTimer no longer sees them.
  std::erase_if(layers, [](const std::weak_ptr<Layer>& weak) {
    auto layer = weak.lock();
    return !layer || !layer->hasAnimations();
  });
}

// Layers are not pruned here. An expired layer simply counts as having nothing running.
bool hasRunningAnimations() {
  for (const auto& weak : scheduler().layers) {
    if (auto layer = weak.lock(); layer && layer->hasAnimations()) return true;
  }
  return false;
}

namespace {
std::function<void()>& displayPassPreparer() {
  static std::function<void()> preparer;
  return preparer;
}

std::function<void()>& displayPassObserver() {
  static std::function<void()> observer;
  return observer;
}
}  // namespace

void scheduleDisplayPass() {
  auto& s = scheduler();
  // Calls made before the posted closure runs share one pass. The flag is cleared first, so a hook
  // that schedules again gets a new pass.
  if (s.displayPassPending) return;
  s.displayPassPending = true;
  postToMainLoop([] {
    scheduler().displayPassPending = false;
    // Each hook is called through a copy, so a hook that replaces itself does not cut its own call
    // short.
    if (auto preparer = displayPassPreparer()) preparer();
    if (auto observer = displayPassObserver()) observer();
  });
}

// Storing an empty function turns the hook off.
void setDisplayPassPreparer(std::function<void()> preparer) { displayPassPreparer() = std::move(preparer); }

void setDisplayPassObserver(std::function<void()> observer) { displayPassObserver() = std::move(observer); }

}  // namespace platform::ui::detail
