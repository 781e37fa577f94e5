#include "tests/support/peer_reaper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace courier::testing {

namespace {

// A positive number adopts that process group, a negative one releases it.
using Record = std::int32_t;
constexpr std::size_t kMaxGroups = 4096;

int reaperSocket = -1;  // the test process's end; set once
std::string markerValue;

// The reaper's whole life. Only async-signal-safe calls and no allocation:
// the test process may have had other threads when it forked.
[[noreturn]] void runReaper(int input) {
  static pid_t groups[kMaxGroups];
  std::size_t count = 0;
  // A group of its own and deaf to the usual stop signals: a Ctrl-C or a
  // runner's SIGTERM to the test's group must not end the reaper first.
  setpgid(0, 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(signal, &ignore, nullptr);
  // Keep nothing of the test process open (a runner waits for the end of
  // its output pipe), only the socket, as descriptor 3.
  int kept = fcntl(input, F_DUPFD, 3);
  int null = open("/dev/null", O_RDWR);
  if (kept < 0 || null < 0) _exit(1);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  if (kept != 3) dup2(kept, 3);
  close_range(4, ~0U, 0);

  unsigned char pending[sizeof(Record)];
  std::size_t have = 0;
  while (true) {
    ssize_t got = read(3, pending + have, sizeof pending - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the test process is gone
    have += static_cast<std::size_t>(got);
    if (have < sizeof pending) continue;
    have = 0;
    Record value;
    std::memcpy(&value, pending, sizeof value);
    if (value > 0) {
      if (count < kMaxGroups) groups[count++] = value;
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        if (groups[i] == -value) {
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) kill(-groups[i], SIGKILL);
  _exit(0);
}

void tell(Record value) {
  if (reaperSocket < 0) return;
  // MSG_NOSIGNAL: a reaper that is gone must not take the test with it.
  while (send(reaperSocket, &value, sizeof value, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool startPeerReaper() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    program[length > 0 ? length : 0] = '\0';
    markerValue = std::to_string(getpid()) + ":" + program;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      runReaper(ends[1]);
    }
    close(ends[1]);
    if (pid < 0) {
      close(ends[0]);
      return;
    }
    reaperSocket = ends[0];
    started = true;
  });
  return started;
}

void adoptPeerGroup(pid_t group) {
  if (group > 0) tell(group);
}

void releasePeerGroup(pid_t group) {
  if (group > 0) tell(-group);
}

const char* peerMarkerValue() {
  startPeerReaper();
  return markerValue.c_str();
}

}  // namespace courier::testing
