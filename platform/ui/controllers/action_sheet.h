// A sheet of choices that rises from the bottom of the screen in a window
// of its own: an optional title, a destructive button (index 0, red) when
// given, the other buttons, and the cancel button last, set apart. A tap
// tells the delegate (or the handler) the index and closes the sheet.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/views/view.h"

namespace platform::ui {

class ActionSheet;
class Button;
class Label;
class Window;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet& /*sheet*/, long /*buttonIndex*/) {}
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet& /*sheet*/, long /*buttonIndex*/) {}
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& /*sheet*/, long /*buttonIndex*/) {}
};

enum class ActionSheetStyle { Automatic, Default, BlackTranslucent, BlackOpaque };

class ActionSheet : public View {
 public:
  static std::shared_ptr<ActionSheet> sheetWithTitle(std::optional<std::string> title,
                                                     std::weak_ptr<ActionSheetDelegate> delegate,
                                                     std::optional<std::string> cancelButtonTitle,
                                                     std::optional<std::string> destructiveButtonTitle,
                                                     std::vector<std::string> otherButtonTitles);

  void initWithFrame(const graphics::Rect& frame) override;

  const std::optional<std::string>& title() const { return title_; }
  ActionSheetDelegate* delegate() const;
  void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
  void setClickedButtonHandler(std::function<void(ActionSheet&, long)> handler) {
    handler_ = std::move(handler);
  }
  ActionSheetStyle actionSheetStyle() const { return style_; }
  void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

  // Adds a button before the cancel button; returns its index.
  long addButtonWithTitle(std::string title);
  long numberOfButtons() const { return static_cast<long>(buttonTitles_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  long cancelButtonIndex() const { return cancelIndex_; }
  long destructiveButtonIndex() const { return destructiveIndex_; }
  long firstOtherButtonIndex() const;
  std::shared_ptr<Button> buttonAtIndex(long index) const;

  // Shows the sheet (in its own window; `view` only names the screen).
  void showInView(const std::shared_ptr<View>& view);
  bool isVisible() const { return visible_; }
  void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
  static std::vector<std::shared_ptr<ActionSheet>> visibleActionSheets();

  void layoutSubviews() override;

 private:
  void buttonTapped(long index);
  void rebuild();

  std::optional<std::string> title_;
  std::weak_ptr<ActionSheetDelegate> delegate_;
  std::function<void(ActionSheet&, long)> handler_;
  ActionSheetStyle style_ = ActionSheetStyle::Automatic;
  std::vector<std::string> buttonTitles_;
  long cancelIndex_ = -1;
  long destructiveIndex_ = -1;
  bool visible_ = false;
  std::shared_ptr<Label> titleLabel_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Window> window_;
};

}  // namespace platform::ui
