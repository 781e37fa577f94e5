/*
 * Lays out a vertically scrolling table from a weakly held data source and delegate.
 * computeGeometry asks for every header, row and footer height and caches their tops in sections_.
 * layoutVisibleContent uses that cache to keep views only for what meets the bounds, recycling the
 * rest into queues keyed by reuse identifier. Setters only mark the geometry stale, while
 * reloadData and reloadRowsAtIndexPaths rebuild it at once. A touch tracks a pressed row that
 * becomes selected on release over that row, and a left swipe shows one row's delete button, which
 * the next touch hides.
 */
#include "platform/ui/controls/table_view.h"

#include "platform/ui/views/accessibility_actions.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "platform/ui/views/swipe_gesture_recognizer.h"

namespace platform::ui {

namespace {

// Reuse identifier of the headers and footers made for section titles.
constexpr const char* kTitleHeaderIdentifier = "TableViewTitleHeaderFooter";
// Background of grouped tables; plain tables get white.
constexpr graphics::Color kGroupedBackground{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};

}  // namespace

// style_ must be set before the one-argument init, because that init picks the background colour
// from it.
void TableView::initWithFrame(const graphics::Rect& frame, TableViewStyle style) {
  style_ = style;
  initWithFrame(frame);
}

void TableView::initWithFrame(const graphics::Rect& frame) {
  ScrollView::initWithFrame(frame);
  setBackgroundColor(style_ == TableViewStyle::Grouped ? kGroupedBackground : graphics::kWhiteColor);
  setAlwaysBounceVertical(true);
  // The swipe target holds the table weakly, so the recognizer does not keep it alive, and it acts
  // only once the swipe is recognized.
  swipe_ = GestureRecognizer::create<SwipeGestureRecognizer>();
  swipe_->setDirection(kSwipeDirectionLeft);
  std::weak_ptr<View> weak = sharedView();
  swipe_->addTarget([weak](GestureRecognizer& recognizer) {
    auto self = std::static_pointer_cast<TableView>(weak.lock());
    if (self && recognizer.state() == GestureRecognizerState::Recognized) self->handleSwipe();
  });
  addGestureRecognizer(swipe_);
}

// Only a weak reference is kept, so this is null once the owner has released the data source.
TableViewDataSource* TableView::dataSource() const { return dataSource_.lock().get(); }

// Only marks the cache stale; the next ensureGeometry, usually reached from layout, rebuilds it.
void TableView::invalidateGeometry() {
  geometryValid_ = false;
  setNeedsLayout();
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  invalidateGeometry();
}

TableViewDelegate* TableView::tableDelegate() const { return tableDelegate_.lock().get(); }

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  tableDelegate_ = delegate;
  // The same object also serves as the scroll view's delegate, since TableViewDelegate derives
  // from ScrollViewDelegate.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate));
  invalidateGeometry();
}

void TableView::setRowHeight(double height) {
  rowHeight_ = height;
  invalidateGeometry();
}

void TableView::setSectionHeaderHeight(double height) {
  sectionHeaderHeight_ = height;
  invalidateGeometry();
}

void TableView::setSectionFooterHeight(double height) {
  sectionFooterHeight_ = height;
  invalidateGeometry();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
  separatorStyle_ = style;
  // Cells already on screen are updated now; cells made later get the setting through
  // configureSeparator.
  for (auto& [path, cell] : visibleCells_) configureSeparator(*cell, path);
}

void TableView::setSeparatorColor(graphics::Color color) {
  separatorColor_ = color;
  for (auto& [path, cell] : visibleCells_) configureSeparator(*cell, path);
}

void TableView::setSeparatorInset(const graphics::EdgeInsets& insets) {
  separatorInset_ = insets;
  // After this call, configureSeparator also overrides each cell's own inset.
  separatorInsetSet_ = true;
  for (auto& [path, cell] : visibleCells_) configureSeparator(*cell, path);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  // The previous view leaves the hierarchy before the new one takes its place.
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  invalidateGeometry();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  invalidateGeometry();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts the background behind everything else; cells are then inserted at index 1.
  if (backgroundView_) insertSubviewAt(backgroundView_, 0);
  // Only layout is needed, since a background view does not change the content height.
  setNeedsLayout();
}

// ---- Geometry ----

double TableView::defaultHeaderHeight(long section, bool hasTitle) const {
  // A height of 0 or more that was set explicitly overrides the style's defaults. Otherwise,
  // grouped sections get 38 with a title, and without one 35 for section 0 and 17.5 for later
  // sections. Plain sections get 22 with a title and 0 without.
  if (sectionHeaderHeight_ >= 0) return sectionHeaderHeight_;
  if (style_ == TableViewStyle::Plain) return hasTitle ? 22 : 0;
  if (hasTitle) return 38;
  return section == 0 ? 35 : 17.5;
}

double TableView::defaultFooterHeight(long /*section*/, bool hasTitle) const {
  if (sectionFooterHeight_ >= 0) return sectionFooterHeight_;
  if (style_ == TableViewStyle::Plain) return hasTitle ? 22 : 0;
  return hasTitle ? 38 : 17.5;
}

void TableView::ensureGeometry() {
  if (!geometryValid_) computeGeometry();
}

void TableView::computeGeometry() {
  // Marked valid before the pass. A data-source or delegate callback that queries the table
  // meanwhile then reads the partly built sections_ instead of re-entering this method.
  geometryValid_ = true;
  sections_.clear();
  auto source = dataSource_.lock();
  auto delegate = tableDelegate_.lock();
  // Content starts below the table header view's current height.
  double y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
  // No data source means no sections, and a negative count is treated as 0.
  long count = source ? std::max(0L, source->numberOfSectionsInTableView(*this)) : 0;
  for (long s = 0; s < count; ++s) {
    SectionGeometry g;
    bool headerTitle = source->tableViewTitleForHeaderInSection(*this, s).has_value();
    bool footerTitle = source->tableViewTitleForFooterInSection(*this, s).has_value();
    std::optional<double> header = delegate ? delegate->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
    g.headerTop = y;
    // A delegate answer wins over the default, and negative heights are clamped to 0. Example:
    // table header 44, one plain section without titles, three rows of 44 → header at 44 with
    // height 0, rowTops 44, 88, 132, footerTop 176.
    g.headerHeight = std::max(0.0, header.value_or(defaultHeaderHeight(s, headerTitle)));
    y += g.headerHeight;
    long rows = std::max(0L, source->tableViewNumberOfRowsInSection(*this, s));
    g.rowTops.reserve(static_cast<std::size_t>(rows));
    for (long r = 0; r < rows; ++r) {
      std::optional<double> h = delegate ? delegate->tableViewHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
      double height = std::max(0.0, h.value_or(rowHeight_));
      g.rowTops.push_back(y);
      g.rowHeights.push_back(height);
      y += height;
    }
    std::optional<double> footer = delegate ? delegate->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
    g.footerTop = y;
    g.footerHeight = std::max(0.0, footer.value_or(defaultFooterHeight(s, footerTitle)));
    y += g.footerHeight;
    sections_.push_back(std::move(g));
  }
  // The table footer view's height is reserved after the last section.
  if (tableFooterView_) y += tableFooterView_->frame().size.height;
  contentHeight_ = y;
  // Content width follows the current bounds width.
  setContentSize({bounds().size.width, contentHeight_});
}

long TableView::numberOfSections() {
  ensureGeometry();
  return static_cast<long>(sections_.size());
}

long TableView::numberOfRowsInSection(long section) {
  ensureGeometry();
  // An out-of-range section counts as having no rows.
  if (section < 0 || section >= static_cast<long>(sections_.size())) return 0;
  return static_cast<long>(sections_[static_cast<std::size_t>(section)].rowTops.size());
}

graphics::Rect TableView::rectForRowAtIndexPath(const IndexPath& p) {
  ensureGeometry();
  // Out-of-range paths give an empty rect at the origin.
  if (p.section < 0 || p.section >= static_cast<long>(sections_.size())) return {};
  const auto& g = sections_[static_cast<std::size_t>(p.section)];
  if (p.row < 0 || p.row >= static_cast<long>(g.rowTops.size())) return {};
  auto r = static_cast<std::size_t>(p.row);
  return {{0, g.rowTops[r]}, {bounds().size.width, g.rowHeights[r]}};
}

graphics::Rect TableView::rectForHeaderInSection(long section) {
  ensureGeometry();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return {};
  const auto& g = sections_[static_cast<std::size_t>(section)];
  return {{0, g.headerTop}, {bounds().size.width, g.headerHeight}};
}

graphics::Rect TableView::rectForFooterInSection(long section) {
  ensureGeometry();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return {};
  const auto& g = sections_[static_cast<std::size_t>(section)];
  return {{0, g.footerTop}, {bounds().size.width, g.footerHeight}};
}

graphics::Rect TableView::rectForSection(long section) {
  ensureGeometry();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return {};
  const auto& g = sections_[static_cast<std::size_t>(section)];
  // The rect spans from the top of the header to the end of the footer.
  return {{0, g.headerTop}, {bounds().size.width, g.footerTop + g.footerHeight - g.headerTop}};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(graphics::Point point) {
  ensureGeometry();
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& g = sections_[s];
    // Sections are contiguous, so only the section whose header-to-footer span holds y is
    // searched. A point in its header lies above the first row top and yields none.
    if (point.y < g.headerTop || point.y >= g.footerTop) continue;
    // upper_bound finds the first row starting below y, so the row before it contains y. Example:
    // rowTops 0, 44, 88 and y = 50 → iterator at 88 → row 1. Zero-height rows that share a top
    // with the next row are skipped this way.
    auto after = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), point.y);
    if (after == g.rowTops.begin()) return std::nullopt;
    auto r = static_cast<std::size_t>(after - g.rowTops.begin()) - 1;
    if (point.y < g.rowTops[r] + g.rowHeights[r]) return IndexPath{static_cast<long>(s), static_cast<long>(r)};
    return std::nullopt;
  }
  return std::nullopt;
}

// ---- Data ----

void TableView::reloadData() {
  // This must run on the main thread.
  assertMainThread();
  // Hidden first, while deleteRow_ still names a visible cell.
  hideDeleteConfirmation();
  // Every on-screen cell goes back through recycleCell, subject to the queue cap.
  for (auto& [path, cell] : visibleCells_) recycleCell(cell);
  visibleCells_.clear();
  for (auto* map : {&visibleHeaders_, &visibleFooters_}) {
    for (auto& [section, view] : *map) {
      view->removeFromSuperview();
      if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view)) {
        // Only header/footer views with a reuse identifier are queued; delegate views without one
        // are just removed.
        if (!hf->reuseIdentifier().empty()) reusableHeaders_[hf->reuseIdentifier()].push_back(hf);
      }
    }
    map->clear();
  }
  // A pending press may name a row that no longer exists.
  pressed_.reset();
  // Rebuilt now, not lazily, so the selection check and verticalRange below see the new counts.
  computeGeometry();
  // The selection is dropped when its section is gone or its row is past the section's new row
  // count. An out-of-range section reports 0 rows.
  if (selected_ && (selected_->section >= numberOfSections() ||
                    selected_->row >= numberOfRowsInSection(selected_->section))) {
    selected_.reset();
  }
  // Pull the content back into range when the rows got fewer.
  ScrollRange v = verticalRange();
  graphics::Point offset = contentOffset();
  // The offset is left alone while the user drags, so the finger keeps control.
  if (!isDragging() && offset.y > v.maximum) setContentOffset({offset.x, v.maximum});
  setNeedsLayout();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                       TableViewRowAnimation /*animation*/) {
  // Only visible cells are dropped; off-screen rows get fresh cells when they scroll in.
  for (const auto& p : indexPaths) {
    auto it = visibleCells_.find(p);
    if (it == visibleCells_.end()) continue;
    recycleCell(it->second);
    visibleCells_.erase(it);
  }
  // Heights may have changed, so geometry is rebuilt first. Layout then asks makeCell for the rows
  // just removed.
  computeGeometry();
  layoutVisibleContent();
}

// ---- Reuse ----

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  // This must run on the main thread.
  assertMainThread();
  auto it = reusableCells_.find(identifier);
  // Null when nothing waits under the identifier. Cells are taken from the back, so the last cell
  // put aside comes out first.
  if (it == reusableCells_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  // prepareForReuse runs here, so the data source receives an already reset cell.
  cell->prepareForReuse();
  return cell;
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& identifier) {
  auto it = reusableHeaders_.find(identifier);
  if (it == reusableHeaders_.end() || it->second.empty()) return nullptr;
  auto view = it->second.back();
  it->second.pop_back();
  view->prepareForReuse();
  return view;
}

// The cell leaves the table and loses its delete button even when it is not queued. Cells with an
// empty identifier are simply dropped.
void TableView::recycleCell(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  cell->hideDeleteConfirmation();
  if (cell->reuseIdentifier().empty()) return;
  // A data source that makes a new cell for every row never takes one back:
  // more than a screenful put aside would only hoard cells (and their
  // drawings) for as long as the table lives.
  auto& queue = reusableCells_[cell->reuseIdentifier()];
  // Example: if at most 12 cells were ever on screen, a 13th cell under one identifier is released
  // instead of queued. The cap is at least 1 before anything has been laid out.
  if (queue.size() < std::max<std::size_t>(mostVisibleCells_, 1)) queue.push_back(cell);
}

// ---- Layout ----

void TableView::configureSeparator(TableViewCell& cell, const IndexPath&) {
  // Both line styles show the same separator here; only None hides it.
  bool visible = separatorStyle_ != TableViewCellSeparatorStyle::None;
  // Until an inset is set on the table, each cell keeps its own.
  if (separatorInsetSet_) cell.setSeparatorInset(separatorInset_);
  cell.setSeparator(visible, separatorColor_);
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& p) {
  auto source = dataSource_.lock();
  std::shared_ptr<TableViewCell> cell;
  if (source) cell = source->tableViewCellForRowAtIndexPath(*this, p);
  // A data source that gives nothing still gets an empty row rather than a
  // hole in the table.
  if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "");
  // What a swipe reveals is offered to assistive technology as an action
  // of the row, named as the delete button would be.
  auto delegate = tableDelegate_.lock();
  // Without a delegate, rows use the Delete style and the default button title.
  TableViewCellEditingStyle style = TableViewCellEditingStyle::Delete;
  std::string title = kTableViewDeleteButtonTitle;
  if (delegate) {
    if (auto s = delegate->tableViewEditingStyleForRowAtIndexPath(*this, p)) style = *s;
    if (auto t = delegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, p)) title = *t;
  }
  // A reused cell may carry the action of the row it showed before.
  removeAccessibilityCustomAction(*cell, kTableViewDeleteButtonTitle);
  removeAccessibilityCustomAction(*cell, title);
  // The action is added only under the same conditions handleSwipe requires: a data source, the
  // Delete style, and an editable row.
  if (!source || style != TableViewCellEditingStyle::Delete || !source->tableViewCanEditRowAtIndexPath(*this, p)) {
    return cell;
  }
  std::weak_ptr<View> weakTable = sharedView();
  std::weak_ptr<View> weakCell = cell;
  // The action looks up the cell's index path when it runs, not the path it was made for, because
  // the cell may since show another row. It fails when the table or cell is gone or the cell is
  // off screen.
  addAccessibilityCustomAction(*cell, {title, [weakTable, weakCell] {
                                         auto self = std::static_pointer_cast<TableView>(weakTable.lock());
                                         auto row = std::static_pointer_cast<TableViewCell>(weakCell.lock());
                                         auto at = self && row ? self->indexPathForCell(*row) : std::nullopt;
                                         if (!at) return false;
                                         self->commitDelete(*at);
                                         return true;
                                       },
                                       AccessibilityActionKey::Delete});
  return cell;
}

std::shared_ptr<View> TableView::makeSupplementary(long section, bool header) {
  auto delegate = tableDelegate_.lock();
  std::shared_ptr<View> view;
  if (delegate) {
    view = header ? delegate->tableViewViewForHeaderInSection(*this, section)
                  : delegate->tableViewViewForFooterInSection(*this, section);
  }
  // A delegate view wins over a title.
  if (view) return view;
  auto source = dataSource_.lock();
  if (!source) return nullptr;
  auto title = header ? source->tableViewTitleForHeaderInSection(*this, section)
                      : source->tableViewTitleForFooterInSection(*this, section);
  // With no title the section shows no view, though its height was still reserved in the geometry.
  if (!title) return nullptr;
  auto hf = dequeueReusableHeaderFooterViewWithIdentifier(kTitleHeaderIdentifier);
  if (!hf) hf = TableViewHeaderFooterView::create(kTitleHeaderIdentifier);
  // Set on every use because a dequeued view keeps its old settings. Plain headers get a fill so
  // rows scrolling under a pinned header are covered.
  if (style_ == TableViewStyle::Plain) hf->setBackgroundColor(graphics::makeColor(0.97, 0.97, 0.97));
  else hf->setBackgroundColor(std::nullopt);
  hf->textLabel()->setText(*title);
  return hf;
}

void TableView::layoutVisibleContent() {
  // Reentrancy guard. setFrame, setContentSize and the delegate callbacks below can trigger layout
  // or setContentOffset, which would call back in here; nested calls return at once.
  if (laying_) return;
  laying_ = true;
  ensureGeometry();
  graphics::Rect visible = bounds();
  double top = visible.origin.y;
  double bottom = top + visible.size.height;
  double width = visible.size.width;
  // A width change updates only the content width; row heights are not asked again.
  if (contentSize().width != width) setContentSize({width, contentHeight_});
  // Framed to the visible bounds, so the background stays put while the rows scroll.
  if (backgroundView_) backgroundView_->setFrame(visible);
  if (tableHeaderView_) {
    graphics::Rect f = tableHeaderView_->frame();
    tableHeaderView_->setFrame({{0, 0}, {width, f.size.height}});
  }
  if (tableFooterView_) {
    graphics::Rect f = tableFooterView_->frame();
    // Placed at the end of the content, where computeGeometry reserved its height.
    tableFooterView_->setFrame({{0, contentHeight_ - f.size.height}, {width, f.size.height}});
  }
  auto delegate = tableDelegate_.lock();

  // Cells: recycle those that left first, so that the rows coming into view
  // can take them from the reuse queue; then keep or make the visible ones.
  std::vector<std::pair<IndexPath, double>> wanted;
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& g = sections_[s];
    // Skips sections lying wholly above or below the visible area.
    if (g.footerTop <= top || g.headerTop >= bottom) continue;  // section out of view
    // Rows are in order: start at the last row that begins at or above `top`.
    auto first = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), top);
    // Example: rowTops 0, 44, 88 with top = 50 → upper_bound at 88 → start at row 1, which begins
    // above top but is partly visible.
    std::size_t r = first == g.rowTops.begin() ? 0 : static_cast<std::size_t>(first - g.rowTops.begin()) - 1;
    for (; r < g.rowTops.size() && g.rowTops[r] < bottom; ++r) {
      double rowTop = g.rowTops[r];
      double rowBottom = rowTop + g.rowHeights[r];
      // Rows ending at or above top, and zero-height rows, get no cell.
      if (rowBottom <= top || g.rowHeights[r] <= 0) continue;
      wanted.emplace_back(IndexPath{static_cast<long>(s), static_cast<long>(r)}, rowTop);
    }
  }
  for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
    bool stays = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == it->first; });
    if (stays) {
      ++it;
      continue;
    }
    // A delete-button row that scrolls away is forgotten; recycleCell hides its button.
    if (deleteRow_ && *deleteRow_ == it->first) deleteRow_.reset();
    recycleCell(it->second);
    it = visibleCells_.erase(it);
  }
  for (const auto& [p, rowTop] : wanted) {
    double height = sections_[static_cast<std::size_t>(p.section)].rowHeights[static_cast<std::size_t>(p.row)];
    auto it = visibleCells_.find(p);
    if (it != visibleCells_.end()) {
      // Kept cells are only moved; they are not reconfigured or reported again.
      it->second->setFrame({{0, rowTop}, {width, height}});
      continue;
    }
    auto cell = makeCell(p);
    cell->setFrame({{0, rowTop}, {width, height}});
    configureSeparator(*cell, p);
    // A reused cell may carry another row's selection, so it is set again from selected_.
    cell->setSelected(selected_ && *selected_ == p, false);
    // Inserted just above the background view, below headers and footers. The insert is skipped
    // when the cell is already in this table.
    if (cell->superview().get() != this) insertSubviewAt(cell, backgroundView_ ? 1 : 0);
    visibleCells_[p] = cell;
    if (delegate) delegate->tableViewWillDisplayCell(*this, *cell, p);
  }
  // The largest number of cells on screen so far, which caps the reuse queues.
  mostVisibleCells_ = std::max(mostVisibleCells_, visibleCells_.size());

  // Section headers and footers, recycled first in the same way.
  for (bool header : {true, false}) {
    auto& shown = header ? visibleHeaders_ : visibleFooters_;
    std::vector<std::pair<long, graphics::Rect>> wantedViews;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
      const auto& g = sections_[s];
      double y = header ? g.headerTop : g.footerTop;
      double h = header ? g.headerHeight : g.footerHeight;
      if (header && style_ == TableViewStyle::Plain) {
        // Plain tables keep a section's header at the top while its rows
        // scroll under it, until the next section pushes it away.
        double sectionEnd = g.footerTop + g.footerHeight;
        // Example: header height 22, section spanning 100 to 400, inset 0. At top 150, pinned =
        // min(150, 378) = 150, so the header sits at 150. At top 390, pinned = 378, so the next
        // section pushes it up.
        double pinned = std::min(top + contentInset().top, sectionEnd - h);
        if (sectionEnd > top && pinned > y) y = pinned;
      }
      // Zero-height and off-screen headers and footers get no view.
      if (h <= 0 || y + h <= top || y >= bottom) continue;
      wantedViews.emplace_back(static_cast<long>(s), graphics::Rect{{0, y}, {width, h}});
    }
    for (auto it = shown.begin(); it != shown.end();) {
      bool stays = std::any_of(wantedViews.begin(), wantedViews.end(),
                               [&](const auto& w) { return w.first == it->first; });
      if (stays) {
        ++it;
        continue;
      }
      it->second->removeFromSuperview();
      // Only TableViewHeaderFooterView instances with an identifier are queued for reuse.
      if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(it->second)) {
        if (!hf->reuseIdentifier().empty()) reusableHeaders_[hf->reuseIdentifier()].push_back(hf);
      }
      it = shown.erase(it);
    }
    for (const auto& [section, rect] : wantedViews) {
      auto it = shown.find(section);
      std::shared_ptr<View> view;
      if (it != shown.end()) {
        view = it->second;
      } else {
        view = makeSupplementary(section, header);
        // Null from makeSupplementary leaves the section without a view this pass; it is asked
        // again on the next layout.
        if (!view) continue;
        if (view->superview().get() != this) addSubview(view);
        shown[section] = view;
      }
      view->setFrame(rect);
      // Brought to the front so headers and footers draw over cells, which a pinned header needs.
      bringSubviewToFront(view.get());
    }
  }
  laying_ = false;
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Runs on every layout pass, as well as after every offset change below, so views follow
  // scrolling.
  layoutVisibleContent();
}

void TableView::setContentOffset(graphics::Point offset) {
  ScrollView::setContentOffset(offset);
  layoutVisibleContent();
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  // Laid out first, so the result matches the current offset and geometry.
  layoutVisibleContent();
  std::vector<std::shared_ptr<TableViewCell>> cells;
  for (auto& [p, cell] : visibleCells_) cells.push_back(cell);
  return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  layoutVisibleContent();
  std::vector<IndexPath> paths;
  for (auto& [p, cell] : visibleCells_) paths.push_back(p);
  return paths;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) {
  layoutVisibleContent();
  auto it = visibleCells_.find(indexPath);
  return it == visibleCells_.end() ? nullptr : it->second;
}

// Searches only the visible cells, without running a layout.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
  for (auto& [p, c] : visibleCells_) {
    if (c.get() == &cell) return p;
  }
  return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(long section) {
  layoutVisibleContent();
  auto it = visibleHeaders_.find(section);
  return it == visibleHeaders_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(long section) {
  layoutVisibleContent();
  auto it = visibleFooters_.find(section);
  return it == visibleFooters_.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position,
                                       bool animated) {
  // An unknown row gives an empty rect at 0, so Top scrolls to the start.
  graphics::Rect row = rectForRowAtIndexPath(indexPath);
  double height = bounds().size.height;
  graphics::Point offset = contentOffset();
  switch (position) {
    case TableViewScrollPosition::Top: offset.y = row.origin.y; break;
    // Example: row at 440 with height 44 and bounds height 600 → 462 - 300 = 162, then clamped
    // below.
    case TableViewScrollPosition::Middle: offset.y = graphics::midY(row) - height / 2; break;
    case TableViewScrollPosition::Bottom: offset.y = graphics::maxY(row) - height; break;
    case TableViewScrollPosition::None:
      // Leaves the choice of offset to scrollRectToVisible; no clamping happens here.
      scrollRectToVisible(row, animated);
      return;
  }
  ScrollRange v = verticalRange();
  offset.y = std::clamp(offset.y, v.minimum, v.maximum);
  setContentOffset(offset, animated);
}

// ---- Selection ----

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                                     TableViewScrollPosition position) {
  // The old cell is cleared first; passing no path just clears the selection.
  if (selected_) {
    if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
  }
  selected_ = indexPath;
  if (!indexPath) return;
  // Scrolling first lets an immediate scroll lay out the row's cell before it is looked up.
  // Otherwise layout selects it later from selected_.
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*indexPath, position, animated);
  if (auto cell = cellForRowAtIndexPath(*indexPath)) cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
  // Clears selected_ only when it matches the given path.
  if (selected_ && *selected_ == indexPath) selected_.reset();
  auto it = visibleCells_.find(indexPath);
  if (it != visibleCells_.end()) it->second->setSelected(false, animated);
}

void TableView::touchesBegan(const TouchSet& touches, const Event* event) {
  ScrollView::touchesBegan(touches, event);
  if (touches.empty()) return;
  // No row is pressed while the delete button shows.
  if (deleteRow_) {
    // The first touch after a swipe only puts the delete button away.
    hideDeleteConfirmation();
    pressed_.reset();
    return;
  }
  // Only the first touch is considered. The press is recorded even when selection is off, and
  // touchesEnded checks that again.
  auto p = indexPathForRowAtPoint(touches.front()->locationInView(this));
  pressed_ = p;
  if (!p || !allowsSelection_) return;
  if (auto cell = cellForRowAtIndexPath(*p)) cell->setHighlighted(true, false);
}

void TableView::touchesMoved(const TouchSet& touches, const Event* event) {
  ScrollView::touchesMoved(touches, event);
  if (!pressed_ || touches.empty()) return;
  auto p = indexPathForRowAtPoint(touches.front()->locationInView(this));
  // Moving off the row ends the press for good; coming back does not restore it.
  if (p == pressed_) return;
  if (auto cell = cellForRowAtIndexPath(*pressed_)) cell->setHighlighted(false, false);
  pressed_.reset();
}

void TableView::touchesEnded(const TouchSet& touches, const Event* event) {
  ScrollView::touchesEnded(touches, event);
  if (!pressed_ || touches.empty()) return;
  IndexPath p = *pressed_;
  pressed_.reset();
  auto cell = cellForRowAtIndexPath(p);
  if (cell) cell->setHighlighted(false, false);
  // The release must still lie over the pressed row.
  if (!allowsSelection_ || indexPathForRowAtPoint(touches.front()->locationInView(this)) != p) return;
  // Holds a strong reference, so the table outlives the delegate callbacks below.
  auto self = sharedView();
  auto delegate = tableDelegate_.lock();
  // The previous row is deselected, and the delegate told, before the new one is selected.
  if (selected_ && *selected_ != p) {
    IndexPath previous = *selected_;
    deselectRowAtIndexPath(previous, false);
    if (delegate) delegate->tableViewDidDeselectRowAtIndexPath(*this, previous);
  }
  selected_ = p;
  if (cell) cell->setSelected(true, false);
  if (delegate) delegate->tableViewDidSelectRowAtIndexPath(*this, p);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event* event) {
  ScrollView::touchesCancelled(touches, event);
  if (!pressed_) return;
  if (auto cell = cellForRowAtIndexPath(*pressed_)) cell->setHighlighted(false, false);
  pressed_.reset();
}

// ---- Swipe to delete ----

bool TableView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  if (&recognizer == panGestureRecognizer().get()) {
    // A sideways stroke on a table that cannot scroll sideways is left to
    // the swipe that reveals the delete button.
    graphics::Point t = panGestureRecognizer()->translationInView(this);
    bool sideways = std::abs(t.x) > std::abs(t.y);
    bool horizontalContent = contentSize().width > bounds().size.width;
    // Refusing the pan lets the left swipe recognize instead.
    if (sideways && !horizontalContent) return false;
  }
  return ScrollView::gestureRecognizerShouldBegin(recognizer);
}

void TableView::handleSwipe() {
  auto source = dataSource_.lock();
  if (!source) return;
  auto p = indexPathForRowAtPoint(swipe_->locationInView(this));
  if (!p) return;
  // Each check mirrors the conditions under which makeCell adds the accessibility delete action.
  if (!source->tableViewCanEditRowAtIndexPath(*this, *p)) return;
  auto delegate = tableDelegate_.lock();
  TableViewCellEditingStyle style = TableViewCellEditingStyle::Delete;
  if (delegate) {
    if (auto s = delegate->tableViewEditingStyleForRowAtIndexPath(*this, *p)) style = *s;
  }
  if (style != TableViewCellEditingStyle::Delete) return;
  auto cell = cellForRowAtIndexPath(*p);
  if (!cell) return;
  // Any other row's button is hidden first, so at most one shows.
  hideDeleteConfirmation();
  std::string title = kTableViewDeleteButtonTitle;
  if (delegate) {
    if (auto t = delegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, *p)) title = *t;
  }
  // A swipe cancels the highlight of a row that was being pressed.
  if (pressed_) {
    if (auto pressedCell = cellForRowAtIndexPath(*pressed_)) pressedCell->setHighlighted(false, false);
    pressed_.reset();
  }
  deleteRow_ = p;
  std::weak_ptr<View> weak = sharedView();
  IndexPath row = *p;
  // The callback captures the row's index path at swipe time and holds the table weakly.
  cell->showDeleteConfirmation(title, [weak, row] {
    auto self = std::static_pointer_cast<TableView>(weak.lock());
    if (self) self->commitDelete(row);
  });
}

void TableView::commitDelete(IndexPath indexPath) {
  // Holds a strong reference, so the table outlives the data source's commit callback.
  auto self = sharedView();
  auto source = dataSource_.lock();
  // The button is hidden before the data source is told, so the cell is back to normal when the
  // source changes the rows.
  hideDeleteConfirmation();
  if (source) source->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, indexPath);
}

void TableView::hideDeleteConfirmation() {
  if (!deleteRow_) return;
  // If the row has scrolled off, only the index is cleared; recycleCell already hid that cell's
  // button.
  auto it = visibleCells_.find(*deleteRow_);
  if (it != visibleCells_.end()) it->second->hideDeleteConfirmation();
  deleteRow_.reset();
}

}  // namespace platform::ui
