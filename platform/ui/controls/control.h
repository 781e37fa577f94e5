// Controls: views that track a finger and send target-action messages for
// control events (touch down, touch up inside, value changed, editing).
// They carry the enabled, selected and highlighted states. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/controls/target_action.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

using ControlEvents = unsigned;
inline constexpr ControlEvents kControlEventTouchDown = 1u << 0;
inline constexpr ControlEvents kControlEventTouchDownRepeat = 1u << 1;
inline constexpr ControlEvents kControlEventTouchDragInside = 1u << 2;
inline constexpr ControlEvents kControlEventTouchDragOutside = 1u << 3;
inline constexpr ControlEvents kControlEventTouchDragEnter = 1u << 4;
inline constexpr ControlEvents kControlEventTouchDragExit = 1u << 5;
inline constexpr ControlEvents kControlEventTouchUpInside = 1u << 6;
inline constexpr ControlEvents kControlEventTouchUpOutside = 1u << 7;
inline constexpr ControlEvents kControlEventTouchCancel = 1u << 8;
inline constexpr ControlEvents kControlEventValueChanged = 1u << 12;
inline constexpr ControlEvents kControlEventEditingDidBegin = 1u << 16;
inline constexpr ControlEvents kControlEventEditingChanged = 1u << 17;
inline constexpr ControlEvents kControlEventEditingDidEnd = 1u << 18;
inline constexpr ControlEvents kControlEventEditingDidEndOnExit = 1u << 19;
inline constexpr ControlEvents kControlEventAllTouchEvents = 0x00000FFFu;
inline constexpr ControlEvents kControlEventAllEditingEvents = 0x000F0000u;
inline constexpr ControlEvents kControlEventAllEvents = 0xFFFFFFFFu;

// Bits; Normal is the absence of the others.
using ControlState = unsigned;
inline constexpr ControlState kControlStateNormal = 0;
inline constexpr ControlState kControlStateHighlighted = 1u << 0;
inline constexpr ControlState kControlStateDisabled = 1u << 1;
inline constexpr ControlState kControlStateSelected = 1u << 2;

enum class ControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ControlContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  using ControlAction = Action<Control>;

  // Adds `action` for `events`. The target is held weakly; a target that is
  // gone is skipped. Closure actions take a null target. Adding the same
  // target, action class and events again adds a second entry only when
  // the action differs in target class.
  void addTarget(std::weak_ptr<base::Object> target, ControlAction action, ControlEvents events);
  void addAction(std::function<void(Control&)> block, ControlEvents events);
  // Removes the entries of `target` (null: every entry) for `events`.
  void removeTarget(const base::Object* target, ControlEvents events);
  // Union of the events that have entries.
  ControlEvents allControlEvents() const;
  // Sends every action registered for any of `events`, in the order added.
  void sendActionsForControlEvents(ControlEvents events);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  ControlState state() const;

  ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ControlContentHorizontalAlignment a);
  ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ControlContentVerticalAlignment a);

  // True between a touch down in the control and its end.
  bool isTracking() const { return tracking_; }
  // Whether the tracked finger is inside the bounds now.
  bool isTouchInside() const { return touchInside_; }

  // Tracking hooks for subclasses: return false from begin/continue to
  // stop tracking. Coordinates are in the control's bounds.
  virtual bool beginTrackingWithTouch(const Touch& touch, const Event* event);
  virtual bool continueTrackingWithTouch(const Touch& touch, const Event* event);
  virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
  virtual void cancelTrackingWithEvent(const Event* event);

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  // A disabled control ignores touches and does not pass them on.
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  // A single tap on a control is the control's: single-tap recognisers of
  // the views around it do not begin.
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 protected:
  // Called when enabled, selected or highlighted changes.
  virtual void stateDidChange() { setNeedsDisplay(); }

 private:
  struct Entry {
    std::weak_ptr<base::Object> target;
    bool hasTarget = false;
    ControlAction action;
    ControlEvents events = 0;
  };
  std::vector<Entry> entries_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
  ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
};

}  // namespace platform::ui
