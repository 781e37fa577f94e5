/*
 * Reports uncaught exceptions through a std::terminate hook. The first setUncaughtExceptionHandler
 * call installs onTerminate and keeps the earlier terminate handler. When termination happens with
 * an exception in flight, onTerminate rethrows it to read its name and reason, collects the
 * demangled call stack and calls the installed handler. It then calls the earlier handler and
 * aborts. The handler is held in an atomic, so it can be replaced and read from any thread.
 */
#include "platform/device/uncaught_exception.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "platform/base/exceptions.h"

namespace platform::device {
namespace {

std::atomic<UncaughtExceptionHandler> installedHandler{nullptr};
std::terminate_handler previousTerminate = nullptr;

std::string demangled(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc'd string and status 0 on success; on any failure the mangled
  // name is kept, and free(nullptr) does nothing.
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && readable ? readable : name;
  std::free(readable);
  return text;
}

// "module(_ZN3fooEv+0x12) [0x4011]" -> "module(foo()+0x12) [0x4011]".
std::string readableFrame(const char* frame) {
  std::string line = frame;
  const auto open = line.find('(');
  const auto plus = line.find('+', open);
  // The line is left unchanged when there is no "(", no "+" after it, or nothing between them, as
  // for frames without a symbol name.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  return line.substr(0, open + 1) + demangled(line.substr(open + 1, plus - open - 1).c_str()) + line.substr(plus);
}

std::vector<std::string> callStack() {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::vector<std::string> lines;
  // backtrace_symbols returns one malloc'd block holding every string, so it is freed once below;
  // when it fails, each frame becomes "?".
  char** symbols = ::backtrace_symbols(frames, count);
  // Skip this function and the terminate hook: the thrower comes next.
  for (int i = 2; i < count; ++i) lines.push_back(symbols ? readableFrame(symbols[i]) : "?");
  std::free(symbols);
  return lines;
}

UncaughtException describe(std::exception_ptr pending) {
  UncaughtException report;
  try {
    // Rethrowing is the only way to inspect an exception_ptr. NamedException is tried first, so
    // its own name and reason win over the type name and what().
    std::rethrow_exception(pending);
  } catch (const base::NamedException& e) {
    report.name = e.name();
    report.reason = e.reason();
  } catch (const std::exception& e) {
    report.name = demangled(typeid(e).name());
    report.reason = e.what();
  } catch (...) {
    // For a non-std exception the reason stays empty and only the type of the exception being
    // handled is known.
    const std::type_info* type = abi::__cxa_current_exception_type();
    report.name = type ? demangled(type->name()) : "UnknownException";
  }
  return report;
}

[[noreturn]] void onTerminate() {
  static std::atomic<bool> entered{false};
  // A second failure while reporting (the handler itself threw, or another
  // thread is ending too) goes straight on to the end.
  if (!entered.exchange(true)) {
    if (std::exception_ptr pending = std::current_exception()) {
      if (UncaughtExceptionHandler handler = installedHandler.load()) {
        UncaughtException report = describe(pending);
        report.callStackSymbols = callStack();
        handler(report);
      }
    }
  }
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
  static std::once_flag hooked;
  // call_once keeps a second call from storing onTerminate itself as the previous handler, which
  // onTerminate would then call over and over.
  std::call_once(hooked, [] { previousTerminate = std::set_terminate(onTerminate); });
  installedHandler.store(handler);
}

UncaughtExceptionHandler uncaughtExceptionHandler() { return installedHandler.load(); }

}  // namespace platform::device
