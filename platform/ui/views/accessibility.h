// Accessibility: traits of elements and the notifications posted for
// assistive technology. Posts are recorded so that tests can read what
// was announced, and handed to the installed observer (the bridge to the
// desktop's accessibility bus), which also hears where the focus goes.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace platform::ui {

class View;

using AccessibilityTraits = std::uint64_t;
inline constexpr AccessibilityTraits kAccessibilityTraitNone = 0;
inline constexpr AccessibilityTraits kAccessibilityTraitButton = 1u << 0;
inline constexpr AccessibilityTraits kAccessibilityTraitLink = 1u << 1;
inline constexpr AccessibilityTraits kAccessibilityTraitImage = 1u << 2;
inline constexpr AccessibilityTraits kAccessibilityTraitSelected = 1u << 3;
inline constexpr AccessibilityTraits kAccessibilityTraitPlaysSound = 1u << 4;
inline constexpr AccessibilityTraits kAccessibilityTraitKeyboardKey = 1u << 5;
inline constexpr AccessibilityTraits kAccessibilityTraitStaticText = 1u << 6;
inline constexpr AccessibilityTraits kAccessibilityTraitSummaryElement = 1u << 7;
inline constexpr AccessibilityTraits kAccessibilityTraitNotEnabled = 1u << 8;
inline constexpr AccessibilityTraits kAccessibilityTraitUpdatesFrequently = 1u << 9;
inline constexpr AccessibilityTraits kAccessibilityTraitSearchField = 1u << 10;
inline constexpr AccessibilityTraits kAccessibilityTraitStartsMediaSession = 1u << 11;
inline constexpr AccessibilityTraits kAccessibilityTraitAdjustable = 1u << 12;
inline constexpr AccessibilityTraits kAccessibilityTraitAllowsDirectInteraction = 1u << 13;
inline constexpr AccessibilityTraits kAccessibilityTraitCausesPageTurn = 1u << 14;
inline constexpr AccessibilityTraits kAccessibilityTraitHeader = 1u << 16;
// A list of choices that closes once one is taken (a drop-down's): read as a
// menu, its rows as its items.
inline constexpr AccessibilityTraits kAccessibilityTraitMenu = 1u << 17;

enum class AccessibilityNotification {
  ScreenChanged,
  LayoutChanged,
  Announcement,
  PageScrolled,
};

struct PostedAccessibilityNotification {
  AccessibilityNotification notification;
  base::Value argument;  // null when posted without one
};

// Posts a notification for assistive technology (recorded). Main thread.
void accessibilityPostNotification(AccessibilityNotification notification,
                                   base::Value argument = {});

// A text input's text or caret may have moved: the observer compares it
// with what it last told and tells what changed. Text fields and views call
// it after every edit and caret move. Main thread.
void accessibilityTextInputChanged(View& view);

// Everything posted since the last clear, oldest first. Main thread.
const std::vector<PostedAccessibilityNotification>& postedAccessibilityNotifications();
void clearPostedAccessibilityNotifications();

// What assistive technology outside the process hears of. Main thread.
class AccessibilityObserver {
 public:
  virtual ~AccessibilityObserver() = default;
  virtual void accessibilityNotificationPosted(AccessibilityNotification notification,
                                               const base::Value& argument) = 0;
  // The first responder changed; `view` is the new one, or null.
  virtual void accessibilityFocusMoved(const std::shared_ptr<View>& view) = 0;
  virtual void accessibilityTextInputChanged(View& /*view*/) {}
  // A finger came down on `touched` (the view a hit test found): a screen
  // reader's click, a press by key, or a touch.
  virtual void accessibilityTouchBegan(const std::shared_ptr<View>& /*touched*/) {}
  // Calls `then` on the main thread once the announcements posted so far
  // have reached assistive technology (a reader that reads the words from
  // this process has asked for them), or after `atMostSeconds`: for a
  // process that ends right after its last words.
  virtual void accessibilityAfterAnnouncementsTaken(double /*atMostSeconds*/, std::function<void()> then) { then(); }
};

// At most one observer; null removes it. The observer must outlive its
// installation. Main thread.
void setAccessibilityObserver(AccessibilityObserver* observer);
AccessibilityObserver* accessibilityObserver();

}  // namespace platform::ui
