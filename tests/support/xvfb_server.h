#pragma once

// A virtual X server for tests of the windowed display: Xvfb on a display
// number it picks itself (-displayfd, so two test processes never race for
// one), without TCP, killed with its test process. Not copyable.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"

namespace courier::testing {

class XvfbServer {
 public:
  // nullptr with `error` when Xvfb is missing or does not start.
  static std::unique_ptr<XvfbServer> start(int width, int height, std::string* error = nullptr);
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  XvfbServer() = default;
  std::unique_ptr<Subprocess> process_;
  std::string display_;
};

// Runs `argv` (no shell) with DISPLAY set to `display` and waits for it to
// exit; true when it exited with status 0.
bool runX11Tool(const std::vector<std::string>& argv, const std::string& display);

}  // namespace courier::testing
