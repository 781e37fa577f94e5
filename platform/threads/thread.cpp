#include "platform/threads/thread.h"

#include <pthread.h>

#include <chrono>
#include <utility>

#include "platform/threads/run_loop.h"
#include "platform/threads/threads_internal.h"

namespace platform::threads {
namespace {

thread_local std::string tThreadName;
thread_local bool tThreadNamed = false;

}  // namespace

void detail::setThreadName(const std::string& name) {
  tThreadName = name;
  tThreadNamed = true;
  // The kernel keeps at most 15 bytes; debuggers and `top` show them.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

Thread::Thread(std::string name, std::function<void()> body)
    : name_(std::move(name)), loop_(detail::makeRunLoop()) {
  thread_ = std::thread([name = name_, loop = loop_, body = std::move(body)]() mutable {
    detail::setThreadName(name);
    detail::adoptRunLoop(loop);
    if (body) {
      body();
    } else {
      loop->run();
    }
    body = nullptr;  // released on this thread, while its loop still serves
  });
}

Thread::~Thread() {
  stop();
  if (isCurrent()) {
    thread_.detach();  // the last owner let go from inside the thread itself
  } else {
    join();
  }
}

void Thread::stop() { loop_->stop(); }

void Thread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Thread::isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

bool Thread::isMainThread() { return RunLoop::isMainThread(); }

std::string Thread::currentName() {
  if (tThreadNamed) return tThreadName;
  return isMainThread() ? "main" : "";
}

void Thread::setCurrentName(const std::string& name) { detail::setThreadName(name); }

void Thread::sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform::threads
