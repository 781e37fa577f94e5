#pragma once

#include <functional>
#include <mutex>
#include <memory>
#include <string>

namespace platform::threads {

// A queue of jobs run on a shared, growing pool of worker threads (or, for
// the main queue, on the main run loop).
//
// - main(): serial; jobs run on the main thread from the main run loop in the
//   common modes, in order. sync() on it from the main thread runs the job
//   inline at once (rather than deadlocking).
// - global(): concurrent, no order, barriers act as plain jobs.
// - createSerial(label): one job at a time, in order.
// - createConcurrent(label): jobs run side by side; a barrier job waits for
//   the jobs before it, runs alone, and holds back the jobs after it.
//
// sync()/syncBarrier() block the caller until the job ran, and run it on the
// CALLING thread once its turn comes (so a synchronous job may itself wait on
// another queue without tying up a worker). sync() on a serial queue from a
// job of that same queue deadlocks, as with any lock; isCurrent() tells.
// A queue stays alive while it has jobs. All operations: any thread.
// Not copyable.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  using Job = std::function<void()>;

  static std::shared_ptr<DispatchQueue> main();
  static std::shared_ptr<DispatchQueue> global();
  static std::shared_ptr<DispatchQueue> createSerial(std::string label);
  static std::shared_ptr<DispatchQueue> createConcurrent(std::string label);

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;
  ~DispatchQueue();

  const std::string& label() const { return label_; }
  bool isSerial() const { return kind_ != Kind::kConcurrent && kind_ != Kind::kGlobal; }

  void async(Job job);
  void sync(Job job);
  void asyncBarrier(Job job);
  void syncBarrier(Job job);

  // Queues `job` after `delay` seconds on the Clock. With the test clock,
  // TestClock::advance() hands due jobs to their queues before it returns.
  void after(double delay, Job job);

  // Whether the calling thread is running a job of this queue (for main():
  // whether it is the main thread).
  bool isCurrent() const;

  struct State;

 private:
  enum class Kind { kMain, kGlobal, kSerial, kConcurrent };
  DispatchQueue(Kind kind, std::string label);
  void submit(Job job, bool barrier);
  void runSync(Job job, bool barrier);
  void pump();

  const Kind kind_;
  const std::string label_;
  std::unique_ptr<State> state_;
};

// Runs `job` once per flag, even when called from several threads; the
// others wait until it has run. std::call_once under a plain name.
using OnceFlag = std::once_flag;
template <typename F>
void dispatchOnce(OnceFlag& flag, F&& job) {
  std::call_once(flag, std::forward<F>(job));
}

}  // namespace platform::threads
