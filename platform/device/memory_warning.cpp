/*
 * Turns a shortage of memory into notifications on the main thread, watched by one background
 * thread shared by the whole process. start first tries to arm a kernel pressure trigger; when
 * that fails it checks that the fallback meminfo file can be read and starts the sampling loop
 * instead. Both loops block in poll on an eventfd that stop writes to, so stop can wake the thread
 * and join it before it closes the descriptors. The Monitor under its mutex holds the source, both
 * descriptors and the thread, and Source::None means no thread runs.
 */
#include "platform/device/memory_warning.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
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
  MemoryPressureMonitor::Source source = MemoryPressureMonitor::Source::None;
  int pressureFd = -1;
  int wakeFd = -1;
  std::thread thread;
};

Monitor& monitor() {
  // Allocated once and never deleted, so the monitor stays valid while static objects are
  // destroyed at exit.
  static Monitor* m = new Monitor();
  return *m;
}

void postWarning() {
  threads::performOnMainThread(
      [] { base::NotificationCenter::defaultCenter().post(kDidReceiveMemoryWarningNotification); }, false);
}

// Samples available memory every `sources.interval` until woken.
void sample(const MemoryAvailabilitySources& sources, int wakeFd) {
  LowMemoryEpisodes episodes;
  // The interval in milliseconds, raised to at least 1, because a timeout of 0 would make poll
  // return at once and the loop spin: 1.0 s gives 1000 ms, 0.0004 s gives 0 and becomes 1.
  const int timeoutMs = std::max(1, static_cast<int>(sources.interval * 1000));
  pollfd wake{wakeFd, POLLIN, 0};
  for (;;) {
    // A sample is taken before the first wait, so a low reading is seen as soon as the loop
    // starts.
    if (const auto reading = readMemoryAvailability(sources); reading && episodes.observe(*reading)) {
      postWarning();
    }
    // A timeout (0) or an EINTR goes round again; only stop writes the eventfd, so any readiness
    // means the loop should end.
    const int n = ::poll(&wake, 1, timeoutMs);
    if (n < 0 && errno != EINTR) return;
    if (n > 0) return;
  }
}

void watch(int pressureFd, int wakeFd, const MemoryAvailabilitySources& fallback) {
  pollfd fds[2] = {{pressureFd, POLLPRI, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    // No timeout: only a trigger event, the wake or an error returns.
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake is tested before the pressure descriptor, so stop ends the loop even when both are
    // ready.
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLERR) {
      base::log("MemoryPressureMonitor: the kernel dropped the pressure trigger; sampling available memory instead");
      // The same wakeFd goes to the sampling loop, so stop still wakes whichever loop is running.
      sample(fallback, wakeFd);
      return;
    }
    if (fds[0].revents & POLLPRI) postWarning();
  }
}

// The pressure file opened and the trigger armed; -1 (logged) where the
// kernel offers no pressure information or refuses the trigger.
int armPressureTrigger(const std::string& pressureFile) {
  // Read-write because the trigger is written to the same descriptor that poll later waits on.
  const int fd = ::open(pressureFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    base::log("MemoryPressureMonitor: no memory pressure information (%s: %s); sampling available memory instead",
              pressureFile.c_str(), std::strerror(errno));
    return -1;
  }
  // The write includes the terminating NUL of the trigger text (strlen + 1).
  if (::write(fd, kTrigger, std::strlen(kTrigger) + 1) < 0) {
    base::log("MemoryPressureMonitor: the kernel refused the trigger on %s: %s; sampling available memory instead",
              pressureFile.c_str(), std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool MemoryPressureMonitor::start(const std::string& pressureFile, const MemoryAvailabilitySources& fallback) {
  Monitor& m = monitor();
  std::lock_guard lock(m.mutex);
  // Already running: a second start changes nothing, even with other sources.
  if (m.source != Source::None) return true;
  const int fd = armPressureTrigger(pressureFile);
  // Without a trigger, the fallback must yield one reading now; otherwise nothing is started and
  // no descriptor is open.
  if (fd < 0 && !readMemoryAvailability(fallback)) {
    base::log("MemoryPressureMonitor: %s cannot be read either; memory warnings are not watched",
              fallback.meminfoFile.c_str());
    return false;
  }
  // Non-blocking, so the write in stop never blocks.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  m.pressureFd = fd;
  m.wakeFd = wake;
  if (fd >= 0) {
    m.source = Source::Pressure;
    // std::thread copies `fallback`, so the caller's object need not outlive the thread.
    m.thread = std::thread(watch, fd, wake, fallback);
  } else {
    m.source = Source::Availability;
    m.thread = std::thread(sample, fallback, wake);
  }
  return true;
}

void MemoryPressureMonitor::stop() {
  Monitor& m = monitor();
  std::lock_guard lock(m.mutex);
  if (m.source == Source::None) return;
  const std::uint64_t one = 1;
  (void)!::write(m.wakeFd, &one, sizeof one);
  // Joined before the descriptors are closed, so the thread never polls a closed or reused
  // descriptor.
  m.thread.join();
  if (m.pressureFd >= 0) ::close(m.pressureFd);  // closing the file removes the trigger
  ::close(m.wakeFd);
  m.pressureFd = m.wakeFd = -1;
  // Back to None so that a later start can run again.
  m.source = Source::None;
}

MemoryPressureMonitor::Source MemoryPressureMonitor::watching() {
  Monitor& m = monitor();
  std::lock_guard lock(m.mutex);
  return m.source;
}

// Takes the same path as a real event and works whether or not the monitor runs.
void MemoryPressureMonitor::simulateMemoryWarning() { postWarning(); }

}  // namespace platform::device
