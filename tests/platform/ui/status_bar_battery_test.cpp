// The status bar's battery is the machine's: filled to its charge, with a
// bolt while plugged in, and full where there is no battery.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/device/battery_monitor.h"
#include "platform/graphics/context.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/displays/status_bar_drawing.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "tests/support/temp_dir.h"

namespace platform::ui {
namespace {

namespace g = platform::graphics;
namespace device = platform::device;

class StatusBarBatteryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    device::BatteryMonitor::replaceShared(nullptr);
    threads::RunLoop::main().runUntilIdle();
  }
  // The status bar drawn over a machine whose power supplies are `files`.
  g::Context drawnWith(const std::map<std::string, std::string>& files) {
    courier::testing::TempDir root("power");
    for (const auto& [name, contents] : files) root.writeFile(name, contents);
    auto options = device::BatteryMonitor::defaultOptions();
    options.powerSupplyRoot = root.path();
    options.upowerOnSessionBus = true;  // not this machine's UPower
    auto monitor = device::BatteryMonitor::create(options);
    const bool battery = files.count("BAT0/capacity") > 0;
    EXPECT_TRUE(threads::RunLoop::main().runUntil([&] { return monitor->status().present == battery; }, 30));
    device::BatteryMonitor::replaceShared(monitor);
    g::Context context(g::Size{375, kStatusBarHeight}, 2);
    drawStatusBar(context, 375);
    return context;
  }
  // Ink at a point of the status bar (black on a clear ground).
  static bool inked(const g::Context& context, g::Point p) { return context.colorAt(p).alpha > 0.5; }
};

TEST_F(StatusBarBatteryTest, TheBatteryShowsTheMachinesCharge) {
  // The body spans x 343 to 365 (its fill 345 to 363), y 6 to 15.
  const g::Point nearlyEmptyEnd{347, 10.5}, fullEnd{361, 10.5}, bolt{338, 10.5};
  const struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    bool halfway, full, plugged;
  } cases[] = {
      {"a desktop without a battery draws it full", {{"AC/online", "1\n"}}, true, true, false},
      {"a quarter, running down", {{"BAT0/capacity", "25\n"}, {"BAT0/status", "Discharging\n"}}, true, false, false},
      {"a quarter, charging", {{"BAT0/capacity", "25\n"}, {"BAT0/status", "Charging\n"}}, true, false, true},
      {"full on mains", {{"BAT0/capacity", "100\n"}, {"BAT0/status", "Full\n"}}, true, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const g::Context context = drawnWith(test.files);
    EXPECT_EQ(inked(context, nearlyEmptyEnd), test.halfway);
    EXPECT_EQ(inked(context, fullEnd), test.full);
    EXPECT_EQ(inked(context, bolt), test.plugged);
  }
}

}  // namespace
}  // namespace platform::ui
