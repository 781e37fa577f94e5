#include "platform/ui/views/keyboard.h"

#include "platform/ui/views/screen.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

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

g::Rect hiddenFrame() {
  g::Rect r = Keyboard::shownFrame();
  r.origin.y = Screen::mainScreen().bounds().size.height;
  return r;
}

}  // namespace

double Keyboard::heightForScreenWidth(double screenWidth) {
  // Phone keyboards in portrait: 216 points up to 375 points wide, taller
  // on wider screens.
  return screenWidth > 375 ? 226 : 216;
}

g::Rect Keyboard::shownFrame() {
  const g::Rect screen = Screen::mainScreen().bounds();
  const double h = heightForScreenWidth(screen.size.width);
  return g::makeRect(0, screen.size.height - h, screen.size.width, h);
}

bool Keyboard::isVisible() { return keyboardVisible; }

void Keyboard::show() {
  assertMainThread();
  if (keyboardVisible) return;
  auto& center = base::NotificationCenter::defaultCenter();
  center.post(kKeyboardWillShowNotification, nullptr, userInfo(hiddenFrame(), shownFrame()));
  keyboardVisible = true;
  center.post(kKeyboardDidShowNotification, nullptr, userInfo(hiddenFrame(), shownFrame()));
}

void Keyboard::hide() {
  assertMainThread();
  if (!keyboardVisible) return;
  auto& center = base::NotificationCenter::defaultCenter();
  center.post(kKeyboardWillHideNotification, nullptr, userInfo(shownFrame(), hiddenFrame()));
  keyboardVisible = false;
  center.post(kKeyboardDidHideNotification, nullptr, userInfo(shownFrame(), hiddenFrame()));
}

g::Rect keyboardFrame(const base::Dictionary& info, const char* key) {
  const base::Value* v = info.find(key);
  if (!v) return {};
  return g::makeRect((*v)["x"].doubleValue(), (*v)["y"].doubleValue(), (*v)["width"].doubleValue(),
                     (*v)["height"].doubleValue());
}

}  // namespace platform::ui
