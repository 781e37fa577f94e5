// Shared set-up of the pull-to-refresh tests: a headless screen with a test
// clock, a visible window holding a table of plain rows, user settings in a
// fresh temporary file, and finger gestures that pull or push the table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/user_defaults.h"
#include "platform/threads/clock.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"

namespace courier::refresh::testing {

namespace g = platform::graphics;
namespace ui = platform::ui;

// `rows` rows of 44 points, each titled with its number.
class RowsDataSource : public ui::TableViewDataSource {
 public:
  explicit RowsDataSource(long rows) : rows(rows) {}
  long tableViewNumberOfRowsInSection(ui::TableView&, long) override { return rows; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& tableView, const ui::IndexPath& indexPath) override {
    auto cell = tableView.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "row");
    cell->textLabel()->setText("第 " + std::to_string(indexPath.row + 1) + " 行");
    return cell;
  }
  long rows;
};

class RefreshTest : public ::testing::Test {
 protected:
  static constexpr double kTableHeight = 480;

  void SetUp() override {
    settingsFile_ = std::filesystem::temp_directory_path() /
                    ("refresh-test-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".plist");
    std::filesystem::remove(settingsFile_);
    platform::base::UserDefaults::resetStandardUserDefaults(settingsFile_);
    ui::Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<ui::HeadlessDisplay>(g::Size{320, 568}, 2);
    window_ = ui::View::create<ui::Window>();
    window_->setBackgroundColor(g::kWhiteColor);
    window_->makeKeyAndVisible();
    rows_ = std::make_shared<RowsDataSource>(30);
    table_ = makeTable();
    window_->addSubview(table_);
  }

  void TearDown() override {
    if (window_) window_->setHidden(true);
    table_.reset();
    window_.reset();
    display_->settle();
    display_.reset();
    ui::Application::sharedApplication().resetForTesting();
    std::filesystem::remove(settingsFile_);
  }

  std::shared_ptr<ui::TableView> makeTable() {
    auto table = ui::TableView::create<ui::TableView>(g::makeRect(0, 0, 320, kTableHeight),
                                                      ui::TableViewStyle::Plain);
    table->setDataSource(rows_);
    table->reloadData();
    return table;
  }

  // A slow drag (no fling) by `distance` points downwards (negative: up);
  // the finger rests before it lifts, so the release carries no speed.
  void dragBy(double distance, bool release = true) {
    const g::Point start{160, distance > 0 ? 60.0 : 420.0};
    display_->touchDown(start);
    constexpr int kSteps = 20;
    for (int i = 1; i <= kSteps; ++i) {
      clock_->advance(0.05);
      display_->touchMove({start.x, start.y + distance * i / kSteps});
    }
    if (!release) return;
    clock_->advance(0.3);  // rest, so the release carries no speed
    display_->touchMove({start.x, start.y + distance});
    display_->touchUp({start.x, start.y + distance});
  }

  platform::threads::ScopedTestClock clock_;
  std::filesystem::path settingsFile_;
  std::unique_ptr<ui::HeadlessDisplay> display_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<RowsDataSource> rows_;
  std::shared_ptr<ui::TableView> table_;
};

}  // namespace courier::refresh::testing
