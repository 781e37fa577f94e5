/*
 * Runs the state machine that concrete gesture recognisers share. Application::sendEvent hands
 * each recogniser its touches phase by phase through handleTouches, which tracks the fingers and
 * calls the overridable touchesBegan/Moved/Ended/Cancelled hooks, and those hooks move the state
 * with setState. setState checks shouldBegin and the failure requirements before applyState
 * commits the change. applyState fails competing peers, may cancel the touches' delivery to views,
 * sends actions and wakes dependents. A recognition that waits on another recogniser's failure is
 * held in pendingState_ until dependencyChanged settles it, and a terminal state with nothing
 * pending and no fingers down resets to Possible.
 */
#include "platform/ui/views/gesture_recognizer.h"

#include <algorithm>

#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// These three states close a gesture, but reset waits until every tracked finger has lifted
// (resetIfDone).
bool isTerminal(GestureRecognizerState s) {
  return s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled ||
         s == GestureRecognizerState::Failed;
}

bool isRecognizing(GestureRecognizerState s) {
  return s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed;
}

}  // namespace

GestureRecognizer::~GestureRecognizer() = default;

GestureRecognizer::ActionId GestureRecognizer::addTarget(Action action) {
  // Each call takes the next id, so removeTarget drops just this action even when the same
  // callable was added twice.
  const ActionId id = nextActionId_++;
  actions_.emplace_back(id, std::move(action));
  return id;
}

void GestureRecognizer::removeTarget(ActionId id) {
  std::erase_if(actions_, [&](const auto& a) { return a.first == id; });
}

void GestureRecognizer::removeAllTargets() { actions_.clear(); }

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Disabling a gesture in progress sends its targets Cancelled first; reset then drops tracked
  // touches and any held state.
  if (!enabled) {
    if (isRecognizing(state_)) applyState(GestureRecognizerState::Cancelled);
    reset();
  }
}

GestureRecognizerDelegate* GestureRecognizer::delegate() const { return delegate_.lock().get(); }

void GestureRecognizer::setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
  // Null and self are ignored. The link goes both ways, so `other` calls dependencyChanged on this
  // when it fails, begins or ends.
  if (!other || other.get() == this) return;
  failureRequirements_.push_back(other);
  other->dependents_.push_back(weak_from_this());
}

// The centroid of the tracked touches: touches at (0,0) and (10,20) give (5,10); with no touches,
// a default point.
g::Point GestureRecognizer::locationInView(const View* view) const {
  if (touches_.empty()) return {};
  double x = 0, y = 0;
  for (const auto& t : touches_) {
    const g::Point p = t->locationInView(view);
    x += p.x;
    y += p.y;
  }
  return {x / touches_.size(), y / touches_.size()};
}

g::Point GestureRecognizer::locationOfTouch(std::size_t index, const View* view) const {
  // Touches are indexed in the order they began, since trackTouches appends them.
  if (index >= touches_.size()) return {};
  return touches_[index]->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {}

// Clearing inSequence_ along with the touches and held state lets isActive turn false.
void GestureRecognizer::reset() {
  state_ = GestureRecognizerState::Possible;
  pendingState_.reset();
  touches_.clear();
  inSequence_ = false;
}

void GestureRecognizer::trackTouches(const TouchSet& touches) {
  for (const auto& t : touches) {
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
  }
}

void GestureRecognizer::untrackTouches(const TouchSet& touches) {
  for (const auto& t : touches) std::erase(touches_, t);
}

void GestureRecognizer::handleTouches(TouchPhase phase, const TouchSet& touches, const Event& event) {
  if (!enabled_) return;
  // Kept alive so that a target dropping the recogniser in a hook cannot destroy it mid-call.
  auto self = shared_from_this();  // an action may drop the last owner
  // After the gesture is over and nothing is held, the hooks are skipped and the fingers are only
  // counted until all lift.
  if (isTerminal(state_) && !pendingState_) {
    // Waits for every finger to lift before the next gesture.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) untrackTouches(touches);
    else trackTouches(touches);
    resetIfDone();
    return;
  }
  switch (phase) {
    case TouchPhase::Began:
      trackTouches(touches);
      touchesBegan(touches, event);
      break;
    case TouchPhase::Moved:
      touchesMoved(touches, event);
      break;
    case TouchPhase::Ended:
      touchesEnded(touches, event);
      // The hook runs before untracking, so locationInView inside touchesEnded still includes the
      // lifting fingers.
      untrackTouches(touches);
      break;
    case TouchPhase::Cancelled:
      touchesCancelled(touches, event);
      untrackTouches(touches);
      break;
    default:
      break;
  }
  resetIfDone();
}

void GestureRecognizer::resetIfDone() {
  // Resets only when the gesture is over, no recognition is held and no finger is tracked.
  if (isTerminal(state_) && !pendingState_ && touches_.empty()) reset();
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::peers() const {
  // Every other recogniser attached to any touch this one tracks, each listed once.
  std::vector<std::shared_ptr<GestureRecognizer>> result;
  for (const auto& t : touches_) {
    for (const auto& r : t->gestureRecognizers()) {
      if (r.get() == this) continue;
      if (std::find(result.begin(), result.end(), r) == result.end()) result.push_back(r);
    }
  }
  return result;
}

bool GestureRecognizer::canRecognizeSimultaneouslyWith(GestureRecognizer& other) {
  // Either side's delegate can allow both at once; without delegates the answer is no.
  if (auto* d = delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneously(*this, other)) return true;
  if (auto* d = other.delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneously(other, *this)) return true;
  return false;
}

bool GestureRecognizer::isActive() const {
  // Counts as still in play while recognising, holding fingers, in a sequence or holding a
  // recognition back.
  return isRecognizing(state_) || !touches_.empty() || inSequence_ || pendingState_.has_value();
}

bool GestureRecognizer::isInProgress() const { return isRecognizing(state_); }

void GestureRecognizer::endOrFail() {
  setState(isInProgress() ? GestureRecognizerState::Ended : GestureRecognizerState::Failed);
}

void GestureRecognizer::finishContinuousGesture(GestureRecognizerState outcome) {
  // A terminal state is left as it is; a gesture never begun fails.
  if (isInProgress()) setState(outcome);
  else if (state_ == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

bool GestureRecognizer::isWaitingForFailure() const {
  for (const auto& weak : failureRequirements_) {
    auto other = weak.lock();
    // Requirements that are gone, disabled or off a view are skipped, so they never hold this
    // recogniser back.
    if (!other || !other->isEnabled() || !other->view()) continue;
    if (other->state() == GestureRecognizerState::Possible && other->isActive()) return true;
  }
  return false;
}

bool GestureRecognizer::shouldBegin() {
  // The checks run in this order: own delegate, attached view, each touched view, then peers
  // already recognising.
  if (auto* d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
  auto view = view_.lock();
  if (view && !view->gestureRecognizerShouldBegin(*this)) return false;
  // The touched views are asked too, so that a control can keep its own
  // taps from recognisers of the views around it.
  for (const auto& t : touches_) {
    auto touched = t->view();
    if (touched && touched != view && !touched->gestureRecognizerShouldBegin(*this)) return false;
  }
  for (const auto& other : peers()) {
    if (isRecognizing(other->state()) && !canRecognizeSimultaneouslyWith(*other)) return false;
  }
  return true;
}

void GestureRecognizer::setState(GestureRecognizerState state) {
  auto self = shared_from_this();
  // Began, or Ended straight from Possible for a discrete gesture: a tap's setState(Ended) is
  // checked here, while a pan's Ended after Changed passes straight to applyState.
  const bool recognizing = state == GestureRecognizerState::Began ||
                           (state == GestureRecognizerState::Ended && state_ == GestureRecognizerState::Possible);
  if (recognizing && state_ == GestureRecognizerState::Possible) {
    if (!shouldBegin()) {
      applyState(GestureRecognizerState::Failed);
      return;
    }
    if (isWaitingForFailure()) {
      // state_ stays Possible, so peers still see this recogniser competing until
      // dependencyChanged applies or fails it.
      pendingState_ = state;
      return;
    }
  }
  applyState(state);
}

void GestureRecognizer::applyState(GestureRecognizerState state) {
  auto self = shared_from_this();
  const GestureRecognizerState previous = state_;
  state_ = state;
  pendingState_.reset();
  const bool recognized = previous == GestureRecognizerState::Possible &&
                          (state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended);
  if (recognized) {
    // Recognisers sharing the touches lose, unless allowed together.
    for (const auto& other : peers()) {
      if (other->state() == GestureRecognizerState::Possible && !canRecognizeSimultaneouslyWith(*other)) {
        // The peer's held state is cleared first so it cannot be applied later.
        other->pendingState_.reset();
        other->applyState(GestureRecognizerState::Failed);
      }
    }
    if (cancelsTouchesInView_) {
      for (const auto& t : touches_) {
        // Each touch is cancelled once, and only views that got touchesBegan hear touchesCancelled
        // (with no event); sendEvent then skips these touches.
        if (t->deliveryCancelled()) continue;
        t->setDeliveryCancelled(true);
        if (t->deliveredToView()) {
          if (auto v = t->view()) v->touchesCancelled({t}, nullptr);
        }
      }
    }
  }
  if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed ||
      state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled) {
    sendActions();
  }
  if (state == GestureRecognizerState::Failed || state == GestureRecognizerState::Ended ||
      state == GestureRecognizerState::Began) {
    // The list is copied because a dependent's callback may change dependents_; failure lets
    // dependents proceed, while Began or Ended makes them fail.
    for (const auto& weak : std::vector(dependents_)) {
      if (auto dependent = weak.lock()) dependent->dependencyChanged();
    }
  }
  // A discrete Ended that arrives after the fingers lifted resets at once.
  resetIfDone();
}

void GestureRecognizer::dependencyChanged() {
  if (!pendingState_) return;
  auto self = shared_from_this();
  for (const auto& weak : failureRequirements_) {
    auto other = weak.lock();
    if (!other) continue;
    const auto s = other->state();
    // A requirement that recognised, or ended without waiting itself, makes this fail; otherwise
    // the held state applies once no requirement is still waiting.
    if (s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed ||
        (s == GestureRecognizerState::Ended && !other->isPendingRecognition())) {
      pendingState_.reset();
      applyState(GestureRecognizerState::Failed);
      return;
    }
  }
  if (isWaitingForFailure()) return;
  const auto state = *pendingState_;
  pendingState_.reset();
  applyState(state);
}

void GestureRecognizer::sendActions() {
  auto self = shared_from_this();
  // Copied so an action may add or remove targets during the loop; empty actions are skipped.
  for (const auto& [id, action] : std::vector(actions_)) {
    if (action) action(*this);
  }
}

}  // namespace platform::ui
