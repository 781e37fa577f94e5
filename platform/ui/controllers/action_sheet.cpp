/*
 * Builds and shows an action sheet. The factory orders the titles with the destructive one first,
 * then the others, then cancel last. rebuild turns buttonTitles_ into one button per title in that
 * order, and layoutSubviews stacks them along the bottom of the screen, setting the cancel button
 * below the rest after a gap. showInView runs rebuild before any layout, since layout indexes
 * buttons_ by title index. A tap goes to the delegate, then the handler, then dismissal, and a
 * static list holds each shown sheet until it is dismissed.
 */
#include "platform/ui/controllers/action_sheet.h"

#include <algorithm>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/dialog_support.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

constexpr double kMargin = 8;
constexpr double kSheetButtonHeight = 57;
constexpr double kCancelGap = 8;
constexpr graphics::Color kDestructiveRed{1.0, 59 / 255.0, 48 / 255.0, 1};
constexpr graphics::Color kSheetPanel{0.97, 0.97, 0.97, 1};

// Holds a strong reference to every shown sheet, so a sheet stays alive while on screen even if
// its creator lets go; visibleActionSheets hands out a copy of the list.
std::vector<std::shared_ptr<ActionSheet>>& shownSheets() {
  static std::vector<std::shared_ptr<ActionSheet>> sheets;
  return sheets;
}

}  // namespace

std::shared_ptr<ActionSheet> ActionSheet::sheetWithTitle(std::optional<std::string> title,
                                                         std::weak_ptr<ActionSheetDelegate> delegate,
                                                         std::optional<std::string> cancelButtonTitle,
                                                         std::optional<std::string> destructiveButtonTitle,
                                                         std::vector<std::string> otherButtonTitles) {
  auto sheet = View::create<ActionSheet>();
  // Its window reads by it on the accessibility bus (an untitled sheet is
  // named for its purpose by whoever shows it).
  if (title) sheet->setAccessibilityLabel(*title);
  sheet->title_ = std::move(title);
  sheet->delegate_ = std::move(delegate);
  // With "Delete", others "A" and "B" and cancel "Cancel", the titles end up as Delete, A, B,
  // Cancel, so the destructive index is 0 and the cancel index is 3.
  if (destructiveButtonTitle) {
    sheet->buttonTitles_.push_back(std::move(*destructiveButtonTitle));
    sheet->destructiveIndex_ = 0;
  }
  for (auto& other : otherButtonTitles) sheet->buttonTitles_.push_back(std::move(other));
  if (cancelButtonTitle) {
    sheet->buttonTitles_.push_back(std::move(*cancelButtonTitle));
    sheet->cancelIndex_ = sheet->numberOfButtons() - 1;
  }
  return sheet;
}

void ActionSheet::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(std::nullopt);
  setOpaque(false);
}

ActionSheetDelegate* ActionSheet::delegate() const { return delegate_.lock().get(); }

long ActionSheet::addButtonWithTitle(std::string title) {
  // The new title takes the cancel button's slot and the cancel button moves down one: with cancel
  // at 3, the new button gets 3 and cancel becomes 4. The destructive index, 0, lies before any
  // cancel slot and keeps its place.
  if (cancelIndex_ >= 0) {
    auto at = buttonTitles_.begin() + cancelIndex_;
    buttonTitles_.insert(at, std::move(title));
    long index = cancelIndex_;
    ++cancelIndex_;
    // A shown sheet rebuilds so that buttons_ keeps one button per title.
    if (visible_) rebuild();
    return index;
  }
  buttonTitles_.push_back(std::move(title));
  if (visible_) rebuild();
  return numberOfButtons() - 1;
}

std::string ActionSheet::buttonTitleAtIndex(long index) const { return elementAtIndex(buttonTitles_, index); }

long ActionSheet::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i) {
    // Returns -1 when every button is the cancel or the destructive one, including when there are
    // no buttons.
    if (i != cancelIndex_ && i != destructiveIndex_) return i;
  }
  return -1;
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(long index) const { return elementAtIndex(buttons_, index); }

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleActionSheets() { return shownSheets(); }

void ActionSheet::rebuild() {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  // The title label is made once, only for a titled sheet, and kept across rebuilds.
  if (title_ && !titleLabel_) {
    titleLabel_ = View::create<Label>();
    titleLabel_->setFont(graphics::Font::systemFont(13));
    titleLabel_->setTextColor(graphics::makeColor(0.56, 0.56, 0.58));
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    titleLabel_->setBackgroundColor(kSheetPanel);
    addSubview(titleLabel_);
  }
  if (titleLabel_) titleLabel_->setText(title_.value_or(""));
  // Button closures hold the sheet weakly, so the buttons the sheet owns do not keep it alive.
  std::weak_ptr<View> weak = sharedView();
  for (long i = 0; i < numberOfButtons(); ++i) {
    auto font = i == cancelIndex_ ? graphics::Font::boldSystemFont(20) : graphics::Font::systemFont(20);
    auto button = makeDialogButton(buttonTitleAtIndex(i), font, kSheetPanel, [weak, i] {
      if (auto self = std::static_pointer_cast<ActionSheet>(weak.lock())) self->buttonTapped(i);
    });
    if (i == destructiveIndex_) button->setTitleColor(kDestructiveRed, kControlStateNormal);
    addSubview(button);
    buttons_.push_back(button);
  }
  // A keyboard has no tap beside the dialog: Escape is its cancel.
  const long cancel = cancelIndex_;
  // The cancel index is copied at rebuild time; addButtonWithTitle on a shown sheet rebuilds and
  // so refreshes it. The closure returns false once the sheet is gone or hidden.
  offerCancelByEscape(*this, cancel >= 0 ? std::optional(buttonTitleAtIndex(cancel)) : std::nullopt, [weak, cancel] {
    auto self = std::static_pointer_cast<ActionSheet>(weak.lock());
    if (!self || !self->visible_) return false;
    self->buttonTapped(cancel);
    return true;
  });
  setNeedsLayout();
}

void ActionSheet::layoutSubviews() {
  View::layoutSubviews();
  graphics::Rect screen = Screen::mainScreen().bounds();
  double width = screen.size.width - 2 * kMargin;
  double y = 0;
  if (titleLabel_ && title_) {
    titleLabel_->setFrame({{0, y}, {width, 44}});
    y += 44;
  }
  // Buttons keep their title order from top to bottom, skipping the cancel button, which is placed
  // below the rest.
  for (long i = 0; i < numberOfButtons(); ++i) {
    if (i == cancelIndex_) continue;
    buttons_[static_cast<std::size_t>(i)]->setFrame({{0, y}, {width, kSheetButtonHeight}});
    y += kSheetButtonHeight;
  }
  if (cancelIndex_ >= 0) {
    y += kCancelGap;
    buttons_[static_cast<std::size_t>(cancelIndex_)]->setFrame({{0, y}, {width, kSheetButtonHeight}});
    y += kSheetButtonHeight;
  }
  // The sheet sits kMargin above the bottom edge: on a 375×667 screen with a title, two other
  // buttons and a cancel button, y reaches 44+57+57+8+57 = 223, giving a 359×223 frame at (8,
  // 436).
  graphics::Rect f{{kMargin, screen.size.height - y - kMargin}, {width, y}};
  // setFrame is skipped when the frame is already right.
  if (!(frame() == f)) setFrame(f);
}

void ActionSheet::showInView(const std::shared_ptr<View>& /*view*/) {
  assertMainThread();
  // A second show while visible does nothing.
  if (visible_) return;
  auto self = std::static_pointer_cast<ActionSheet>(sharedView());
  rebuild();
  window_ = makeDimmedWindow(self);
  visible_ = true;
  shownSheets().push_back(self);
  // Layout runs before the window shows, so the sheet appears at its final frame.
  layoutIfNeeded();
  window_->makeKeyAndVisible();
}

void ActionSheet::buttonTapped(long index) {
  // The strong reference keeps the sheet alive through the delegate, the handler and the
  // dismissal, which drops it from the shown list.
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, index);
  if (handler_) handler_(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(long buttonIndex, bool /*animated*/) {
  // Dismissing a hidden sheet sends no delegate calls.
  if (!visible_) return;
  // Held so the sheet outlives its removal from shownSheets until the did-dismiss call returns.
  auto self = std::static_pointer_cast<ActionSheet>(sharedView());
  if (auto d = delegate_.lock()) d->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
  visible_ = false;
  removeFromSuperview();
  closeDimmedWindow(window_);
  std::erase(shownSheets(), self);
  if (auto d = delegate_.lock()) d->actionSheetDidDismissWithButtonIndex(*this, buttonIndex);
}

}  // namespace platform::ui
