/*
 * Builds a drop-down menu as wide as its longest title, placed at a window point and kept between
 * fixed bounds, with a table for its rows. withPoint sets the frame before the table is made, so
 * the table takes its size from that frame. show places the menu inside a full-screen clear button
 * on the key window and pops it out of the arrow point. A row choice, or a tap on that button,
 * calls dismiss, which removes both and, when animated, tells the weakly held delegate.
 */
#include "app/rv_popover_view.h"

#include <algorithm>

#include "app/rv_basic_controller.h"
#include "app/rv_global_config.h"
#include "app/rv_system_version.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
constexpr double kArrowHeight = 10;
// The menu stays within this fixed right bound, whatever the screen's width.
constexpr double kRightBound = 315;
constexpr double kLeftBound = 5;
}  // namespace

std::shared_ptr<RVPopoverView> RVPopoverView::withPoint(g::Point point, std::vector<std::string> titles,
                                                        std::vector<std::string> images) {
  auto popover = View::create<RVPopoverView>();
  popover->showPoint_ = point;
  popover->titleArray_ = std::move(titles);
  popover->imageArray_ = std::move(images);
  popover->setFrame(popover->getViewFrame());
  popover->addSubview(popover->tableView());
  return popover;
}

void RVPopoverView::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  borderColor_ = g::kWhiteColor;
  setBackgroundColor(g::kClearColor);
}

g::Rect RVPopoverView::getViewFrame() const {
  double widest = 0;
  const g::Font font = g::Font::systemFont(14);
  for (const auto& title : titleArray_) {
    widest = std::max(widest, g::measureText(title, font, {300, 100}, g::LineBreakMode::CharWrap).size.width);
  }
  // The widest measured title gets 45 added when icons show, or 10 when they don't, plus 40; a
  // widest title of 60 with no icons gives 110.
  const double width = widest + (showsImages() ? 45 : 10) + 40;
  // Centred on the point, then pushed inside the bounds: with width 110 and point x 300, x starts
  // at 245 and would end at 355, past 315, so it becomes 205. The right-bound check runs last, so
  // it wins when both apply.
  double x = showPoint_.x - width / 2;
  if (x < kLeftBound) x = kLeftBound;
  if (x + width > kRightBound) x = kRightBound - width;
  // One 38-point row per title plus 12, so three titles give 126.
  const float height = static_cast<float>(titleArray_.size()) * 38.0f + 2.0f + 10.0f;
  return {{x, showPoint_.y}, {width, height}};
}

const std::shared_ptr<ui::TableView>& RVPopoverView::tableView() {
  if (!tableView_) {
    const g::Rect b = frame();
    // The table starts 12 down, clear of the arrow strip, with a 2-point border on each side.
    tableView_ = ui::TableView::create<ui::TableView>({{2, 12}, {b.size.width - 4, b.size.height + 8}},
                                                       ui::TableViewStyle::Plain);
    auto self = std::static_pointer_cast<RVPopoverView>(sharedView());
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setBounces(false);
    tableView_->setAlwaysBounceVertical(false);
    tableView_->setAlwaysBounceHorizontal(false);
    tableView_->setShowsVerticalScrollIndicator(false);
    tableView_->setShowsHorizontalScrollIndicator(false);
    tableView_->setScrollEnabled(false);
    // Its rows are the choices of a drop-down: a screen reader says so.
    tableView_->setAccessibilityTraits(ui::kAccessibilityTraitMenu);
    tableView_->setBackgroundColor(g::kClearColor);
    RVGlobalConfig::TableModifyMargin(*tableView_, 0);
  }
  return tableView_;
}

long RVPopoverView::numberOfSectionsInTableView(ui::TableView&) { return 1; }

long RVPopoverView::tableViewNumberOfRowsInSection(ui::TableView&, long) {
  return static_cast<long>(titleArray_.size());
}

std::optional<double> RVPopoverView::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kPopoverRowHeight;
}

std::shared_ptr<ui::TableViewCell> RVPopoverView::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                 const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier("cell");
  if (!cell) {
    cell = ui::TableViewCell::create<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    RVGlobalConfig::TableCellModifyMargin(*cell, 0);
  }
  cell->setBackgroundView(View::create<View>());
  const auto row = static_cast<std::size_t>(indexPath.row);
  // An icon is set only when the image list matches the titles in count and the row is within it;
  // a row beyond the titles gets an empty text.
  if (showsImages() && row < imageArray_.size()) cell->imageView()->setImage(g::Image::named(imageArray_[row]));
  cell->textLabel()->setText(row < titleArray_.size() ? titleArray_[row] : std::string());
  cell->textLabel()->setFont(g::Font::systemFont(14));
  cell->textLabel()->setTextColor(kColorTeal);
  // Each choice reads as a button of its own, named by its title.
  cell->setAccessibilityTraits(ui::kAccessibilityTraitButton);
  if (rvSystemVersion() >= 7.0) cell->setSeparatorInset({0, 0, 0, 0});
  return cell;
}

void RVPopoverView::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, false);
  if (selectRowAtIndex_) {
    // The block is copied before the call, so it stays alive even if the callback replaces
    // selectRowAtIndex_.
    auto block = selectRowAtIndex_;
    block(indexPath.row);
  }
  dismiss(true);
}

void RVPopoverView::show() {
  auto self = std::static_pointer_cast<RVPopoverView>(sharedView());
  // The carrier covers the whole main screen, so a tap anywhere outside the menu lands on it; the
  // menu's empty touch overrides keep taps on rows from reaching it.
  handerView_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  handerView_->setFrame(ui::Screen::mainScreen().bounds());
  handerView_->setBackgroundColor(g::kClearColor);
  // Without sight the backdrop is the menu's close button, and the screen
  // beneath it is out of reach while the menu is open, as it is to a finger.
  handerView_->setAccessibilityLabel(kPopoverCloseName);
  handerView_->setAccessibilityViewIsModal(true);
  // Weak because the carrier, which the menu holds, keeps this action: a strong capture would hold
  // the menu and the carrier in a cycle.
  std::weak_ptr<RVPopoverView> weak = self;
  handerView_->addAction([weak](ui::Control&) {
    if (auto popover = weak.lock()) popover->dismiss();
  }, ui::kControlEventTouchUpInside);
  handerView_->addSubview(self);
  // Without a key window the carrier is added nowhere and the menu does not appear.
  if (auto window = ui::Application::sharedApplication().keyWindow()) window->addSubview(handerView_);

  const g::Point p = convertPointFrom(showPoint_, handerView_.get());
  const g::Rect f = frame();
  // The anchor becomes the arrow point in the menu's own coordinates, given as fractions of its
  // size, so the scaling below grows out of that point and later shrinks back into it.
  layer()->setAnchorPoint({p.x / f.size.width, p.y / f.size.height});
  // Setting the frame again puts the menu back on the computed rectangle after the anchor change.
  setFrame(getViewFrame());
  setAlpha(0);
  setTransform(g::makeScale(0.1, 0.1));
  // 0.2 seconds from a tenth of the size with no alpha up to 1.05 with full alpha, then 0.08
  // seconds back to natural size; each closure holds the menu until it runs.
  View::animate(0.2, 0, ui::kAnimationOptionNone, [self] {
    self->setTransform(g::makeScale(1.05, 1.05));
    self->setAlpha(1);
  }, [self](bool) {
    View::animate(0.08, 0, ui::kAnimationOptionNone, [self] { self->setTransform(g::kAffineIdentity); });
  });
}

void RVPopoverView::dismiss(bool animated) {
  auto self = std::static_pointer_cast<RVPopoverView>(sharedView());
  // The menu is closing: its backdrop leaves the reading now, not when the
  // fade ends, so the reader leaving the choice goes back to the screen
  // rather than onto a close button that is about to go (and, gone by the
  // time a screen reader asks it, is read without its name).
  if (handerView_) {
    handerView_->setAccessibilityViewIsModal(false);
    handerView_->setAccessibilityElementsHidden(true);
  }
  // Removes the carrier and the menu from their superviews and drops the carrier along with its
  // action; the captured pointer keeps the menu alive until this runs.
  auto finish = [self](bool tellDelegate) {
    if (self->handerView_) self->handerView_->removeFromSuperview();
    self->removeFromSuperview();
    self->handerView_.reset();
    if (tellDelegate) {
      if (auto delegate = self->delegate_.lock()) delegate->closePopoverView(*self);
    }
  };
  // Unanimated closing removes everything at once and never reaches the delegate.
  if (!animated) {
    finish(false);
    return;
  }
  // 0.3 seconds down to a tenth of the size with no alpha, around the anchor set in show, before
  // finish runs.
  View::animate(0.3, 0, ui::kAnimationOptionNone, [self] {
    self->setTransform(g::makeScale(0.1, 0.1));
    self->setAlpha(0);
  }, [finish](bool) { finish(true); });
}

void RVPopoverView::drawRect(const g::Rect&, g::Context& context) {
  const g::Rect b = bounds();
  const g::Rect box{{0, kArrowHeight}, {b.size.width, b.size.height - kArrowHeight}};
  // The arrow's tip is the show point converted into this view. The path runs along the top of the
  // box, then curves up to the tip and back down. A tip at x 50, for example, gives a base from 40
  // to 60 on the line at y 10. The path then goes down the right side, across the bottom and up
  // the left.
  const g::Point a = convertPointFrom(showPoint_, handerView_.get());
  context.setFillColor(borderColor_);
  context.setStrokeColor(borderColor_);
  g::Path path;
  path.moveTo({g::minX(box), kArrowHeight});
  path.addLineTo({a.x - 10, kArrowHeight});
  path.addCurveTo({a.x - 4, kArrowHeight}, a, a);
  path.addCurveTo(a, {a.x + 4, kArrowHeight}, {a.x + 10, kArrowHeight});
  path.addLineTo({g::maxX(box), kArrowHeight});
  path.addLineTo({g::maxX(box), g::maxY(box)});
  path.addLineTo({g::minX(box), g::maxY(box)});
  // The fill is white whatever borderColor_ holds; that colour is used only for the stroke.
  context.setFillColor(g::kWhiteColor);
  context.fillPath(path);
  path.close();
  context.strokePath(path);
}

}  // namespace courier::app
