// Memory warnings: the kernel trigger where the kernel offers pressure
// information, and warnings reaching observers on the main thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "platform/base/notification_center.h"
#include "platform/device/memory_warning.h"
#include "platform/threads/run_loop.h"

namespace platform::device {
namespace {

TEST(MemoryWarning, KernelTriggerIsArmedWhereOffered) {
  if (::access("/proc/pressure/memory", F_OK) != 0) {
    EXPECT_FALSE(MemoryPressureMonitor::start());
    GTEST_SKIP() << "this kernel offers no /proc/pressure/memory (PSI off)";
  }
  if (!MemoryPressureMonitor::start()) {
    GTEST_SKIP() << "the kernel refused a pressure trigger here (see the log line)";
  }
  EXPECT_TRUE(MemoryPressureMonitor::isWatchingKernel());
  EXPECT_TRUE(MemoryPressureMonitor::start());  // already running
  MemoryPressureMonitor::stop();
  EXPECT_FALSE(MemoryPressureMonitor::isWatchingKernel());
}

TEST(MemoryWarning, MissingPressureFileIsNotFatal) {
  EXPECT_FALSE(MemoryPressureMonitor::start("/proc/no-such-pressure"));
  EXPECT_FALSE(MemoryPressureMonitor::isWatchingKernel());
}

TEST(MemoryWarning, WarningsReachObserversOnTheMainThread) {
  threads::RunLoop& main = threads::RunLoop::main();
  int heard = 0;
  bool onMain = true;
  auto& center = base::NotificationCenter::defaultCenter();
  const auto id = center.addObserver(this, kDidReceiveMemoryWarningNotification, nullptr,
                                     [&](const base::Notification&) {
                                       ++heard;
                                       onMain = onMain && threads::RunLoop::isMainThread();
                                     });
  std::thread([] { MemoryPressureMonitor::simulateMemoryWarning(); }).join();
  MemoryPressureMonitor::simulateMemoryWarning();
  EXPECT_TRUE(main.runUntil([&] { return heard == 2; }));
  EXPECT_TRUE(onMain);
  center.removeObserver(id);
}

}  // namespace
}  // namespace platform::device
