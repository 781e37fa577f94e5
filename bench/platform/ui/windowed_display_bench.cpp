// The windowed display's costs, in a virtual X server started here: the CPU
// an idle window uses while the main loop waits, and frames per second
// while a table scrolls, beside the headless display rendering the same
// frames in the same run (their ratio is the window's presentation cost).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/displays/windowed_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;

// Serves 500 rows in every section, reusing cells queued under the identifier "row" and making a
// Subtitle cell only when none is queued, so a scroll mostly refills existing cells instead of
// creating new ones.
class Rows : public ui::TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(ui::TableView&, long) override { return 500; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = ui::TableViewCell::create<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
    // The numbers are offset from the row index: row 0 shows "包裹 1000" and "箱 1".
    cell->textLabel()->setText("包裹 " + std::to_string(indexPath.row + 1000));
    cell->detailTextLabel()->setText("快递柜 12, 箱 " + std::to_string(indexPath.row + 1));
    return cell;
  }
};

// Builds the scrolled screen: a window holding a 500-row table 647 points tall starting 20 points
// down, so 20 + 647 = 667 fills the 375x667 size the headless display uses.
struct Table {
  Table() {
    window = ui::View::create<ui::Window>();
    window->setBackgroundColor(g::kWhiteColor);
    table = ui::View::create<ui::TableView>(g::makeRect(0, 20, 375, 647));
    rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setRowHeight(56);
    window->addSubview(table);
    window->makeKeyAndVisible();
    table->reloadData();
  }
  // Hides the window and resets the shared application so the next benchmark's Table starts from
  // fresh application state.
  ~Table() {
    window->setHidden(true);
    ui::Application::sharedApplication().resetForTesting();
  }
  // One frame's worth of scrolling, wrapping around the content.
  void scrollStep(int frame) { table->setContentOffset({0, static_cast<double>((frame * 7) % 20000)}); }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TableView> table;
  // The table gets the rows through setDataSource; this member keeps a reference to them for the
  // Table's whole life.
  std::shared_ptr<Rows> rows;
};

// Starts one 1200x1600 Xvfb server per process on first call and points DISPLAY at it so
// WindowedDisplay::open connects there; when the start fails the error text is dropped, the
// pointer stays null and every windowed benchmark skips.
std::unique_ptr<courier::testing::XvfbServer>& server() {
  static std::unique_ptr<courier::testing::XvfbServer> instance = [] {
    std::string error;
    auto s = courier::testing::XvfbServer::start(1200, 1600, &error);
    if (s) ::setenv("DISPLAY", s->display().c_str(), 1);
    return s;
  }();
  return instance;
}

// User plus system CPU time of the whole process in seconds; for example 1 s 250000 µs user and 0
// s 500000 µs system give 1.75.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void BM_IdleWindowCpu(benchmark::State& state) {
  if (!server()) return state.SkipWithError("Xvfb cannot start");
  auto display = ui::WindowedDisplay::open();
  if (!display) return state.SkipWithError("no window");
  Table table;
  auto& loop = platform::threads::RunLoop::main();
  // Waits for the first presented frame, with 30 as the limit, so the measured span starts after
  // the window is already showing.
  loop.runUntil([&] { return display->framesPresented() > 0; }, 30);
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpu0 = cpuSeconds();
    const double start = platform::threads::Clock::now();
    // Runs the main loop in its default mode for three seconds of clock time, with nothing
    // changing on screen.
    loop.runModeUntil(platform::threads::kDefaultRunLoopMode, start + 3.0);
    wall += platform::threads::Clock::now() - start;
    cpu += cpuSeconds() - cpu0;
  }
  // CPU time over wall time: 0.06 s of CPU in 3.0 s reads as 2 percent.
  state.counters["cpu_percent"] = 100 * cpu / wall;
  // Counts every frame presented since the display opened, including the ones before the measured
  // span.
  state.counters["frames"] = static_cast<double>(display->framesPresented());
}
// One iteration fixes the measurement at a single three-second idle span.
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ScrollWindowed(benchmark::State& state) {
  if (!server()) return state.SkipWithError("Xvfb cannot start");
  auto display = ui::WindowedDisplay::open();
  if (!display) return state.SkipWithError("no window");
  Table table;
  int frame = 0;
  for (auto _ : state) {
    // The first frame is 1, so the first offset is 7 points; frame 2858 gives 20006 % 20000 = 6
    // and the scroll wraps to the top.
    table.scrollStep(++frame);
    display->presentFrame();
  }
  // A rate counter, so iterations are divided by elapsed time: 600 presented frames in 5 s report
  // 120 fps.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollWindowed)->Unit(benchmark::kMillisecond);

void BM_ScrollHeadless(benchmark::State& state) {
  // The same 375x667 screen at scale 2 with the status bar drawn; render returns the image, which
  // DoNotOptimize keeps from being discarded.
  ui::HeadlessDisplay display({375, 667}, 2);
  display.setDrawsStatusBar(true);
  Table table;
  int frame = 0;
  for (auto _ : state) {
    table.scrollStep(++frame);
    auto image = display.render();
    benchmark::DoNotOptimize(image);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollHeadless)->Unit(benchmark::kMillisecond);

}  // namespace
