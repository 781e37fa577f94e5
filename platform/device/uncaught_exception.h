#pragma once

// The process-wide handler for exceptions nobody caught. When an exception
// leaves a thread's outermost function, the handler is called on that thread
// with the exception's name, reason and the call stack where it was thrown,
// and then the process ends (abort), as before.
//
// Handlers chain by hand: a component that installs its own reads the
// current one first and calls it from its own (the usage log records a crash
// and passes it on).
//
// Thread safety: set and read from any thread. The handler runs on the
// failing thread while the process is ending: it should only record.

#include <string>
#include <vector>

namespace platform::device {

struct UncaughtException {
  // A NamedException's name; for other exceptions the (demangled) type name.
  std::string name;
  // A NamedException's reason, else what() (empty for non-std exceptions).
  std::string reason;
  // One line per frame, innermost first: module, symbol and offset when known.
  std::vector<std::string> callStackSymbols;
};

using UncaughtExceptionHandler = void (*)(const UncaughtException& exception);

// Installs `handler` (null: none). The first call also hooks std::terminate.
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler uncaughtExceptionHandler();

}  // namespace platform::device
