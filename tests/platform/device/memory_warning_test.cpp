// Memory warnings: the kernel trigger where the kernel offers pressure
// information, sampling available memory where it does not, and warnings
// reaching observers on the main thread.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/device/memory_warning.h"
#include "platform/threads/run_loop.h"

namespace platform::device {
namespace {

// start() succeeds whichever source it picks. Without a kernel trigger it falls back to sampling
// available memory, so the rest of this test applies only where the trigger exists.
TEST(MemoryWarning, KernelTriggerIsArmedWhereOffered) {
  ASSERT_TRUE(MemoryPressureMonitor::start());
  if (!MemoryPressureMonitor::isWatchingKernel()) {
    EXPECT_EQ(MemoryPressureMonitor::watching(), MemoryPressureMonitor::Source::Availability);
    MemoryPressureMonitor::stop();
    GTEST_SKIP() << "no pressure trigger on this kernel (see the log line); available memory is sampled";
  }
  EXPECT_TRUE(MemoryPressureMonitor::start());  // already running
  MemoryPressureMonitor::stop();
  // stop() disarms the kernel trigger, so isWatchingKernel() goes false.
  EXPECT_FALSE(MemoryPressureMonitor::isWatchingKernel());
}

// With a total of 1000, a sample of 99 starts an episode and warns, while 101 does not. The
// episode ends only once availability climbs past a higher mark, which 120 and 140 miss but 151
// reaches, so further dips within one episode stay silent.
TEST(MemoryWarning, LowMemoryEpisodesWarnOnceEach) {
  constexpr std::uint64_t kTotal = 1000;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> available;
    int warnings;
  } cases[] = {
      {"plenty", {900, 500, 200, 101}, 0},
      {"one dip", {500, 99, 500}, 1},
      {"staying low", {90, 50, 10, 0, 80}, 1},
      {"hovering at the line", {99, 120, 99, 140, 95}, 1},
      {"recovered, then low again", {90, 151, 90}, 2},
  };
  for (const auto& c : cases) {
    LowMemoryEpisodes episodes;
    int warnings = 0;
    // observe() returns true only for the sample that starts an episode. Each case builds a fresh
    // LowMemoryEpisodes, so no episode carries over between cases.
    for (auto a : c.available) warnings += episodes.observe({a, kTotal}) ? 1 : 0;
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

TEST(MemoryWarning, AvailabilityReadsMeminfoNarrowedByTheCgroupLimit) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "memory_availability";
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };
  // meminfo reports kB, so values are multiplied by 1024. MemAvailable, not MemFree, supplies the
  // available figure.
  write("meminfo", "MemTotal:        8000000 kB\nMemFree:  100 kB\nMemAvailable:    6000000 kB\n");
  // A memory.max of "max" means no cgroup limit, so meminfo's figures stand.
  write("memory.max", "max\n");
  write("memory.current", "1000\n");
  MemoryAvailabilitySources sources{(dir / "meminfo").string(), dir.string(), 1.0};
  auto r = readMemoryAvailability(sources);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, 8000000ull * 1024);
  EXPECT_EQ(r->available, 6000000ull * 1024) << "no cgroup limit";
  // Under a limit, the cgroup limit becomes the total and the headroom is max − current: 104857600
  // − 99614720 = 5242880 bytes, which is 5 MiB.
  write("memory.max", "104857600\n");       // 100 MiB
  write("memory.current", "99614720\n");    // 95 MiB used
  r = readMemoryAvailability(sources);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, 104857600u);
  EXPECT_EQ(r->available, 5u * 1024 * 1024);

  EXPECT_FALSE(parseMeminfo("MemTotal: 10 kB\n")) << "no MemAvailable (kernels before 3.14)";
  EXPECT_FALSE(parseMeminfo("MemTotal: x kB\nMemAvailable: 5 kB\n"));
  // Only the cgroup v2 line (hierarchy 0, empty controller list) is used, with its path appended
  // to the mount; v1 lines are ignored.
  EXPECT_EQ(cgroupDirFromProcSelf("12:memory:/a\n0::/user.slice/app.scope\n", "/cg"), "/cg/user.slice/app.scope");
  EXPECT_EQ(cgroupDirFromProcSelf("0::/\n", "/cg"), "/cg");
  // A path that climbs out with ".." is refused with an empty string.
  EXPECT_EQ(cgroupDirFromProcSelf("0::/../../etc\n", "/cg"), "");
  EXPECT_EQ(cgroupDirFromProcSelf("4:memory:/x\n", "/cg"), "") << "cgroup v1 only";
}

// Every level from the leaf up to the mount is read, and the one with least headroom wins, its
// limit becoming the total. Slice: 200 − 190 = 10 MiB. Leaf: 100 − 40 = 60 MiB beats the slice's
// 1000 − 500 = 500. Then the slice's 1000 − 995 = 5 MiB beats the leaf's 60.
TEST(MemoryWarning, AvailabilityTakesTheSmallestHeadroomUpToTheCgroupMount) {
  const auto root = std::filesystem::path(::testing::TempDir()) / "cgroup_tree";
  std::filesystem::remove_all(root);
  const auto mount = root / "cgroup";
  const auto slice = mount / "user.slice";
  const auto leaf = slice / "app.scope";
  std::filesystem::create_directories(leaf);
  std::ofstream(root / "meminfo") << "MemTotal: 8000000 kB\nMemAvailable: 6000000 kB\n";
  // Above the mount: never read, however small.
  std::ofstream(root / "memory.max") << "1000\n";
  std::ofstream(root / "memory.current") << "999\n";
  auto limit = [](const std::filesystem::path& dir, const std::string& max, const std::string& current) {
    std::ofstream(dir / "memory.max") << max << "\n";
    std::ofstream(dir / "memory.current") << current << "\n";
  };
  constexpr std::uint64_t MiB = 1024 * 1024;
  const struct {
    const char* name;
    std::string leafMax, sliceMax, sliceCurrent;
    std::uint64_t available, total;
  } cases[] = {
      {"the limit set on the slice", "max", std::to_string(200 * MiB), std::to_string(190 * MiB), 10 * MiB, 200 * MiB},
      {"the leaf's tighter headroom", std::to_string(100 * MiB), std::to_string(1000 * MiB), std::to_string(500 * MiB),
       60 * MiB, 100 * MiB},
      {"the slice's tighter headroom", std::to_string(100 * MiB), std::to_string(1000 * MiB),
       std::to_string(995 * MiB), 5 * MiB, 1000 * MiB},
      {"no limit anywhere", "max", "max", "0", 6000000ull * 1024, 8000000ull * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The leaf always uses 40 MiB and only its limit varies. Both levels are rewritten in each
    // case, so nothing from the previous case lingers.
    limit(leaf, c.leafMax, std::to_string(40 * MiB));
    limit(slice, c.sliceMax, c.sliceCurrent);
    MemoryAvailabilitySources sources{(root / "meminfo").string(), leaf.string(), 1.0, mount.string()};
    auto r = readMemoryAvailability(sources);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->available, c.available);
    EXPECT_EQ(r->total, c.total);
  }
  // cgroupLevels lists the directory and each parent up to and including the mount, ignoring a
  // trailing slash on the mount. A directory not under the mount yields only itself, and /cgroup2
  // does not count as under /cg.
  EXPECT_EQ(cgroupLevels("/cg/a/b", "/cg/"), (std::vector<std::string>{"/cg/a/b", "/cg/a", "/cg"}));
  EXPECT_EQ(cgroupLevels("/cgroup2/a", "/cg"), (std::vector<std::string>{"/cgroup2/a"})) << "outside the mount";
}

// Counts the sampler's reads of one file through inotify on its folder, so
// the test waits for samples instead of sleeping.
class ReadWatch {
 public:
  // Watches the folder rather than the file because the test replaces the file by rename, which
  // would leave a file watch on the old inode. IN_CLOSE_NOWRITE fires whenever a reader closes a
  // file it opened without writing.
  ReadWatch(const std::filesystem::path& file) : name_(file.filename().string()) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_CLOSE_NOWRITE);
  }
  ~ReadWatch() { ::close(fd_); }
  // True once `file` was read `count` more times.
  bool waitForReads(int count) {
    // Aligned for inotify_event so the casts below are valid; one read can return several events.
    alignas(inotify_event) char buffer[4096];
    while (count > 0) {
      pollfd p{fd_, POLLIN, 0};
      // Gives up after 10 s with no event, so a stalled sampler fails the test instead of hanging
      // it.
      if (::poll(&p, 1, 10000) <= 0) return false;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events on the folder itself carry no name (len 0). Others carry the NUL-padded file
        // name, which is compared up to its terminator.
        if (e->len > 0 && name_ == e->name) --count;
        // Each event is a fixed header followed by len bytes of name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return true;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

// meminfo totals 1000000 kB. 800000 is plenty, 50000 and 60000 are low, 500000 recovers, and 40000
// starts a new episode.
TEST(MemoryWarning, WithoutPressureInformationALowMemoryEpisodeWarnsOnce) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "memory_fallback";
  std::filesystem::create_directories(dir);
  const auto meminfo = dir / "meminfo";
  auto available = [&](int kb) {  // replaced whole, so no sample sees half a file
    std::ofstream(dir / "meminfo.new") << "MemTotal: 1000000 kB\nMemAvailable: " << kb << " kB\n";
    std::filesystem::rename(dir / "meminfo.new", meminfo);
  };
  std::ofstream(dir / "memory.max") << "max\n";
  std::ofstream(dir / "memory.current") << "0\n";
  available(800000);

  int heard = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  const auto id = center.addObserver(this, kDidReceiveMemoryWarningNotification, nullptr,
                                     [&](const base::Notification&) { ++heard; });
  threads::RunLoop& main = threads::RunLoop::main();
  ReadWatch reads(meminfo);
  // A pressure path that does not exist forces the availability fallback.
  ASSERT_TRUE(MemoryPressureMonitor::start("/proc/no-such-pressure", {meminfo.string(), dir.string(), 0.005}));
  EXPECT_EQ(MemoryPressureMonitor::watching(), MemoryPressureMonitor::Source::Availability);
  EXPECT_FALSE(MemoryPressureMonitor::isWatchingKernel());
  // Waiting for two samples of the plentiful file makes sure the baseline is seen before the drop.
  ASSERT_TRUE(reads.waitForReads(2));

  available(50000);
  EXPECT_TRUE(main.runUntil([&] { return heard == 1; }));
  // Five more reads after the warning guarantee that later samples of the low file were taken.
  ASSERT_TRUE(reads.waitForReads(5));
  available(60000);
  ASSERT_TRUE(reads.waitForReads(5));
  // Draining the main loop delivers any warning already posted, so the count below is final.
  main.runUntilIdle();
  EXPECT_EQ(heard, 1) << "one warning for the whole episode";

  available(500000);
  // Samples of the recovered value end the episode before the next drop.
  ASSERT_TRUE(reads.waitForReads(2));
  available(40000);
  EXPECT_TRUE(main.runUntil([&] { return heard == 2; })) << "a new episode warns again";

  MemoryPressureMonitor::stop();
  EXPECT_EQ(MemoryPressureMonitor::watching(), MemoryPressureMonitor::Source::None);
  center.removeObserver(id);
}

// With neither a pressure file nor meminfo, start() returns false and leaves no source, and the
// process carries on.
TEST(MemoryWarning, NothingToWatchIsNotFatal) {
  EXPECT_FALSE(MemoryPressureMonitor::start("/proc/no-such-pressure", {"/proc/no-such-meminfo", "", 1.0}));
  EXPECT_EQ(MemoryPressureMonitor::watching(), MemoryPressureMonitor::Source::None);
}

// One warning comes from a background thread and one from the main thread. Both must be delivered
// through the main run loop, which runUntil pumps.
TEST(MemoryWarning, WarningsReachObserversOnTheMainThread) {
  threads::RunLoop& main = threads::RunLoop::main();
  int heard = 0;
  bool onMain = true;
  auto& center = base::NotificationCenter::defaultCenter();
  const auto id = center.addObserver(this, kDidReceiveMemoryWarningNotification, nullptr,
                                     [&](const base::Notification&) {
                                       ++heard;
                                       // Stays true only if every delivery ran on the main thread.
                                       onMain = onMain && threads::RunLoop::isMainThread();
                                     });
  // The thread is joined first, so its warning is raised before the main-thread one.
  std::thread([] { MemoryPressureMonitor::simulateMemoryWarning(); }).join();
  MemoryPressureMonitor::simulateMemoryWarning();
  EXPECT_TRUE(main.runUntil([&] { return heard == 2; }));
  EXPECT_TRUE(onMain);
  center.removeObserver(id);
}

}  // namespace
}  // namespace platform::device
