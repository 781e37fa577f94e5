// While alive, SIGINT and SIGTERM no longer kill the process: each one runs
// `onSignal` on the main run loop instead (the application's orderly
// termination). The handlers only write a byte to a pipe, which is all a
// signal handler may safely do; the main loop reads it. The previous
// dispositions come back when the object goes. Main thread only; one at a
// time. Not copyable.
#pragma once

#include <functional>
#include <memory>

namespace platform::threads {
class FdSource;
}

namespace platform::ui {

class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void()> onSignal_;
  std::shared_ptr<threads::FdSource> source_;
  int readEnd_ = -1;
};

}  // namespace platform::ui
