/*
 * Exercises TableView with a data source that is also its delegate: cell creation and reuse while
 * scrolling, row and header geometry, tap selection with animated deselection, swipe-to-delete,
 * and section header reuse and pinning. RowsSource serves rows from nested string vectors and
 * counts the cells it builds when the reuse queue is empty; on a delete commit it removes the row
 * and reloads. TableViewTest places a 440-point-high plain table with 100 rows at y 64 under
 * root_. Taps go through rowCenter, which turns a row's rect into a point in the coordinates the
 * display takes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

class CountingCell : public TableViewCell {
 public:
  // The base implementation runs first, then reuses counts how many times the table has handed
  // this cell back through the reuse queue.
  void prepareForReuse() override {
    TableViewCell::prepareForReuse();
    ++reuses;
  }
  int reuses = 0;
};

// Sections of numbered rows; cells dequeued by one identifier.
class RowsSource : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::vector<std::string>> sections;
  int cellsMade = 0;
  bool editable = true;
  std::vector<IndexPath> selected;
  std::vector<IndexPath> committed;

  long numberOfSectionsInTableView(TableView&) override { return static_cast<long>(sections.size()); }
  long tableViewNumberOfRowsInSection(TableView&, long section) override {
    return static_cast<long>(sections[static_cast<std::size_t>(section)].size());
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                const IndexPath& p) override {
    // A cell is built only when the "RowCell" queue is empty, so cellsMade counts the cells that
    // ever existed, not the rows shown.
    auto cell = table.dequeueReusableCellWithIdentifier("RowCell");
    if (!cell) {
      cell = TableViewCell::create<CountingCell>(TableViewCellStyle::Default, "RowCell");
      ++cellsMade;
    }
    // Every cell returned, fresh or reused, gets its row's text here, so a recycled cell never
    // keeps the label of an earlier row.
    cell->textLabel()->setText(sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]);
    return cell;
  }
  bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
  void tableViewCommitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                                   const IndexPath& p) override {
    ASSERT_EQ(style, TableViewCellEditingStyle::Delete);
    committed.push_back(p);
    // The model shrinks before reloadData, so the table rereads the section one row shorter; p.row
    // indexes that section's rows.
    auto& rows = sections[static_cast<std::size_t>(p.section)];
    rows.erase(rows.begin() + p.row);
    table.reloadData();
  }
  std::optional<double> tableViewHeightForHeaderInSection(TableView&, long section) override {
    // The header of section 0 is 16 points high and every other header 15, and the geometry test
    // relies on that difference.
    return section == 0 ? 16.0 : 15.0;
  }
  void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& p) override {
    selected.push_back(p);
    // Deselecting at once, with animation, leaves no selected row after a tap and starts the
    // highlight fade that the deselection test samples.
    table.deselectRowAtIndexPath(p, true);
  }
};

class TableViewTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    table_ = TableView::create({{0, 64}, {320, 440}}, TableViewStyle::Plain);
    source_ = std::make_shared<RowsSource>();
    std::vector<std::string> rows;
    // There are 100 rows, far more than fit, each labelled with its row number.
    for (int i = 0; i < 100; ++i) rows.push_back("第" + std::to_string(i) + "行");
    source_->sections = {rows};
    table_->setDataSource(source_);
    table_->setDelegate(source_);
    root_->addSubview(table_);
    table_->reloadData();
  }
  graphics::Point rowCenter(const IndexPath& p) {
    graphics::Rect r = table_->rectForRowAtIndexPath(p);
    // Passing nullptr converts into the coordinates that display_->tap takes.
    return table_->convertPointTo(graphics::center(r), nullptr);
  }
  std::shared_ptr<TableView> table_;
  std::shared_ptr<RowsSource> source_;
};

TEST_F(TableViewTest, ScrollingRecyclesCellsThroughTheReuseQueue) {
  auto first = table_->visibleCells();
  ASSERT_EQ(first.size(), 10u);  // 440 / 44
  EXPECT_EQ(source_->cellsMade, 10);
  // The first ten cells' addresses let the test tell later whether the same objects came back.
  std::set<TableViewCell*> pool;
  for (auto& c : first) pool.insert(c.get());

  table_->setContentOffset({0, 16 + 44 * 50});  // below the 16-point section header
  auto later = table_->visibleCells();
  ASSERT_EQ(later.size(), 10u);
  EXPECT_EQ(source_->cellsMade, 10) << "rows further down reuse the cells that left the screen";
  for (auto& c : later) {
    EXPECT_TRUE(pool.count(c.get())) << "a recycled cell";
    EXPECT_GE(static_cast<CountingCell&>(*c).reuses, 1) << "prepareForReuse ran";
  }
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 50})->textLabel()->text(), "第50行");
  // Row 0 is far above the visible area, so it has no cell.
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0}), nullptr);
  EXPECT_EQ(table_->indexPathsForVisibleRows().front(), (IndexPath{0, 50}));
}

TEST_F(TableViewTest, GeometryFollowsTheDelegateHeights) {
  // In two sections, header 0 spans 0 to 16, rows a and b span 16 to 60 and 60 to 104, header 1
  // spans 104 to 119 at 15 points, and row c spans 119 to 163. With 44-point rows that makes the
  // content 163 points tall.
  source_->sections = {{"a", "b"}, {"c"}};
  table_->reloadData();
  EXPECT_EQ(table_->rectForHeaderInSection(0), graphics::makeRect(0, 0, 320, 16));
  EXPECT_EQ(table_->rectForRowAtIndexPath({0, 1}), graphics::makeRect(0, 60, 320, 44));
  EXPECT_EQ(table_->rectForHeaderInSection(1), graphics::makeRect(0, 104, 320, 15));
  EXPECT_EQ(table_->rectForRowAtIndexPath({1, 0}).origin.y, 119);
  EXPECT_EQ(table_->contentSize().height, 163);
}

TEST_F(TableViewTest, TapSelectsTheRowUnderTheFinger) {
  display_->tap(rowCenter({0, 2}));
  ASSERT_EQ(source_->selected.size(), 1u);
  EXPECT_EQ(source_->selected.front(), (IndexPath{0, 2}));
  EXPECT_FALSE(table_->indexPathForSelectedRow().has_value()) << "deselected by the delegate";
}

TEST_F(TableViewTest, AnimatedDeselectionFadesTheHighlightOut) {
  graphics::Point row = rowCenter({0, 2});
  // The pixel is sampled at x 300 points (pixel 600) on the row's center line: red near 1 is the
  // white background, and a lower red is the grey highlight.
  auto red = [&] {  // at the row's right end, clear of its text
    return display_->snapshot().pixelColor(300 * 2, static_cast<int>(row.y * 2)).red;
  };
  display_->tap(row);  // the delegate deselects with animation
  double justAfter = red();
  EXPECT_LT(justAfter, 0.99) << "the grey highlight is still partly there";
  // Half the fade duration in, the red must lie between the value just after the tap and white.
  display_->step(TableViewCell::kDeselectFadeDuration / 2);
  double midway = red();
  EXPECT_GT(midway, justAfter) << "it fades rather than vanishing at the end";
  EXPECT_LT(midway, 0.99);
  display_->step(TableViewCell::kDeselectFadeDuration);
  EXPECT_GT(red(), 0.99) << "gone after the fade";

  // Selected again while fading: the highlight is whole, not stuck half-faded.
  auto cell = table_->cellForRowAtIndexPath({0, 2});
  // Select with animation, deselect with animation, then select without it: a second later the
  // last call must have left the full highlight, red 217/255 ≈ 0.851.
  cell->setSelected(true, true);
  cell->setSelected(false, true);
  cell->setSelected(true, false);
  display_->step(1.0);
  EXPECT_NEAR(red(), 217 / 255.0, 0.01);
}

TEST_F(TableViewTest, SwipeRevealsDeleteAndCommitsTheRow) {
  graphics::Point row = rowCenter({0, 1});
  // A 150-point leftward drag along row 1's center line in six moves over 0.15 s must read as a
  // delete swipe, not as a scroll or a tap.
  display_->drag({300, row.y}, {150, row.y}, 6, 0.15);
  ASSERT_EQ(table_->indexPathForDeleteConfirmation(), (IndexPath{0, 1}));
  auto cell = table_->cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(cell && cell->showingDeleteConfirmation());
  EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), kTableViewDeleteButtonTitle);
  EXPECT_EQ(table_->contentOffset().y, 0) << "a sideways swipe does not scroll";
  EXPECT_TRUE(source_->selected.empty());

  auto button = cell->deleteConfirmationButton();
  // Tapping the button commits the deletion; RowsSource removes row 1 and reloads, so the row now
  // at index 1 shows row 2's label.
  display_->tap(screenCenter(button));
  EXPECT_EQ(source_->committed, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_FALSE(table_->indexPathForDeleteConfirmation());
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "第2行");
}

TEST_F(TableViewTest, TapElsewhereHidesDeleteWithoutSelecting) {
  graphics::Point row = rowCenter({0, 3});
  display_->drag({300, row.y}, {150, row.y}, 6, 0.15);
  ASSERT_TRUE(table_->indexPathForDeleteConfirmation());
  // Row 6 lies away from the confirmation, so this tap only dismisses it.
  display_->tap(rowCenter({0, 6}));
  EXPECT_FALSE(table_->indexPathForDeleteConfirmation());
  EXPECT_TRUE(source_->selected.empty());
  EXPECT_TRUE(source_->committed.empty());
}

TEST_F(TableViewTest, RowsThatCannotBeEditedIgnoreTheSwipe) {
  // With this flag off, tableViewCanEditRowAtIndexPath answers false for every row.
  source_->editable = false;
  graphics::Point row = rowCenter({0, 1});
  display_->drag({300, row.y}, {150, row.y}, 6, 0.15);
  EXPECT_FALSE(table_->indexPathForDeleteConfirmation());
}

// Section bands made by the delegate and reused by identifier.
class BandSource : public RowsSource {
 public:
  int bandsMade = 0;
  std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& table, long section) override {
    // Headers are dequeued by their own identifier, separate from the cells' identifier, and a
    // band is built only when none is queued.
    auto band = table.dequeueReusableHeaderFooterViewWithIdentifier("CabinetHeaderID");
    if (!band) {
      band = TableViewHeaderFooterView::create("CabinetHeaderID");
      ++bandsMade;
    }
    // The label is set on every band returned, so a reused band shows the number of its new
    // section.
    band->textLabel()->setText("小区" + std::to_string(section));
    return band;
  }
  // Every header is 38 points high, in both tables below.
  std::optional<double> tableViewHeightForHeaderInSection(TableView&, long) override { return 38.0; }
};

TEST_F(ControlsTest, SectionHeadersAreReusedByIdentifier) {
  auto table = TableView::create({{0, 0}, {320, 200}}, TableViewStyle::Grouped);
  auto source = std::make_shared<BandSource>();
  // Thirty one-row sections go into a 200-point-high table, so most headers start off-screen.
  for (int s = 0; s < 30; ++s) source->sections.push_back({"x"});
  table->setDataSource(source);
  table->setDelegate(source);
  root_->addSubview(table);
  table->reloadData();
  // The table is laid out once so that the first headers exist before the count is taken.
  table->layoutIfNeeded();
  int first = source->bandsMade;
  EXPECT_GT(first, 0);
  // Scrolling to section 20's header brings in new headers, and bandsMade staying the same shows
  // they all came from the queue.
  table->setContentOffset({0, table->rectForHeaderInSection(20).origin.y});
  EXPECT_EQ(source->bandsMade, first);
  auto band = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerViewForSection(20));
  ASSERT_TRUE(band);
  EXPECT_EQ(band->textLabel()->text(), "小区20");
}

TEST_F(ControlsTest, PlainTableHeadersStayAtTheTopOfTheirSection) {
  auto table = TableView::create({{0, 0}, {320, 200}}, TableViewStyle::Plain);
  auto source = std::make_shared<BandSource>();
  source->sections = {std::vector<std::string>(10, "a"), std::vector<std::string>(10, "b")};
  table->setDataSource(source);
  table->setDelegate(source);
  root_->addSubview(table);
  table->reloadData();
  table->setContentOffset({0, 100});
  EXPECT_EQ(table->headerViewForSection(0)->frame().origin.y, 100) << "pinned under the top edge";
  // Near the end of section 0 the next header pushes it up.
  double section1 = table->rectForHeaderInSection(1).origin.y;
  // With 38-point headers and 44-point rows, section 1's header starts at 38 + 10×44 = 478. At
  // offset 468, section 0's header is pushed up to 478 − 38 = 440, so its bottom touches the next
  // header rather than staying pinned at 468.
  table->setContentOffset({0, section1 - 10});
  EXPECT_EQ(table->headerViewForSection(0)->frame().origin.y, section1 - 38);
}

}  // namespace
}  // namespace platform::ui
