/*
 * Keeps the field being edited clear of the keyboard by moving a screen's root view, adds
 * previous/next/done navigation through the fields from top to bottom, and filters typed text by
 * length and pattern. One shared helper observes keyboard and editing notifications and serves one
 * root view at a time. It stores per-screen state (dismiss type, fields by y, done block, original
 * y, submit control) as associated values on that root, and per-field rules (validation type,
 * length limit, last valid length) on each field. Beginning or ending an edit refreshes the
 * toolbar and moves the root. Done, a mask tap or the keyboard hiding resign focus, animate the
 * root back to its saved y and run the done block.
 */
#include "app/rv_input_helper.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <map>

#include "platform/base/regex.h"
#include "platform/base/strings.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"

namespace courier::app {

namespace base = platform::base;
namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// Associated-value keys. The first group lives on the root view; validation, limits, text length
// and the return wiring live on each field.
constexpr const char* kDismissTypeKey = "kInputHelperDismissType";
constexpr const char* kOriginYDictionaryKey = "kInputHelperRootViewAllInputFieldOriginYDictionary";
constexpr const char* kSortedFieldsKey = "kInputHelperRootViewSortedInputFieldArray";
constexpr const char* kDoneBlockKey = "kInputHelperDoneBlock";
constexpr const char* kTapGestureKey = "kInputHelperTapGusture";
constexpr const char* kOriginalOriginYKey = "kInputHelperRootViewOriginalOriginY";
constexpr const char* kValidationTypeKey = "kInputHelperValidationType";
constexpr const char* kTextLengthLimitKey = "kInputHelperTextLengthLimit";
constexpr const char* kTextLengthKey = "kInputHelperInputFiedlTextLength";
constexpr const char* kSubmitControlKey = "kInputHelperSubmitControl";
constexpr const char* kReturnWiredKey = "kInputHelperReturnWired";

// Layout constants in points. Fields above kTopBand in the window move down, and fields below the
// keyboard minus kBottomBand move up, in steps of perMoveDistance_.
constexpr double kToolBarHeight = 40;
constexpr double kTopBand = 74;
constexpr double kBottomBand = 80;
constexpr double kMoveDuration = 0.3;

using FieldsByY = std::map<float, std::shared_ptr<ui::View>>;
using FieldList = std::vector<std::shared_ptr<ui::View>>;

// Gives null both when the key is absent and when it holds another type. An int stored under a key
// reads back as null through valueOf<long>.
template <class T>
const T* valueOf(const ui::View& view, const char* key) {
  const std::any* value = view.associatedValue(key);
  return value ? std::any_cast<T>(value) : nullptr;
}

template <class T>
T valueOr(const ui::View& view, const char* key, T fallback) {
  const T* value = valueOf<T>(view, key);
  return value ? *value : fallback;
}

// The list setupInputHelperForView filled for this root, or null before set-up.
std::shared_ptr<FieldList> sortedFields(const ui::View& root) {
  auto* list = valueOf<std::shared_ptr<FieldList>>(root, kSortedFieldsKey);
  return list ? *list : nullptr;
}

// Number allows digits only, including empty text. Phone must start with one or more 1s, then
// digits. MailChars allows letters, digits and @ _ . -. Other types have no pattern.
const char* patternFor(int type) {
  switch (type) {
    case InputHelperValidationTypeNumber: return R"(^\d*$)";
    case InputHelperValidationTypePhone: return R"(^1{1,}\d*$)";
    case InputHelperValidationTypeMailChars: return R"(^[0-9A-Za-z@_.\-]+$)";
    default: return nullptr;
  }
}

}  // namespace

std::string trimmedString(const std::string& text) { return base::trim(text); }

bool isTextValidated(const std::string& text, const std::string& pattern) {
  return base::matchesPattern(text, pattern);
}

// The helper is created once and never destroyed. It is owned by a shared_ptr before initilize
// runs because initilize calls shared_from_this.
std::shared_ptr<RVInputHelper> RVInputHelper::sharedInputHelper() {
  static auto* helper = [] {
    auto made = new std::shared_ptr<RVInputHelper>(new RVInputHelper);
    (*made)->initilize();
    return made;
  }();
  return *helper;
}

RVInputHelper::~RVInputHelper() = default;

// Item order matters: updateButtonEnabledStateForInputField enables items 0 and 1 as previous and
// next. The button targets hold the helper weakly.
std::shared_ptr<ui::Toolbar> RVInputHelper::createInputHelperToolBar() {
  auto bar = View::create<ui::Toolbar>(defaultToolBarFrame_);
  bar->setBarStyle(ui::BarStyle::BlackTranslucent);
  // The window it docks in is named by it for screen readers.
  bar->setAccessibilityLabel("键盘工具栏");
  std::weak_ptr<base::Object> self = std::static_pointer_cast<base::Object>(shared_from_this());
  bar->setItems({
      ui::BarButtonItem::itemWithTitle("上一项", ui::BarButtonItemStyle::Done, self,
                                       &RVInputHelper::didClickButtonPrevious),
      ui::BarButtonItem::itemWithTitle("下一项", ui::BarButtonItemStyle::Done, self,
                                       &RVInputHelper::didClickButtonNext),
      ui::BarButtonItem::itemWithSystemItem(ui::BarButtonSystemItem::FlexibleSpace, {}, {}),
      ui::BarButtonItem::itemWithTitle("完成", ui::BarButtonItemStyle::Done, self,
                                       &RVInputHelper::didClickButtonDone),
  });
  return bar;
}

// Two toolbars exist. One becomes the keyboard accessory; the other sits at the bottom of a clear,
// screen-sized mask, where any tap acts as Done. The keyboard size is fixed here and only used for
// the lower band.
void RVInputHelper::initilize() {
  const g::Size screen = ui::Screen::mainScreen().bounds().size;
  defaultToolBarFrame_ = {{0, 0}, {screen.width, kToolBarHeight}};
  defaultMaskViewFrame_ = {{0, 0}, screen};
  toolBarFrameInMaskView_ = {{0, screen.height - kToolBarHeight}, {screen.width, kToolBarHeight}};
  perMoveDistance_ = 40;
  keyboardSize_ = {320, 256};
  toolBar_ = createInputHelperToolBar();
  toolBarForCleanMaskView_ = createInputHelperToolBar();
  toolBarForCleanMaskView_->setFrame(toolBarFrameInMaskView_);
  cleanMaskView_ = View::create<View>(defaultMaskViewFrame_);
  cleanMaskView_->setBackgroundColor(g::kClearColor);
  std::weak_ptr<RVInputHelper> weak = shared_from_this();
  cleanMaskView_->addGestureRecognizer(ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>(
      [weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->didClickButtonDone();
      }));
  cleanMaskView_->addSubview(toolBarForCleanMaskView_);

  auto& center = base::NotificationCenter::defaultCenter();
  // Each observer holds the helper weakly and calls the given member function through its pointer.
  auto observe = [&](const char* name, void (RVInputHelper::*handler)(const base::Notification&)) {
    center.addObserver(this, name, nullptr, [weak, handler](const base::Notification& n) {
      if (auto self = weak.lock()) ((*self).*handler)(n);
    });
  };
  observe(ui::kKeyboardWillShowNotification, &RVInputHelper::keyboardWillShow);
  observe(ui::kKeyboardWillHideNotification, &RVInputHelper::keyboardWillHide);
  observe(ui::kTextFieldTextDidBeginEditingNotification, &RVInputHelper::updateFirstResponder);
  observe(ui::kTextFieldTextDidEndEditingNotification, &RVInputHelper::updateFirstResponder);
  observe(ui::kTextViewTextDidBeginEditingNotification, &RVInputHelper::updateFirstResponder);
  observe(ui::kTextViewTextDidEndEditingNotification, &RVInputHelper::updateFirstResponder);
  observe(ui::kTextFieldTextDidChangeNotification, &RVInputHelper::updateInputFieldText);
  observe(ui::kTextViewTextDidChangeNotification, &RVInputHelper::updateInputFieldText);
}

// Only text fields and text views count as fields. Their subviews are not searched.
bool RVInputHelper::isInputField(const View& view) {
  return dynamic_cast<const ui::TextField*>(&view) != nullptr || dynamic_cast<const ui::TextView*>(&view) != nullptr;
}

// --- Set-up ---

void RVInputHelper::setupInputHelperForView(const std::shared_ptr<View>& view, int dismissType, DoneBlock doneBlock) {
  // A later call replaces the current root. Each call builds fresh y and order tables, so setting
  // a screen up again reflects its current layout.
  if (!view) return;
  currentRootView_ = view;
  view->setAssociatedValue(kDismissTypeKey, dismissType);
  auto byY = std::make_shared<FieldsByY>();
  auto sorted = std::make_shared<FieldList>();
  view->setAssociatedValue(kOriginYDictionaryKey, byY);
  view->setAssociatedValue(kSortedFieldsKey, sorted);
  if (doneBlock) {
    view->setAssociatedValue(kDoneBlockKey, std::move(doneBlock));
  } else {
    // Removed when none is given, so a block from an earlier set-up of this view does not run on
    // Done.
    view->removeAssociatedValue(kDoneBlockKey);
  }
  // Starting from the root's own y makes every key relative to the root's superview.
  checkInputFieldInView(*view, view->frame().origin.y);
  // A screen without visible fields gets no accessory or return wiring.
  if (byY->empty()) return;
  // Two fields at the same float y keep only the one found last, which then gets the accessory.
  for (const auto& [y, field] : *byY) sorted->push_back(field);  // the map keeps ascending y

  std::shared_ptr<View> accessory = toolBar_;
  if (dismissType == InputHelperDismissTypeCleanMaskView) accessory = cleanMaskView_;
  // Only marks the root. keyboardWillShow adds the tap recognizer when the keyboard appears. This
  // type keeps the plain toolbar as accessory.
  if (dismissType == InputHelperDismissTypeTapGesture) view->setAssociatedValue(kTapGestureKey, std::string(kTapGestureKey));
  if (dismissType == InputHelperDismissTypeToolBar) toolBar_->setFrame(defaultToolBarFrame_);
  std::weak_ptr<RVInputHelper> weak = shared_from_this();
  for (const auto& field : *sorted) {
    if (auto* input = dynamic_cast<ui::TextInput*>(field.get())) input->setInputAccessoryView(accessory);
    // Once per field: screens set the helper up on every appearance.
    auto* textField = dynamic_cast<ui::TextField*>(field.get());
    if (!textField || field->associatedValue(kReturnWiredKey)) continue;
    // Marks the field so repeated set-ups add the return action only once.
    field->setAssociatedValue(kReturnWiredKey, true);
    textField->addAction([weak](ui::Control& pressed) {
      if (auto self = weak.lock()) self->didPressReturnInField(pressed);
    }, ui::kControlEventEditingDidEndOnExit);
  }
}

void RVInputHelper::setSubmitControl(View& root, const std::shared_ptr<ui::Control>& control) {
  // Held weakly, so the root does not keep the control alive. A control that went away is simply
  // skipped.
  root.setAssociatedValue(kSubmitControlKey, std::weak_ptr<ui::Control>(control));
}

// Walks visible subviews recursively, adding each level's y. For example, with root y 64, a
// container at 100 and a field at 20, the key is 184. Hidden views and all their subviews are
// skipped.
void RVInputHelper::checkInputFieldInView(View& view, double originY) {
  auto root = currentRootView();
  if (!root) return;
  auto* byY = valueOf<std::shared_ptr<FieldsByY>>(*root, kOriginYDictionaryKey);
  if (!byY || !*byY) return;
  for (const auto& subview : view.subviews()) {
    if (subview->isHidden()) continue;
    const double y = subview->frame().origin.y + originY;
    if (isInputField(*subview)) {
      (**byY)[static_cast<float>(y)] = subview;
    } else {
      checkInputFieldInView(*subview, y);
    }
  }
}

void RVInputHelper::setupValidationType(int type, View& field) {
  field.setAssociatedValue(kValidationTypeKey, type);
  // Phone numbers are capped at 11 UTF-16 units.
  if (type == InputHelperValidationTypePhone) limitTextLength(11, field);
  // Number and Phone each get their own keyboard type value; every other type gets 0.
  int keyboard = type == InputHelperValidationTypeNumber ? 4 : type == InputHelperValidationTypePhone ? 5 : 0;
  setKeyBoardType(keyboard, field);
}

void RVInputHelper::limitTextLength(long limit, View& field) { field.setAssociatedValue(kTextLengthLimitKey, limit); }

void RVInputHelper::setKeyBoardType(int type, View& field) {
  if (!isInputField(field)) return;
  // Does nothing for views that are not text fields or text views.
  if (auto* input = dynamic_cast<ui::TextInput*>(&field)) input->setKeyboardType(static_cast<ui::KeyboardType>(type));
}

std::string RVInputHelper::getTextForInputField(const View& field) {
  if (auto* textField = dynamic_cast<const ui::TextField*>(&field)) return textField->text();
  if (auto* textView = dynamic_cast<const ui::TextView*>(&field)) return textView->text();
  return {};
}

void RVInputHelper::setText(const std::string& text, View& field) {
  if (auto* textField = dynamic_cast<ui::TextField*>(&field)) textField->setText(text);
  if (auto* textView = dynamic_cast<ui::TextView*>(&field)) textView->setText(text);
}

// Returns a copy, so callers may change focus while iterating.
std::vector<std::shared_ptr<ui::View>> RVInputHelper::sortedInputFields() const {
  auto root = currentRootView();
  if (!root) return {};
  auto list = sortedFields(*root);
  return list ? *list : FieldList{};
}

int RVInputHelper::rootDismissType() const {
  auto root = currentRootView();
  // Defaults to 0 with no root or no stored type.
  return root ? valueOr<int>(*root, kDismissTypeKey, 0) : 0;
}

// --- Focus and movement ---

std::shared_ptr<ui::View> RVInputHelper::getFirstResponder() const {
  // Only fields registered for the current root can be found. A focused view elsewhere yields
  // null.
  for (const auto& field : sortedInputFields()) {
    if (field->isFirstResponder()) return field;
  }
  return nullptr;
}

void RVInputHelper::updateButtonEnabledStateForInputField(const std::shared_ptr<View>& field) {
  if (!field) return;
  // Uses the toolbar the dismiss type made visible: the mask's own toolbar or the accessory.
  const auto& bar = rootDismissType() == InputHelperDismissTypeCleanMaskView ? toolBarForCleanMaskView_ : toolBar_;
  auto fields = sortedInputFields();
  // Example: with three fields and focus on the first, previous is disabled and next enabled.
  bar->items()[0]->setEnabled(fields.empty() || field != fields.front());
  bar->items()[1]->setEnabled(fields.empty() || field != fields.back());
  animatedMoveRootViewForInputField(*field);
}

// Moves the root by whole steps until the field's window y leaves the top or bottom band. Example:
// screen 667, keyboard 256, band 331. A field at 400 is 69 over, giving 1 + 1 = 2 steps, so the
// root moves up 80. A field between the bands keeps the root where it is.
void RVInputHelper::animatedMoveRootViewForInputField(View& field) {
  auto root = currentRootView();
  if (!root) return;
  auto window = ui::Application::sharedApplication().keyWindow();
  auto superview = field.superview();
  // A field with no superview falls back to its own frame y.
  const double y = superview ? superview->convertPointTo(field.frame().origin, window.get()).y : field.frame().origin.y;
  const double screenHeight = ui::Screen::mainScreen().applicationFrame().size.height;
  const double band = screenHeight - keyboardSize_.height - kBottomBand;
  const g::Rect r = root->frame();
  // Editing begins before the keyboard announces itself: keep the y from
  // before the first move, or Done would return to the moved place.
  if (!root->associatedValue(kOriginalOriginYKey)) root->setAssociatedValue(kOriginalOriginYKey, r.origin.y);
  double newY = r.origin.y;
  if (y < kTopBand) {
    newY = r.origin.y + perMoveDistance_ * (static_cast<std::int32_t>((kTopBand - y) / perMoveDistance_) + 1);
    // Moving down never takes the root's top below 0.
    if (newY > 0) newY = 0;
  } else if (y > band) {
    newY = r.origin.y - perMoveDistance_ * (static_cast<std::int32_t>((y - band) / perMoveDistance_) + 1);
  }
  View::animate(kMoveDuration, [root, r, newY] { root->setFrame({{r.origin.x, newY}, r.size}); });
}

void RVInputHelper::updateFirstResponder(const base::Notification& /*notification*/) {
  updateButtonEnabledStateForInputField(getFirstResponder());
}

void RVInputHelper::moveFocus(int step) {
  auto fields = sortedInputFields();
  auto current = getFirstResponder();
  // An unregistered first responder (or none) has no neighbours here.
  if (!current) return;
  // The current field came from this list, so the index is valid.
  const auto index = std::find(fields.begin(), fields.end(), current) - fields.begin();
  const auto target = index + step;
  // Past either end nothing gets focus, but the toolbar is still refreshed.
  if (target >= 0 && target < static_cast<long>(fields.size())) fields[static_cast<std::size_t>(target)]->becomeFirstResponder();
  updateButtonEnabledStateForInputField(getFirstResponder());
}

void RVInputHelper::didClickButtonPrevious() { moveFocus(-1); }

void RVInputHelper::didClickButtonNext() { moveFocus(1); }

// Restores the y saved before the first move, or 0 if none was saved. The saved y is never
// cleared, so every later restore uses the same first value.
void RVInputHelper::didClickButtonDone() {
  if (auto field = getFirstResponder()) field->resignFirstResponder();
  auto root = currentRootView();
  if (!root) return;
  const float originalY = static_cast<float>(valueOr<double>(*root, kOriginalOriginYKey, 0));
  const g::Rect r = root->frame();
  View::animate(kMoveDuration, [root, r, originalY] { root->setFrame({{r.origin.x, originalY}, r.size}); });
  if (auto* done = valueOf<DoneBlock>(*root, kDoneBlockKey)) {
    DoneBlock block = *done;  // the block may set the helper up again
    if (block) block();
  }
}

void RVInputHelper::didPressReturnInField(const View& field) {
  // Runs from a field's return key through the action wired in setupInputHelperForView.
  const auto fields = sortedInputFields();
  const auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.get() == &field; });
  // A field of a screen set up no longer.
  if (at == fields.end()) return;
  // Any field but the last moves on as the next button would.
  if (at + 1 != fields.end()) {
    didClickButtonNext();
    return;
  }
  auto root = currentRootView();
  // Read before Done, since the done block may set the helper up for another root.
  const auto* held = root ? valueOf<std::weak_ptr<ui::Control>>(*root, kSubmitControlKey) : nullptr;
  const std::shared_ptr<ui::Control> submit = held ? held->lock() : nullptr;
  didClickButtonDone();
  // As a tap would: only a control that can be pressed now.
  if (submit && submit->isEnabled() && !submit->isHidden() && submit->window()) {
    submit->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    return;
  }
  // Refused, said as the field left empty asks for it ("请输入密码"), so the
  // courier who cannot see the greyed button knows why nothing happened.
  if (!submit || submit->isHidden() || !submit->window()) return;
  for (const auto& input : fields) {
    auto* text = dynamic_cast<ui::TextField*>(input.get());
    if (text && text->text().empty() && !text->placeholder().empty()) {
      ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement, base::Value(text->placeholder()));
      return;
    }
  }
}

void RVInputHelper::dismissInputHelper() { didClickButtonDone(); }

// Saves the root's y here too, in case no editing notification came first.
void RVInputHelper::keyboardWillShow(const base::Notification& /*notification*/) {
  auto root = currentRootView();
  if (!root) return;
  if (!root->associatedValue(kOriginalOriginYKey)) root->setAssociatedValue(kOriginalOriginYKey, root->frame().origin.y);
  if (root->associatedValue(kTapGestureKey)) {
    bool present = false;
    for (const auto& recognizer : root->gestureRecognizers()) {
      auto* tap = dynamic_cast<InputHelperTapGusture*>(recognizer.get());
      // Looks for the helper's own tagged recognizer so repeated keyboard shows add only one.
      present = present || (tap && tap->tag() == kInputHelperTapGestureTag);
    }
    if (!present) {
      std::weak_ptr<RVInputHelper> weak = shared_from_this();
      auto tap = ui::GestureRecognizer::create<InputHelperTapGusture>();
      tap->addTarget([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->didClickButtonDone();
      });
      tap->setTag(kInputHelperTapGestureTag);
      root->addGestureRecognizer(tap);
    }
  }
  updateButtonEnabledStateForInputField(getFirstResponder());
}

// Removes the tap recognizer, then runs the full Done path. Because of this, the done block also
// runs whenever the keyboard hides.
void RVInputHelper::keyboardWillHide(const base::Notification& /*notification*/) {
  auto root = currentRootView();
  if (!root) return;
  if (root->associatedValue(kTapGestureKey)) {
    for (const auto& recognizer : root->gestureRecognizers()) {
      auto* tap = dynamic_cast<InputHelperTapGusture*>(recognizer.get());
      if (tap && tap->tag() == kInputHelperTapGestureTag) {
        root->removeGestureRecognizer(tap);
        break;
      }
    }
  }
  dismissInputHelper();
}

// --- Typing ---

void RVInputHelper::updateInputFieldText(const base::Notification& notification) {
  // Only senders that are views are checked.
  if (auto* field = dynamic_cast<View*>(notification.sender)) checkInputField(*field);
}

// The length limit is applied first, in UTF-16 units. For example, 13 pasted digits in a phone
// field are cut to 11. The text is then read again for validation.
void RVInputHelper::checkInputField(View& field) {
  const int type = valueOr<int>(field, kValidationTypeKey, 0);
  const long limit = valueOr<long>(field, kTextLengthLimitKey, 0);
  std::string text = getTextForInputField(field);
  if (limit > 0 && base::utf16Length(text) > static_cast<std::size_t>(limit)) {
    setText(base::utf16Prefix(text, static_cast<std::size_t>(limit)), field);
  }
  text = getTextForInputField(field);
  // Empty text and types outside Trim…MailChars get no further check.
  if (text.empty() || type < InputHelperValidationTypeTrim || type > InputHelperValidationTypeMailChars) return;
  if (type == InputHelperValidationTypeTrim) {
    setText(trimmedString(text), field);
    return;
  }
  checkText(text, field, patternFor(type));
}

// Valid text records its length. Invalid text is cut back. Example: a Number field held "12" (last
// 2), the user types "12a" (length 3), keep = max(1, 2) = 2, giving "12".
void RVInputHelper::checkText(const std::string& text, View& field, const std::string& pattern) {
  const long lastLength = valueOr<long>(field, kTextLengthKey, 0);
  const std::size_t length = base::utf16Length(text);
  if (isTextAvailable(text, pattern)) {
    field.setAssociatedValue(kTextLengthKey, static_cast<long>(length));
    return;
  }
  // Cut back to the last valid length, never past the end of the text.
  std::size_t keep = std::max<long>(lastLength < 1 ? 0 : lastLength - 1, static_cast<long>(length) - 1);
  keep = std::min(keep, length);
  setText(base::utf16Prefix(text, keep), field);
  // Keeps the last valid length, not the length of the cut text.
  field.setAssociatedValue(kTextLengthKey, lastLength);
}

bool RVInputHelper::isTextAvailable(const std::string& text, const std::string& pattern) {
  // Thin wrapper so callers can test a pattern without touching any field.
  return isTextValidated(text, pattern);
}

}  // namespace courier::app
