// What the accessibility bus costs a frame when no screen reader listens:
// the parcel list of `parcels` parcels scrolled a few points and rendered,
// `frames` times, first with the application off the bus, then registered
// on a private accessibility bus (at-spi-bus-launcher on a private session
// bus) that nobody reads.
//
//   courier_accessibility_frame_bench [frames=600] [parcels=200]
//
// Prints the median and mean time of a frame for both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/cy_http.h"
#include "app/rv_basic_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_package_controller.h"
#include "bench/app/parcel_list_reply.h"
#include "http/nk_download_cache.h"
#include "platform/base/app_folders.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"
#include "tests/app/service_peer.h"
#include "tests/support/accessibility_bus_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace courier::app;
namespace ui = platform::ui;
using platform::base::Value;
using Clock = std::chrono::steady_clock;

// Spins the main run loop until the condition holds or the seconds run out; callers that need the
// condition stop with exit code 1 when it returns false.
bool runUntil(const std::function<bool()>& condition, double seconds = 120) {
  return platform::threads::RunLoop::main().runUntil(condition, seconds);
}

// Milliseconds a frame over one measured run.
struct FrameTimes {
  double median = 0;
  double mean = 0;
};

// Scrolls the table down and back a few points a frame and renders each.
FrameTimes measure(ui::HeadlessDisplay& display, ui::TableView& table, int frames) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(frames));
  // The starting offset is put back after the run, so each run starts from the same place.
  const double top = table.contentOffset().y;
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    // Offsets cycle from 0 to 597 points below the start in 3-point steps and wrap every 200
    // frames, so long runs revisit the same rows.
    table.setContentOffset({0, top + 3.0 * (i % 200)});
    // Work queued by the offset change runs before the render, so it is counted in the frame's
    // time.
    platform::threads::RunLoop::main().runUntilIdle();
    (void)display.render();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  table.setContentOffset({0, top});
  std::sort(times.begin(), times.end());
  // The median is the element at half the sorted count: index 300 for 600 frames.
  return {times[times.size() / 2], std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size())};
}

}  // namespace

int main(int argc, char** argv) {
  // std::max turns a zero, negative or non-numeric argument into 1, since atoi yields 0 for text
  // that is not a number.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

  // A temporary home for settings and caches; the session bus address points at a path that does
  // not exist.
  courier::testing::TempDir home{"courier-a11y-bench"};
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/courier-a11y-bench", 1);
  platform::base::AppFolders::setHomeForTesting(home.path());
  platform::base::UserDefaults::resetStandardUserDefaults(home.file("settings.plist"));
  (void)courier::http::NKDownloadCache::sharedCache();
  std::string error;
  auto* peer = courier::app::testing::ServicePeer::shared(&error);
  auto bus = courier::testing::AccessibilityBusPeer::start(&error);
  if (!peer || !bus) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  cyHttp::setServiceHost(peer->host());

  const std::string page = courier::app::bench::parcelListReply(count);
  peer->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", kQueryExpressesURI}, {"body", page}, {"times", 1}})})}}));

  // A 320 by 568 point display at scale 2.
  ui::HeadlessDisplay display(platform::graphics::Size{320, 568}, 2);
  auto window = ui::View::create<ui::Window>();
  // Logging in leads to the main tab bar; the run waits until the login screen presents it and at
  // most one window is left visible.
  RVBasicController::setMainScreenProvider([] { return RVMainTabBarController::getMain(); });
  auto login = RVBasicController::EnterView();
  window->setRootViewController(login);
  window->makeKeyAndVisible();
  display.settle();
  login->doRequestLoginInScene(std::string("13800138000"), std::string("123456"));
  auto main = RVMainTabBarController::getMain();
  if (!runUntil([&] { return login->presentedViewController() == main; })) return 1;
  runUntil([] { return ui::Application::sharedApplication().visibleWindows().size() <= 1; });
  display.settle();
  const auto size = display.size();
  // Taps half the width across, 20 points above the bottom edge (160, 548 on this display), then
  // reads the parcel screen from the tab bar.
  display.tap({size.width / 6 * 3, size.height - 20});
  auto screen = main->package();
  // Measuring starts only once every parcel has reached the screen's data source.
  if (!runUntil([&] { return static_cast<int>(screen->dataSource().count()) == count; })) return 1;
  display.settle();
  auto& table = *screen->mainTable();

  (void)measure(display, table, frames / 4);  // warm the caches
  // Each measured run follows a quarter-length warm-up run whose times are dropped.
  const FrameTimes off = measure(display, table, frames);
  ::setenv("AT_SPI_BUS_ADDRESS", bus->address().c_str(), 1);
  // The application is registered on the private bus only after the first measured run, so those
  // figures have no bus at all.
  if (!ui::accessibility_bus::AccessibilityBus::start("courier-bench", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  (void)measure(display, table, frames / 4);
  const FrameTimes on = measure(display, table, frames);
  // Leaves the bus again before the results are printed.
  ui::accessibility_bus::AccessibilityBus::stop();

  std::printf("parcel list of %d parcels, %d frames each\n", count, frames);
  std::printf("off the accessibility bus: median %.3f ms, mean %.3f ms a frame\n", off.median, off.mean);
  std::printf("on the bus, nobody reading: median %.3f ms, mean %.3f ms a frame\n", on.median, on.mean);
  std::fflush(stdout);
  return 0;
}
