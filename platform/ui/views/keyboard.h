// The on-screen keyboard: shown when a TextInput view becomes first
// responder and hidden when it resigns, announced with notifications on the
// default notification centre. On screen it is a keyboard-coloured panel
// sliding up from the bottom, with the focused input's accessory view docked
// on top; the announced frames cover both. Main thread only.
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
  // Frame when shown at the bottom of the main screen: the panel and the
  // docked accessory view.
  static graphics::Rect shownFrame();
  static bool isVisible();

  // Posts the will-show notification, marks the keyboard shown, then the
  // did-show notification, and slides the keyboard in. While shown, docks
  // the focused input's accessory view in place of the one before (and
  // announces a new frame when the height changed). Called by the
  // responder machinery.
  static void show();
  // The same for hiding (idempotent).
  static void hide();
  // Hides without the slide (for tests that start afresh).
  static void hideAtOnce();
};

// Reads a frame user-info entry (zero rect when missing).
graphics::Rect keyboardFrame(const base::Dictionary& userInfo, const char* key);

}  // namespace platform::ui
