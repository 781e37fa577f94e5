// The application started in a desktop session that has no D-Bus session
// bus (an X server, no DBUS_SESSION_BUS_ADDRESS, no bus socket): it shows
// its window and runs, and neither it nor the libraries under it (SDL's
// video, the accessibility bridge) launch a bus. The run is traced so that
// even an attempt shows where no dbus-launch is installed.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

using courier::testing::SpawnOptions;
using courier::testing::Subprocess;
using courier::testing::TempDir;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Processes whose environment holds `entry`.
std::vector<pid_t> processesWithEnvironment(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    const std::string name = dir.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environment = readFile(dir.path() / "environ");
    std::size_t at = 0;
    while (at < environment.size()) {
      const std::size_t end = environment.find('\0', at);
      if (environment.compare(at, (end == std::string::npos ? environment.size() : end) - at, entry) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return found;
}

TEST(NoSessionBus, TheApplicationLaunchesNoBusOfItsOwn) {
  std::string why;
  auto xvfb = courier::testing::XvfbServer::start(1200, 1600, &why);
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start here: " << why;
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";

  TempDir home("courier-nobus");
  std::filesystem::create_directories(home.file("run"));
  const std::string trace = home.file("trace.txt");
  const std::string log = home.file("courier.log");
  courier::testing::ScopedEnvironment environment;
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "WAYLAND_DISPLAY"}) {
    environment.unset(name);
  }
  SpawnOptions options;
  options.environment = {{"DISPLAY", xvfb->display()},
                         {"HOME", home.path()},
                         {"COURIER_HOME", home.file("app")},
                         {"XDG_RUNTIME_DIR", home.file("run")}};
  options.logPath = log;
  auto app = Subprocess::spawn({"/usr/bin/strace", "-f", "-qq", "-e", "trace=execve", "-o", trace, COURIER_APP_BINARY},
                               options, &why);
  ASSERT_TRUE(app) << why;
  // The last thing start-up tells: the screen reader's bus was looked for,
  // after SDL's video had started.
  bool started = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       std::chrono::steady_clock::now() < deadline && app->isRunning();
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    if (readFile(log).find("screen readers cannot reach the window") != std::string::npos) {
      started = true;
      break;
    }
  }
  ASSERT_TRUE(started) << "the application did not start; its log:\n" << readFile(log);
  EXPECT_TRUE(app->isRunning()) << readFile(log);
  app->stop();

  const std::string traced = readFile(trace);
  EXPECT_EQ(traced.find("dbus-launch"), std::string::npos) << "a bus was launched:\n" << traced;
  EXPECT_EQ(traced.find("dbus-daemon"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("at-spi-bus-launcher"), std::string::npos) << traced;
  const auto survivors = processesWithEnvironment("HOME=" + home.path());
  for (pid_t pid : survivors) ::kill(pid, SIGKILL);  // a launched bus outlives the application
  EXPECT_TRUE(survivors.empty()) << survivors.size() << " processes of the application outlived it";
  EXPECT_FALSE(std::filesystem::exists(home.file(".dbus"))) << "a bus address was left for the session";
  EXPECT_TRUE(std::filesystem::is_empty(home.file("run"))) << "a socket was left in the runtime folder";
}

}  // namespace
