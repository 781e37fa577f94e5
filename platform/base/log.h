#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace platform::base {

// Writes one line to standard error: the formatted text plus a line end.
// Lines from different threads never interleave. Any thread.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with a va_list. Any thread.
void logv(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Receives every logged line (without the line end) instead of standard
// error; tests use it to see the messages components promise. An empty sink
// restores standard error. Returns the previous sink. Any thread.
using LogSink = std::function<void(const std::string& line)>;
LogSink setLogSink(LogSink sink);

}  // namespace platform::base
