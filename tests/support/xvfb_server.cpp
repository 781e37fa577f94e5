/*
 * Starts Xvfb with -displayfd pointing at the write end of a pipe, then reads the display number
 * it writes there, up to a newline, for at most 30 seconds. start returns nullptr and sets the
 * error when Xvfb is not found, when the pipe or the spawn fails, or when no number arrives.
 * runX11Tool runs a helper program against such a display and reports whether it succeeded.
 */
#include "tests/support/xvfb_server.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace courier::testing {

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height, std::string* error) {
  if (findProgram("Xvfb").empty()) {
    if (error) *error = "Xvfb is not installed";
    return nullptr;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    if (error) *error = "no pipe";
    return nullptr;
  }
  // The write end is inherited by Xvfb, which writes its display number
  // there once it accepts clients.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::unique_ptr<XvfbServer> server(new XvfbServer);
  // After this call only the child's inherited write end should stay open. The parent closes its
  // own copy next, so a read sees end-of-file if Xvfb exits without writing.
  server->process_ = Subprocess::spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                        "-nolisten", "tcp", "-noreset"},
                                       {}, error);
  ::close(fds[1]);
  if (!server->process_) {
    ::close(fds[0]);
    return nullptr;
  }
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Polling in 200 ms slices lets the deadline be checked even while Xvfb stays silent.
    if (::poll(&p, 1, 200) <= 0) continue;
    char c;
    const ssize_t n = ::read(fds[0], &c, 1);
    // End-of-file or a read error ends the wait, keeping whatever digits were read so far.
    if (n <= 0) break;
    if (c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  // An empty number covers both an Xvfb that exited before writing and the 30-second timeout.
  if (number.empty()) {
    if (error) *error = "Xvfb did not report a display";
    return nullptr;
  }
  // If Xvfb writes 99, the display becomes ":99".
  server->display_ = ":" + number;
  return server;
}

bool runX11Tool(const std::vector<std::string>& argv, const std::string& display) {
  std::string error;
  auto tool = Subprocess::spawn(argv, SpawnOptions{{{"DISPLAY", display}}, "", ""}, &error);
  if (!tool) return false;
  // Checks every 2 ms for up to 60 seconds. stop(0) then ends a tool that is still running, and
  // its result is compared with 0 as the exit status.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tool->isRunning() && std::chrono::steady_clock::now() < deadline) ::usleep(2000);
  return tool->stop(0) == 0;
}

}  // namespace courier::testing
