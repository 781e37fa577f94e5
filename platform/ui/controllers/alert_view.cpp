/*
 * Builds and shows an alert box centred on the screen. The factory adds the cancel title first and
 * the others after. rebuild makes the title and message labels once and one button per title.
 * layoutSubviews sizes the labels to their text, then sets the buttons side by side when there are
 * exactly two, or stacks them with the cancel button last. show runs rebuild before layout, since
 * layout indexes buttons_ by title index. A tap goes to the delegate, then the handler, then
 * dismissal, and a static list holds each shown alert until it is dismissed.
 */
#include "platform/ui/controllers/alert_view.h"

#include <algorithm>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/dialog_support.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

constexpr double kBoxWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr graphics::Color kPanel{0.97, 0.97, 0.97, 1};

// Strong references to each shown alert keep it alive while it is on screen; visibleAlertViews
// returns a copy of the list.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
  static std::vector<std::shared_ptr<AlertView>> alerts;
  return alerts;
}

}  // namespace

std::shared_ptr<AlertView> AlertView::alertWithTitle(std::string title, std::string message,
                                                     std::weak_ptr<AlertViewDelegate> delegate,
                                                     std::optional<std::string> cancelButtonTitle,
                                                     std::vector<std::string> otherButtonTitles) {
  auto alert = View::create<AlertView>();
  alert->title_ = std::move(title);
  alert->message_ = std::move(message);
  alert->delegate_ = std::move(delegate);
  // With cancel "Cancel" and others "OK", the cancel button gets index 0 and "OK" gets index 1.
  if (cancelButtonTitle) alert->cancelIndex_ = alert->addButtonWithTitle(std::move(*cancelButtonTitle));
  for (auto& other : otherButtonTitles) alert->addButtonWithTitle(std::move(other));
  return alert;
}

void AlertView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(kPanel);
  // Clipping makes the rounded corners cut the labels and buttons as well.
  layer()->setCornerRadius(7);
  setClipsToBounds(true);
}

void AlertView::setTitle(std::string title) {
  title_ = std::move(title);
  // A hidden alert picks up the new text when shown, since show rebuilds.
  if (visible_) rebuild();
}

void AlertView::setMessage(std::string message) {
  message_ = std::move(message);
  if (visible_) rebuild();
}

AlertViewDelegate* AlertView::delegate() const { return delegate_.lock().get(); }

long AlertView::addButtonWithTitle(std::string title) {
  // Appended after any cancel button, so cancelIndex_ does not move.
  buttonTitles_.push_back(std::move(title));
  if (visible_) rebuild();
  return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const { return elementAtIndex(buttonTitles_, index); }

void AlertView::setCancelButtonIndex(long index) {
  // An index out of range clears the cancel button: with two buttons, 5 or -3 gives -1.
  cancelIndex_ = (index >= 0 && index < numberOfButtons()) ? index : -1;
}

long AlertView::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i) {
    // Returns -1 when there are no buttons or the only one is the cancel button.
    if (i != cancelIndex_) return i;
  }
  return -1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(long index) const { return elementAtIndex(buttons_, index); }

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlertViews() { return shownAlerts(); }

void AlertView::rebuild() {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  // Both labels are made together once, so after the first rebuild both exist.
  if (!titleLabel_) {
    titleLabel_ = View::create<Label>();
    titleLabel_->setFont(graphics::Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
    addSubview(titleLabel_);
    messageLabel_ = View::create<Label>();
    messageLabel_->setFont(graphics::Font::systemFont(13));
    messageLabel_->setTextAlignment(graphics::TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
    addSubview(messageLabel_);
  }
  titleLabel_->setText(title_);
  messageLabel_->setText(message_);
  // Untitled, the alert reads by its message: read again as a line inside
  // it, the question would come twice before its answers.
  messageLabel_->setAccessibilityElementsHidden(title_.empty());
  // Button closures hold the alert weakly, so the buttons it owns do not keep it alive.
  std::weak_ptr<View> weak = sharedView();
  for (long i = 0; i < numberOfButtons(); ++i) {
    auto font = i == cancelIndex_ ? graphics::Font::boldSystemFont(17) : graphics::Font::systemFont(17);
    auto button = makeDialogButton(buttonTitleAtIndex(i), font, kPanel, [weak, i] {
      if (auto self = std::static_pointer_cast<AlertView>(weak.lock())) self->buttonTapped(i);
    });
    addSubview(button);
    buttons_.push_back(button);
  }
  // A keyboard has no tap beside the dialog: Escape is its cancel.
  const long cancel = cancelIndex_;
  // The cancel index is copied at rebuild time; setCancelButtonIndex does not rebuild, so the copy
  // stands until the next rebuild. The closure returns false once the alert is gone or hidden.
  offerCancelByEscape(*this, cancel >= 0 ? std::optional(buttonTitleAtIndex(cancel)) : std::nullopt, [weak, cancel] {
    auto self = std::static_pointer_cast<AlertView>(weak.lock());
    if (!self || !self->visible_) return false;
    self->buttonTapped(cancel);
    return true;
  });
  setNeedsLayout();
}

void AlertView::layoutSubviews() {
  View::layoutSubviews();
  // The inner width is 270 − 2×16 = 238, and the text starts 20 below the top.
  double inner = kBoxWidth - 2 * kPadding;
  double y = kPadding + 4;
  // An empty title or message takes no height, and only a title adds the 4-point gap below it.
  graphics::Size titleSize = title_.empty() ? graphics::Size{} : titleLabel_->sizeThatFits({inner, 0});
  if (titleLabel_) titleLabel_->setFrame({{kPadding, y}, {inner, titleSize.height}});
  y += titleSize.height + (title_.empty() ? 0 : 4);
  graphics::Size messageSize = message_.empty() ? graphics::Size{} : messageLabel_->sizeThatFits({inner, 0});
  if (messageLabel_) messageLabel_->setFrame({{kPadding, y}, {inner, messageSize.height}});
  y += messageSize.height + kPadding;
  long n = numberOfButtons();
  // A 20-high title, a 32-high message and two buttons give y = 20+20+4+32+16 = 92, then 136 with
  // the button row, each button 135 wide; index 0 goes on the left, which is the cancel button
  // when the factory was given one.
  if (n == 2) {
    // Two buttons sit side by side, the cancel button on the left.
    for (long i = 0; i < 2; ++i) {
      buttons_[static_cast<std::size_t>(i)]->setFrame({{i * kBoxWidth / 2, y}, {kBoxWidth / 2, kButtonHeight}});
    }
    y += kButtonHeight;
  } else {
    // Stacked, the cancel button last.
    std::vector<long> order;
    for (long i = 0; i < n; ++i) {
      if (i != cancelIndex_) order.push_back(i);
    }
    if (cancelIndex_ >= 0) order.push_back(cancelIndex_);
    for (long i : order) {
      buttons_[static_cast<std::size_t>(i)]->setFrame({{0, y}, {kBoxWidth, kButtonHeight}});
      y += kButtonHeight;
    }
  }
  graphics::Rect screen = Screen::mainScreen().bounds();
  // On a 375×667 screen, the 136-high box is centred at (52.5, 265.5).
  graphics::Rect f{{(screen.size.width - kBoxWidth) / 2, (screen.size.height - y) / 2}, {kBoxWidth, y}};
  if (!(frame() == f)) setFrame(f);
}

void AlertView::show() {
  assertMainThread();
  // A second show while visible does nothing.
  if (visible_) return;
  auto self = std::static_pointer_cast<AlertView>(sharedView());
  rebuild();
  window_ = makeDimmedWindow(self);
  visible_ = true;
  shownAlerts().push_back(self);
  // will-present comes after the alert is marked visible and listed, but before layout and before
  // the window shows; did-present comes after.
  if (auto d = delegate_.lock()) d->willPresentAlertView(*this);
  layoutIfNeeded();
  window_->makeKeyAndVisible();
  if (auto d = delegate_.lock()) d->didPresentAlertView(*this);
}

void AlertView::buttonTapped(long index) {
  // The strong reference keeps the alert alive through the delegate, the handler and the
  // dismissal, which drops it from the shown list.
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
  if (handler_) handler_(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(long buttonIndex, bool /*animated*/) {
  // Dismissing a hidden alert sends no delegate calls.
  if (!visible_) return;
  auto self = std::static_pointer_cast<AlertView>(sharedView());
  if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
  // visible_ turns false only after will-dismiss, so the delegate still sees the alert as visible
  // there.
  visible_ = false;
  removeFromSuperview();
  closeDimmedWindow(window_);
  std::erase(shownAlerts(), self);
  if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}

}  // namespace platform::ui
