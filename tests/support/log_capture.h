#pragma once

// Collects the lines the platform log writes while alive, then puts the
// previous sink back. Single-threaded use (the test's thread).

#include <string>
#include <vector>

#include "platform/base/log.h"

namespace courier::testing {

class LogCapture {
 public:
  LogCapture() {
    previous_ = platform::base::setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { platform::base::setLogSink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines;

 private:
  platform::base::LogSink previous_;
};

}  // namespace courier::testing
