// The on-screen keyboard: shown when a TextInput view becomes first
// responder and hidden when it resigns, announced with notifications on the
// default notification centre. Main thread only.
#pragma once

#include "platform/base/notification_center.h"
#include "platform/graphics/geometry.h"

namespace platform::ui {

inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";

// User-info keys. Frames are dictionaries {"x", "y", "width", "height"} in
// screen coordinates: read them with keyboardFrame().
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBegin";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEnd";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDuration";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurve";

// Seconds the keyboard takes to slide in or out.
inline constexpr double kKeyboardAnimationDuration = 0.25;

class Keyboard {
 public:
  Keyboard() = delete;
  // Height of the keyboard for a screen of `screenWidth` points (216 for
  // phone-sized screens in portrait).
  static double heightForScreenWidth(double screenWidth);
  // Frame when shown at the bottom of the main screen.
  static graphics::Rect shownFrame();
  static bool isVisible();

  // Posts the will-show notification, marks the keyboard shown, then the
  // did-show notification. Idempotent. Called by the responder machinery.
  static void show();
  // The same for hiding.
  static void hide();
};

// Reads a frame user-info entry (zero rect when missing).
graphics::Rect keyboardFrame(const base::Dictionary& userInfo, const char* key);

}  // namespace platform::ui
