#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::threads {

class RunLoop;

// A named thread with its own run loop. Not copyable or movable.
//
// With a body, the thread runs the body and ends. Without one it runs its
// run loop (RunLoop::run()) until stop(). Either way runLoop() is usable as
// soon as the constructor returns, so closures can be performed on it at once.
//
// The destructor stops the loop and joins (run on the thread itself, it
// detaches). A thread meant to live as long as
// the process (the network thread, for example) should be created with `new`
// and never deleted, so that no static destructor waits for it at exit.
class Thread {
 public:
  // Starts the thread. Any thread.
  explicit Thread(std::string name, std::function<void()> body = {});
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  const std::string& name() const { return name_; }

  // The thread's loop. Any thread.
  RunLoop& runLoop() const { return *loop_; }
  std::shared_ptr<RunLoop> sharedRunLoop() const { return loop_; }

  // Stops the run loop (a body that runs it sees run() return). Any thread.
  void stop();

  // Waits for the thread to end; no-op when already joined. Any thread but
  // this one.
  void join();

  // Whether the calling thread is this thread. Any thread.
  bool isCurrent() const;

  // The process's initial thread. Any thread.
  static bool isMainThread();

  // The calling thread's name: the Thread's name, the name set with
  // setCurrentName(), "main" for the main thread, else "". Calling thread.
  static std::string currentName();
  // Names the calling thread (also its kernel name, cut to 15 bytes).
  static void setCurrentName(const std::string& name);

  // Blocks the calling thread for real (wall) time.
  static void sleepFor(double seconds);

 private:
  std::string name_;
  std::shared_ptr<RunLoop> loop_;
  std::thread thread_;
};

}  // namespace platform::threads
