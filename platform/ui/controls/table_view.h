// A scrolling list of rows in sections (plain or grouped) filled by a data
// source, with section headers and footers, a table header and footer view,
// reusable cells, selection, and swipe-to-delete. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/controls/index_path.h"
#include "platform/ui/controls/table_view_cell.h"

namespace platform::ui {

class SwipeGestureRecognizer;
class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

// Title of the delete button a swipe reveals, unless the delegate names one.
inline constexpr const char* kTableViewDeleteButtonTitle = "删除";

// Rows come from the data source. The two required operations are pure.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long tableViewNumberOfRowsInSection(TableView& tableView, long section) = 0;
  // The cell for a row (dequeue one by identifier, or make a new one).
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(
      TableView& tableView, const IndexPath& indexPath) = 0;
  virtual long numberOfSectionsInTableView(TableView& /*tableView*/) { return 1; }
  // Empty: no title.
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView& /*tableView*/,
                                                                      long /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView& /*tableView*/,
                                                                      long /*section*/) {
    return std::nullopt;
  }
  // Rows are not editable unless the data source says so.
  virtual bool tableViewCanEditRowAtIndexPath(TableView& /*tableView*/,
                                              const IndexPath& /*indexPath*/) {
    return false;
  }
  // The delete button of a swiped row was tapped.
  virtual void tableViewCommitEditingStyle(TableView& /*tableView*/,
                                           TableViewCellEditingStyle /*style*/,
                                           const IndexPath& /*indexPath*/) {}
};

// Layout answers (empty: the table's default) and events.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView& /*tableView*/,
                                                                 const IndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForHeaderInSection(TableView& /*tableView*/,
                                                                  long /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForFooterInSection(TableView& /*tableView*/,
                                                                  long /*section*/) {
    return std::nullopt;
  }
  // Null: the title (if any) in a standard header.
  virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& /*tableView*/,
                                                                long /*section*/) {
    return nullptr;
  }
  virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView& /*tableView*/,
                                                                long /*section*/) {
    return nullptr;
  }
  virtual void tableViewWillDisplayCell(TableView& /*tableView*/, TableViewCell& /*cell*/,
                                        const IndexPath& /*indexPath*/) {}
  virtual void tableViewDidSelectRowAtIndexPath(TableView& /*tableView*/,
                                                const IndexPath& /*indexPath*/) {}
  virtual void tableViewDidDeselectRowAtIndexPath(TableView& /*tableView*/,
                                                  const IndexPath& /*indexPath*/) {}
  // Empty: Delete for editable rows.
  virtual std::optional<TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(
      TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    return std::nullopt;
  }
};

class TableView : public ScrollView {
 public:
  // Two-phase creation with a style.
  template <class T = TableView>
  static std::shared_ptr<T> create(const graphics::Rect& frame, TableViewStyle style) {
    auto table = std::make_shared<T>();
    table->setUpLayer();
    table->initWithFrame(frame, style);
    return table;
  }
  virtual void initWithFrame(const graphics::Rect& frame, TableViewStyle style);
  void initWithFrame(const graphics::Rect& frame) override;

  TableViewStyle style() const { return style_; }

  // Not owned.
  TableViewDataSource* dataSource() const;
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  TableViewDelegate* tableDelegate() const;
  // Also the scroll view's delegate.
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

  // --- Default sizes (used when the delegate does not answer) ---
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double height);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double height);

  // --- Look ---
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style);
  graphics::Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(graphics::Color color);
  graphics::EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const graphics::EdgeInsets& insets);
  graphics::EdgeInsets layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(const graphics::EdgeInsets& insets) { layoutMargins_ = insets; }
  // Above the first section / below the last, scrolling with the rows.
  const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);

  // --- Data ---
  // Forgets every row and asks the data source again (the on-screen cells
  // go back to their reuse queues, each kept to a screenful).
  void reloadData();
  // Asks the data source for fresh cells of these rows.
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                              TableViewRowAnimation animation);
  long numberOfSections();
  long numberOfRowsInSection(long section);

  // --- Reuse ---
  // A cell put aside under `identifier` (prepareForReuse already called),
  // or null when none is waiting.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(
      const std::string& identifier);

  // --- Rows on screen ---
  // Cells of the rows that intersect the visible area, in row order.
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  // The cell of a visible row, else null.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
  // The row at a point of the content, if any.
  std::optional<IndexPath> indexPathForRowAtPoint(graphics::Point point);
  // In content coordinates.
  graphics::Rect rectForRowAtIndexPath(const IndexPath& indexPath);
  graphics::Rect rectForSection(long section);
  graphics::Rect rectForHeaderInSection(long section);
  graphics::Rect rectForFooterInSection(long section);
  // The header or footer view on show for a section, else null.
  std::shared_ptr<View> headerViewForSection(long section);
  std::shared_ptr<View> footerViewForSection(long section);
  void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position,
                              bool animated);

  // --- Selection ---
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool value) { allowsSelection_ = value; }
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  // By code: the delegate is not told.
  void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                            TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

  // --- Swipe to delete ---
  // The row whose delete button shows, if any.
  std::optional<IndexPath> indexPathForDeleteConfirmation() const { return deleteRow_; }
  // Hides the delete button (also on any touch elsewhere and on reload).
  void hideDeleteConfirmation();

  // --- View overrides ---
  void setContentOffset(graphics::Point offset) override;
  using ScrollView::setContentOffset;
  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 private:
  struct SectionGeometry {
    double headerTop = 0;
    double headerHeight = 0;
    std::vector<double> rowTops;
    std::vector<double> rowHeights;
    double footerTop = 0;
    double footerHeight = 0;
  };
  void ensureGeometry();
  void computeGeometry();
  // Row and section positions are recomputed at the next layout.
  void invalidateGeometry();
  void layoutVisibleContent();
  void recycleCell(const std::shared_ptr<TableViewCell>& cell);
  std::shared_ptr<TableViewCell> makeCell(const IndexPath& indexPath);
  std::shared_ptr<View> makeSupplementary(long section, bool header);
  void configureSeparator(TableViewCell& cell, const IndexPath& indexPath);
  void handleSwipe();
  void commitDelete(IndexPath indexPath);
  double defaultHeaderHeight(long section, bool hasTitle) const;
  double defaultFooterHeight(long section, bool hasTitle) const;

  TableViewStyle style_ = TableViewStyle::Plain;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = kTableViewDefaultRowHeight;
  double sectionHeaderHeight_ = -1;  // negative: the style's default
  double sectionFooterHeight_ = -1;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  graphics::Color separatorColor_{0.78, 0.78, 0.8, 1};
  graphics::EdgeInsets separatorInset_{0, 15, 0, 0};
  bool separatorInsetSet_ = false;
  graphics::EdgeInsets layoutMargins_{8, 15, 8, 15};
  std::shared_ptr<View> tableHeaderView_;
  std::shared_ptr<View> tableFooterView_;
  std::shared_ptr<View> backgroundView_;
  bool allowsSelection_ = true;

  bool geometryValid_ = false;
  std::vector<SectionGeometry> sections_;
  double contentHeight_ = 0;

  std::map<IndexPath, std::shared_ptr<TableViewCell>> visibleCells_;
  std::map<long, std::shared_ptr<View>> visibleHeaders_;
  std::map<long, std::shared_ptr<View>> visibleFooters_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusableCells_;
  // The most cells on show at once: the most a reuse queue ever needs.
  std::size_t mostVisibleCells_ = 0;
  std::map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> reusableHeaders_;
  bool laying_ = false;

  std::optional<IndexPath> selected_;
  std::optional<IndexPath> pressed_;
  std::optional<IndexPath> deleteRow_;
  std::shared_ptr<SwipeGestureRecognizer> swipe_;
};

}  // namespace platform::ui
