/*
 * Keyboard's static calls drive the shared KeyboardWindow and announce each change with will and
 * did notifications whose user info carries the begin and end frames. A file-level flag records
 * whether the keyboard counts as shown, apart from the window's own flag, which follows the slide.
 * The frames travel as dictionaries built by frameValue and read back by keyboardFrame.
 */
#include "platform/ui/views/keyboard.h"

#include "platform/ui/views/keyboard_window.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/text_input.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// What isVisible reports. It flips between the will and did notifications, not when a slide ends.
bool keyboardVisible = false;

base::Value frameValue(const g::Rect& r) {
  return base::Value::dictionary({{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width},
                                  {"height", r.size.height}});
}

base::Dictionary userInfo(const g::Rect& begin, const g::Rect& end) {
  base::Dictionary info;
  info.set(kKeyboardFrameBeginUserInfoKey, frameValue(begin));
  info.set(kKeyboardFrameEndUserInfoKey, frameValue(end));
  info.set(kKeyboardAnimationDurationUserInfoKey, kKeyboardAnimationDuration);
  info.set(kKeyboardAnimationCurveUserInfoKey, 7);
  return info;
}

void post(const char* name, const g::Rect& begin, const g::Rect& end) {
  base::NotificationCenter::defaultCenter().post(name, nullptr, userInfo(begin, end));
}

// The accessory view of the focused input, if any.
std::shared_ptr<View> focusedAccessory() {
  auto* input = dynamic_cast<TextInput*>(firstResponder().get());
  return input ? input->inputAccessoryView() : nullptr;
}

}  // namespace

// For example, a width of 375 gives 216, and a width of 414 gives 226.
double Keyboard::heightForScreenWidth(double screenWidth) {
  // Phone keyboards in portrait: 216 points up to 375 points wide, taller
  // on wider screens.
  return screenWidth > 375 ? 226 : 216;
}

g::Rect Keyboard::shownFrame() { return detail::KeyboardWindow::shared().shownFrame(); }

bool Keyboard::isVisible() { return keyboardVisible; }

void Keyboard::show() {
  assertMainThread();
  auto& keyboard = detail::KeyboardWindow::shared();
  if (keyboardVisible) {
    // Focus moved to another input: its accessory view takes the old one's
    // place, and a change of height is announced as the phone does.
    const g::Rect before = keyboard.shownFrame();
    // dock returns false when the accessory is unchanged, including both being null. Refocusing
    // such an input then causes no slide and no notification.
    if (!keyboard.dock(focusedAccessory())) return;
    const g::Rect after = keyboard.shownFrame();
    // The slide starts from the old frame, so a change of height is animated. The will and did
    // notices go out back to back, because the slide is not awaited.
    keyboard.slideIn(before, kKeyboardAnimationDuration);
    if (after != before) {
      post(kKeyboardWillShowNotification, before, after);
      post(kKeyboardDidShowNotification, before, after);
    }
    return;
  }
  // Docking comes before the frames are read, so shownFrame already counts the accessory's height.
  keyboard.dock(focusedAccessory());
  const g::Rect hidden = keyboard.hiddenFrame();
  const g::Rect shown = keyboard.shownFrame();
  // Will-show observers still see isVisible false; did-show observers see true.
  post(kKeyboardWillShowNotification, hidden, shown);
  keyboardVisible = true;
  keyboard.slideIn(hidden, kKeyboardAnimationDuration);
  post(kKeyboardDidShowNotification, hidden, shown);
}

void Keyboard::hide() {
  assertMainThread();
  if (!keyboardVisible) return;
  auto& keyboard = detail::KeyboardWindow::shared();
  const g::Rect hidden = keyboard.hiddenFrame();
  const g::Rect shown = keyboard.shownFrame();
  // Begin and end are the reverse of showing: shown first, hidden last.
  post(kKeyboardWillHideNotification, shown, hidden);
  keyboardVisible = false;
  keyboard.slideOut(kKeyboardAnimationDuration);
  post(kKeyboardDidHideNotification, shown, hidden);
}

void Keyboard::hideAtOnce() {
  assertMainThread();
  // hide posts and starts the slide only if the keyboard is visible. hideNow runs in every case:
  // it moves the window to the hidden frame at once, hides it and undocks the accessory.
  hide();
  detail::KeyboardWindow::shared().hideNow();
}

g::Rect keyboardFrame(const base::Dictionary& info, const char* key) {
  const base::Value* v = info.find(key);
  // A missing key gives the zero rect; otherwise the four keys written by frameValue are read
  // back.
  if (!v) return {};
  return g::makeRect((*v)["x"].doubleValue(), (*v)["y"].doubleValue(), (*v)["width"].doubleValue(),
                     (*v)["height"].doubleValue());
}

}  // namespace platform::ui
