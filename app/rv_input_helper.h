// RVInputHelper: one process-wide object that looks after the keyboard for
// the input fields (text fields and text views) of the screen on show. A
// screen hands it its root view on each appearance; the helper registers
// every visible field of that view tree from top to bottom, gives each a tool
// bar ("上一项", "下一项", "完成") above the keyboard, moves the root view in
// 40-point steps so that the field being edited stays clear of an assumed
// 256-point keyboard, dismisses the keyboard on Done (or a tap, by dismiss
// type), and cuts or checks the text of a field as the user types.
//
// Its state lives with the views (associated values under the keys below):
// the field lists, dismiss type, done block and first-keyboard y on the root
// view; validation type, length limit and last valid length on each field.
// Lengths count UTF-16 code units. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/controllers/toolbar.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/views/tap_gesture_recognizer.h"
#include "platform/ui/views/view.h"

namespace courier::app {

enum InputHelperDismissType : int {
  InputHelperDismissTypeToolBar = 0,
  InputHelperDismissTypeCleanMaskView = 1,
  InputHelperDismissTypeTapGesture = 2,
};

enum InputHelperValidationType : int {
  InputHelperValidationTypeNone = 0,
  InputHelperValidationTypeTrim = 1,
  InputHelperValidationTypeNumber = 2,
  InputHelperValidationTypePhone = 3,
  InputHelperValidationTypeMailChars = 4,
};

inline constexpr long kInputHelperTapGestureTag = 2014;

// A tap recogniser that carries a tag, so the helper finds its own again.
class InputHelperTapGusture : public platform::ui::TapGestureRecognizer {
 public:
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }

 private:
  long tag_ = 0;
};

// NSString(RVInputHelper)
std::string trimmedString(const std::string& text);
bool isTextValidated(const std::string& text, const std::string& pattern);

class RVInputHelper : public virtual platform::base::Object,
                      public std::enable_shared_from_this<RVInputHelper> {
 public:
  using View = platform::ui::View;
  using DoneBlock = std::function<void()>;

  static std::shared_ptr<RVInputHelper> sharedInputHelper();
  ~RVInputHelper() override;

  void setupInputHelperForView(const std::shared_ptr<View>& view, int dismissType, DoneBlock doneBlock = {});
  void dismissInputHelper();
  void setupValidationType(int type, View& field);
  void limitTextLength(long limit, View& field);
  // The control that Return in `root`'s last field presses (held weakly).
  void setSubmitControl(View& root, const std::shared_ptr<platform::ui::Control>& control);

  // Tool-bar actions.
  void didClickButtonPrevious();
  void didClickButtonNext();
  void didClickButtonDone();
  // Return in a registered text field.
  void didPressReturnInField(const View& field);

  // Notification handlers.
  void keyboardWillShow(const platform::base::Notification& notification);
  void keyboardWillHide(const platform::base::Notification& notification);
  void updateFirstResponder(const platform::base::Notification& notification);
  void updateInputFieldText(const platform::base::Notification& notification);

  // Inner operations.
  void checkInputFieldInView(View& view, double originY);
  std::shared_ptr<View> getFirstResponder() const;
  void updateButtonEnabledStateForInputField(const std::shared_ptr<View>& field);
  void animatedMoveRootViewForInputField(View& field);
  static void setKeyBoardType(int type, View& field);
  static std::string getTextForInputField(const View& field);
  static void setText(const std::string& text, View& field);
  void checkText(const std::string& text, View& field, const std::string& pattern);
  void checkInputField(View& field);
  static bool isTextAvailable(const std::string& text, const std::string& pattern);
  static bool isInputField(const View& view);

  // Properties.
  const std::shared_ptr<View>& cleanMaskView() const { return cleanMaskView_; }
  const std::shared_ptr<platform::ui::Toolbar>& toolBarForCleanMaskView() const { return toolBarForCleanMaskView_; }
  const std::shared_ptr<platform::ui::Toolbar>& toolBar() const { return toolBar_; }
  platform::graphics::Size keyboardSize() const { return keyboardSize_; }
  double perMoveDistanceForInputField() const { return perMoveDistance_; }
  platform::graphics::Rect defaultToolBarFrame() const { return defaultToolBarFrame_; }
  platform::graphics::Rect defaultMaskViewFrame() const { return defaultMaskViewFrame_; }
  platform::graphics::Rect toolBarFrameInMaskView() const { return toolBarFrameInMaskView_; }
  std::shared_ptr<View> currentRootView() const { return currentRootView_.lock(); }
  // The registered fields of the current root view, top to bottom.
  std::vector<std::shared_ptr<View>> sortedInputFields() const;

 private:
  void initilize();
  std::shared_ptr<platform::ui::Toolbar> createInputHelperToolBar();
  int rootDismissType() const;
  // Focus the registered field `step` places away from the first responder.
  void moveFocus(int step);

  std::shared_ptr<View> cleanMaskView_;
  std::shared_ptr<platform::ui::Toolbar> toolBarForCleanMaskView_;
  std::shared_ptr<platform::ui::Toolbar> toolBar_;
  platform::graphics::Size keyboardSize_;
  double perMoveDistance_ = 0;
  platform::graphics::Rect defaultToolBarFrame_;
  platform::graphics::Rect defaultMaskViewFrame_;
  platform::graphics::Rect toolBarFrameInMaskView_;
  std::weak_ptr<View> currentRootView_;
};

}  // namespace courier::app
