#include "platform/device/memory_warning.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/threads/perform.h"

namespace platform::device {
namespace {

// 150 ms of "some" stall within 2 s. Unprivileged processes may only use
// windows that are multiples of 2 s.
constexpr const char* kTrigger = "some 150000 2000000";

struct Monitor {
  std::mutex mutex;
  int pressureFd = -1;
  int wakeFd = -1;
  std::thread thread;
};

Monitor& monitor() {
  static Monitor* m = new Monitor();
  return *m;
}

void postWarning() {
  threads::performOnMainThread(
      [] { base::NotificationCenter::defaultCenter().post(kDidReceiveMemoryWarningNotification); }, false);
}

void watch(int pressureFd, int wakeFd) {
  pollfd fds[2] = {{pressureFd, POLLPRI, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLERR) {
      base::log("MemoryPressureMonitor: the kernel dropped the pressure trigger");
      return;
    }
    if (fds[0].revents & POLLPRI) postWarning();
  }
}

}  // namespace

bool MemoryPressureMonitor::start(const std::string& pressureFile) {
  Monitor& m = monitor();
  std::lock_guard lock(m.mutex);
  if (m.pressureFd >= 0) return true;
  const int fd = ::open(pressureFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    base::log("MemoryPressureMonitor: no memory pressure information (%s: %s); memory warnings are not watched",
              pressureFile.c_str(), std::strerror(errno));
    return false;
  }
  if (::write(fd, kTrigger, std::strlen(kTrigger) + 1) < 0) {
    base::log("MemoryPressureMonitor: the kernel refused the trigger on %s: %s", pressureFile.c_str(),
              std::strerror(errno));
    ::close(fd);
    return false;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    return false;
  }
  m.pressureFd = fd;
  m.wakeFd = wake;
  m.thread = std::thread(watch, fd, wake);
  return true;
}

void MemoryPressureMonitor::stop() {
  Monitor& m = monitor();
  std::lock_guard lock(m.mutex);
  if (m.pressureFd < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(m.wakeFd, &one, sizeof one);
  m.thread.join();
  ::close(m.pressureFd);  // closing the file removes the trigger
  ::close(m.wakeFd);
  m.pressureFd = m.wakeFd = -1;
}

bool MemoryPressureMonitor::isWatchingKernel() {
  Monitor& m = monitor();
  std::lock_guard lock(m.mutex);
  return m.pressureFd >= 0;
}

void MemoryPressureMonitor::simulateMemoryWarning() { postWarning(); }

}  // namespace platform::device
