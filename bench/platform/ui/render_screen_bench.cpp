// Frames per second of the headless display drawing a full 375 x 667
// screen at scale 2: a table of 12 rows with title and subtitle labels.
// "Composite" reuses the drawn contents of the views; "Redraw" redraws
// every cell's labels each frame, as when all rows change; "Scroll" moves
// every row each frame, so that the whole screen is repainted.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"

namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;

// Reports 12 rows and reuses cells by the identifier "row", creating a Subtitle cell only when
// none can be dequeued. Row 0 shows "Parcel 1000" over "Cabinet 12, box 1".
class Rows : public ui::TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(ui::TableView&, long) override { return 12; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = ui::TableViewCell::create<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
    cell->textLabel()->setText("Parcel " + std::to_string(indexPath.row + 1000));
    cell->detailTextLabel()->setText("Cabinet 12, box " + std::to_string(indexPath.row + 1));
    return cell;
  }
};

// Builds a full-screen table whose row height, 667 / 12 ≈ 55.6, makes exactly 12 rows fill the
// screen. It settles and renders once so the first frame's work is not timed. display is declared
// first, so it exists before the views are made and is destroyed after them.
struct Screen {
  Screen() : display({375, 667}, 2) {
    window = ui::View::create<ui::Window>();
    window->setBackgroundColor(g::kWhiteColor);
    table = ui::View::create<ui::TableView>(g::makeRect(0, 0, 375, 667));
    rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setRowHeight(667.0 / 12);
    window->addSubview(table);
    window->makeKeyAndVisible();
    table->reloadData();
    display.settle();
    display.render();
  }
  // Hides the window and resets the application so the next benchmark's Screen starts from an
  // empty state.
  ~Screen() {
    window->setHidden(true);
    ui::Application::sharedApplication().resetForTesting();
  }

  ui::HeadlessDisplay display;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<Rows> rows;
};

// Depth-first over the subtree, marking every Label for display so the next render redraws its
// contents rather than reusing them.
void markLabels(ui::View& view) {
  if (dynamic_cast<ui::Label*>(&view)) view.setNeedsDisplay();
  for (const auto& s : view.subviews()) markLabels(*s);
}

void BM_RenderScreenComposite(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    auto image = screen.display.render();
    benchmark::DoNotOptimize(image);
  }
  // fps is iterations divided by the run's time, for example 500 frames in 2 s gives 250.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderScreenComposite)->Unit(benchmark::kMillisecond);

void BM_RenderScreenRedraw(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    markLabels(*screen.table);
    auto image = screen.display.render();
    benchmark::DoNotOptimize(image);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderScreenRedraw)->Unit(benchmark::kMillisecond);

void BM_RenderScreenScroll(benchmark::State& state) {
  Screen screen;
  int frame = 0;
  for (auto _ : state) {
    // The offset alternates 1.0, 0.0, 1.0, … from the first frame on, so every frame moves each
    // row by one point.
    screen.table->setContentOffset({0, (++frame % 2) ? 1.0 : 0.0});
    auto image = screen.display.render();
    benchmark::DoNotOptimize(image);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderScreenScroll)->Unit(benchmark::kMillisecond);

}  // namespace
