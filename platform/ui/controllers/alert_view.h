// A modal alert: a title, a message and buttons in a box over a dimmed
// screen, shown in a window of its own at the alert level. A tap on a
// button tells the delegate (or the handler) the button's index and
// closes the alert. With a cancel button it has index 0 and the other
// buttons follow. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/views/view.h"

namespace platform::ui {

class AlertView;
class Button;
class Label;

// Optional; the defaults do nothing.
class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& /*alertView*/, long /*buttonIndex*/) {}
  virtual void willPresentAlertView(AlertView& /*alertView*/) {}
  virtual void didPresentAlertView(AlertView& /*alertView*/) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView& /*alertView*/, long /*buttonIndex*/) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView& /*alertView*/, long /*buttonIndex*/) {}
};

class AlertView : public View {
 public:
  // A new alert; `cancelButtonTitle` (when given) becomes button 0.
  static std::shared_ptr<AlertView> alertWithTitle(std::string title, std::string message,
                                                   std::weak_ptr<AlertViewDelegate> delegate,
                                                   std::optional<std::string> cancelButtonTitle,
                                                   std::vector<std::string> otherButtonTitles = {});

  void initWithFrame(const graphics::Rect& frame) override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::string& message() const { return message_; }
  void setMessage(std::string message);
  AlertViewDelegate* delegate() const;
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Called with the clicked index, after the delegate.
  void setClickedButtonHandler(std::function<void(AlertView&, long)> handler) {
    handler_ = std::move(handler);
  }

  // Appends a button; returns its index.
  long addButtonWithTitle(std::string title);
  long numberOfButtons() const { return static_cast<long>(buttonTitles_.size()); }
  // Empty for an index out of range.
  std::string buttonTitleAtIndex(long index) const;
  // -1 without a cancel button.
  long cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(long index);
  long firstOtherButtonIndex() const;
  // The on-screen button of an index while shown (null otherwise).
  std::shared_ptr<Button> buttonAtIndex(long index) const;

  // Shows the alert in its own window above every other; it stays alive
  // while shown.
  void show();
  bool isVisible() const { return visible_; }
  // Closes the alert as if the button were tapped, without telling
  // alertViewClickedButtonAtIndex (a tap tells it first).
  void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
  // Alerts on screen now, oldest first.
  static std::vector<std::shared_ptr<AlertView>> visibleAlertViews();

  void layoutSubviews() override;

 private:
  void buttonTapped(long index);
  void rebuild();

  std::string title_;
  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::function<void(AlertView&, long)> handler_;
  std::vector<std::string> buttonTitles_;
  long cancelIndex_ = -1;
  bool visible_ = false;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<class Window> window_;
};

}  // namespace platform::ui
