/*
 * Formats each message into a string, then, under one mutex, passes it to the installed sink or
 * writes it with a line end to standard error. setLogSink swaps the sink under the same mutex.
 */
#include "platform/base/log.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace platform::base {
namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& sinkSlot() {
  static LogSink sink;
  return sink;
}

std::string formatLine(const char* format, va_list arguments) {
  va_list copy;
  // Works on a copy because the first vsnprintf consumes the list, and a long line needs a second
  // pass over the original.
  va_copy(copy, arguments);
  char small[512];
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return format;
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
  // Adds one byte for the terminator that vsnprintf writes; resize then drops it.
  std::string line(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, arguments);
  line.resize(static_cast<std::size_t>(needed));
  return line;
}

}  // namespace

void logv(const char* format, va_list arguments) {
  std::string line = formatLine(format ? format : "(null)", arguments);
  std::lock_guard lock(logMutex());
  // The sink runs while the mutex is held, so sink calls never overlap, and a sink must not log,
  // since that would take this same mutex again.
  if (const LogSink& sink = sinkSlot()) {
    sink(line);
    return;
  }
  line += '\n';
  // One write() per line keeps lines whole even against other processes
  // sharing the descriptor.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  logv(format, arguments);
  va_end(arguments);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(logMutex());
  return std::exchange(sinkSlot(), std::move(sink));
}

}  // namespace platform::base
