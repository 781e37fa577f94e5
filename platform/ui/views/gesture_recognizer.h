// Gesture recognisers: state machines fed with the touches of the view they
// are attached to (and its subviews), that call their actions when a
// gesture is recognised or changes. Subclasses for the common gestures live
// in tap_/long_press_/pan_/pinch_/rotation_/swipe_gesture_recognizer.h.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/views/touch.h"

namespace platform::ui {

class GestureRecognizer;
class View;

enum class GestureRecognizerState {
  Possible,
  Began,
  Changed,
  Ended,
  Cancelled,
  Failed,
  Recognized = Ended,
};

// Optional questions a recogniser asks. Defaults: begin, do not
// recognise together with others, receive every touch.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) { return true; }
  virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& /*recognizer*/,
                                                              GestureRecognizer& /*other*/) {
    return false;
  }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& /*recognizer*/,
                                                   Touch& /*touch*/) {
    return true;
  }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer& recognizer)>;
  using ActionId = unsigned;

  // Two-phase creation like views: make, then init().
  template <class T, class... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    auto r = std::make_shared<T>(std::forward<Args>(args)...);
    r->init();
    return r;
  }
  // A recogniser of class T with one action.
  template <class T>
  static std::shared_ptr<T> withAction(Action action) {
    auto r = create<T>();
    r->addTarget(std::move(action));
    return r;
  }

  GestureRecognizer() = default;
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;
  virtual void init() {}

  // Target-action: every action runs on each state change to Began,
  // Changed, Ended (Recognized) and Cancelled. Returns an id for removal.
  ActionId addTarget(Action action);
  void removeTarget(ActionId id);
  void removeAllTargets();

  GestureRecognizerState state() const { return state_; }
  // Not owned.
  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  // Disabling cancels a gesture in progress.
  void setEnabled(bool enabled);
  // Whether the view's own touch handling is cancelled once this recognises
  // (true by default).
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool value) { cancelsTouchesInView_ = value; }
  // Kept for callers that set them: touches reach the view in the same
  // event as the recognisers (a recognition cancels them instead).
  bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
  void setDelaysTouchesBegan(bool value) { delaysTouchesBegan_ = value; }
  bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
  void setDelaysTouchesEnded(bool value) { delaysTouchesEnded_ = value; }

  // Not owned.
  GestureRecognizerDelegate* delegate() const;
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate);

  // This recogniser may only recognise once `other` has failed.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // Centroid of the tracked touches in `view`'s coordinates (the window's
  // when null).
  virtual graphics::Point locationInView(const View* view) const;
  std::size_t numberOfTouches() const { return touches_.size(); }
  graphics::Point locationOfTouch(std::size_t index, const View* view) const;

  // --- Fed by the event machinery (and by subclasses) ---
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
  // Back to Possible after a gesture ended or failed; subclasses clear
  // their own state and call the base.
  virtual void reset();

  // Changes the state, honouring require-to-fail and the delegate, and runs
  // the actions. Subclasses call it; a transition the rules forbid becomes
  // Failed.
  void setState(GestureRecognizerState state);

  // --- Used by the event machinery ---
  // Feeds touches of one phase: tracks new touches, calls the matching
  // touchesX operation, forgets ended ones, and resets the recogniser once
  // its gesture is over and no finger is left.
  void handleTouches(TouchPhase phase, const TouchSet& touches, const Event& event);
  void setView(std::weak_ptr<View> view) { view_ = std::move(view); }
  const TouchSet& trackedTouches() const { return touches_; }
  // Whether it waits on a recogniser that has not failed yet.
  bool isWaitingForFailure() const;
  // Called when a recogniser it depends on fails or recognises.
  void dependencyChanged();
  bool isPendingRecognition() const { return pendingState_.has_value(); }
  // Can this and `other` recognise at the same time (delegates asked).
  bool canRecognizeSimultaneouslyWith(GestureRecognizer& other);
  bool isActive() const;

 protected:
  // Subclasses set it while a gesture spans several touch sequences (the
  // pause between the taps of a double tap), so that recognisers waiting
  // for this one to fail keep waiting.
  void setInSequence(bool value) { inSequence_ = value; }
  void trackTouches(const TouchSet& touches);
  void untrackTouches(const TouchSet& touches);
  // Runs the actions now.
  void sendActions();

  // --- For continuous gestures (pan, pinch, rotation) ---
  // Began or Changed: the gesture is under way.
  bool isInProgress() const;
  // A gesture under way ends; any other fails (a finger too many).
  void endOrFail();
  // The fingers lifted or were cancelled: a gesture under way goes to
  // `outcome` (Ended or Cancelled), one that had not begun fails.
  void finishContinuousGesture(GestureRecognizerState outcome);

 private:
  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  // A recognised state held back while a failure requirement is pending.
  std::optional<GestureRecognizerState> pendingState_;
  std::weak_ptr<View> view_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesBegan_ = false;
  bool delaysTouchesEnded_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
  std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
  std::vector<std::pair<ActionId, Action>> actions_;
  ActionId nextActionId_ = 1;
  TouchSet touches_;
  bool inSequence_ = false;

  void applyState(GestureRecognizerState state);
  void resetIfDone();
  bool shouldBegin();
  std::vector<std::shared_ptr<GestureRecognizer>> peers() const;
};

}  // namespace platform::ui
