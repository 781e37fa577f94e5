/*
 * Manages a view controller around its view: it loads the view on first access, moves the
 * controller through four appearance states, and passes each step on to its forwarded children.
 * Modal presentation and dismissal share one process-wide queue. While any slide runs, new
 * requests wait in that queue and touches are ignored, and the end of each slide releases the
 * waiting requests. Containment pairs a weak parent link with the parent's strong list of
 * children. The responder chain goes to the superview, then the parent, then the presenter.
 */
#include "platform/ui/views/view_controller.h"

#include <deque>

#include "platform/base/log.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/tab_bar_item.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

ViewController::~ViewController() {
  // Clears the view's link back to this controller so the view does not keep pointing at a
  // controller that is being destroyed.
  if (view_) view_->setViewController({});
}

std::shared_ptr<View> ViewController::view() {
  assertMainThread();
  if (!view_) {
    loadView();
    // A loadView() override that sets no view still gets a plain view over the main screen, so
    // viewDidLoad() runs with a view in place.
    if (!view_) setView(View::create<View>(Screen::mainScreen().bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // Setting the same view again does nothing, so its back-link is not cleared and set again.
  if (view_ == view) return;
  if (view_) view_->setViewController({});
  view_ = std::move(view);
  // Only a non-null view gets a back-link; setting null leaves view_ empty, and the next view()
  // loads again.
  if (view_) view_->setViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
}

void ViewController::loadView() {
  auto view = View::create<View>(Screen::mainScreen().bounds());
  view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  setView(view);
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  // Keeps the controller alive while the overridable callbacks and the children run, in case one
  // of them drops the last other reference.
  auto self = shared_from_this();
  if (appearing) {
    // A repeated call in the same direction is dropped: a will-appear while Appearing or Appeared
    // sends nothing and forwards nothing.
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    appearance_ = Appearance::Appearing;
    appearingTransitionAnimated_ = animated;
    // Loads the view before viewWillAppear so the callback can use it.
    view();
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappearing;
    appearingTransitionAnimated_ = animated;
    viewWillDisappear(animated);
  }
  // Children are told after this controller, so a parent's will-appear comes before its
  // children's.
  for (const auto& child : childrenForAppearanceForwarding()) {
    if (child) child->beginAppearanceTransition(appearing, animated);
  }
}

void ViewController::endAppearanceTransition() {
  auto self = shared_from_this();
  // End takes no flag, so it reuses the animated flag that the matching begin recorded.
  const bool animated = appearingTransitionAnimated_;
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(animated);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(animated);
  } else {
    // With no begin pending (the state is Appeared or Disappeared), nothing is sent and nothing is
    // forwarded to children.
    return;
  }
  for (const auto& child : childrenForAppearanceForwarding()) {
    if (child) child->endAppearanceTransition();
  }
}

// --- Modal presentation ---

namespace {

// Modal transitions run one at a time. One asked while another slides (a
// Back tapped during a slide-in, a row tapped while a screen slides away)
// waits for it: the presentation's end takes the presenter's view out of
// the window, which must not happen after a dismissal has put it back.
struct ModalTransitions {
  // Animated slides that have started and not yet ended, counting presentations and dismissals
  // together.
  int running = 0;
  // Bumped when tests forget the transitions: a slide of before then that
  // ends later is no longer counted.
  unsigned epoch = 0;
  // Requests made while running > 0, in the order they arrived.
  std::deque<std::function<void()>> waiting;
};

ModalTransitions& modalTransitions() {
  // Allocated once and never deleted, so the queue outlives static destruction.
  static auto* transitions = new ModalTransitions;
  return *transitions;
}

// The window takes no touches while a screen slides: the finger would land
// on what is drawn there, but the views stand at their end already, and
// under a sliding screen lies another that must not be pressed.
void slideStarted() {
  ++modalTransitions().running;
  Application::sharedApplication().beginIgnoringInteractionEvents();
}

void slideEnded(unsigned epoch) {
  // A slide started before forgetModalTransitionsForTesting() ends without touching the reset
  // counter or the count of ignored interaction, which would otherwise go negative.
  if (epoch != modalTransitions().epoch) return;
  --modalTransitions().running;
  Application::sharedApplication().endIgnoringInteractionEvents();
}

// Runs what waited, until one of them starts a transition that slides.
void runWaitingTransitions() {
  auto& transitions = modalTransitions();
  // Stops once a request starts an animated slide (running becomes 1), and the rest wait for that
  // slide's end; a request without animation finishes inline, and the loop goes on.
  while (transitions.running == 0 && !transitions.waiting.empty()) {
    auto next = std::move(transitions.waiting.front());
    transitions.waiting.pop_front();
    next();
  }
}

}  // namespace

bool ViewController::isModalTransitionUnderway() {
  const auto& transitions = modalTransitions();
  // Queued requests count too, so a completion that runs while requests still wait sees a
  // transition under way.
  return transitions.running > 0 || !transitions.waiting.empty();
}

void ViewController::forgetModalTransitionsForTesting() {
  auto& transitions = modalTransitions();
  ++transitions.epoch;
  transitions.running = 0;
  transitions.waiting.clear();
}

std::shared_ptr<ViewController> ViewController::presentationContext() {
  auto context = std::static_pointer_cast<ViewController>(shared_from_this());
  while (auto parent = context->parentViewController()) context = parent;
  return context;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
  assertMainThread();
  // The request is queued while a slide runs; the weak pointer lets it lapse if this controller
  // dies before its turn, while the controller to present is held strongly.
  if (modalTransitions().running > 0) {
    std::weak_ptr<ViewController> weakSelf = sharedController();
    modalTransitions().waiting.push_back([weakSelf, controller, animated, completion = std::move(completion)] {
      if (auto self = weakSelf.lock()) self->presentViewController(controller, animated, completion);
    });
    return;
  }
  auto presenter = presentationContext();
  // Refuses null, the presenter itself, and any controller already presented or contained by a
  // parent.
  if (!controller || controller == presenter || controller->presentingViewController() ||
      controller->parentViewController()) {
    base::log("presentViewController: the controller cannot be presented (already on screen)");
    return;
  }
  if (presenter->presented_) {
    base::log("presentViewController: a controller is already presented here");
    return;
  }
  // The links are set before the presented view loads, so its viewDidLoad already sees
  // presentingViewController().
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;
  auto presentedView = controller->view();
  // An unloaded presenter has no window; then both controllers get their appearance calls, but no
  // view is placed anywhere.
  auto presenterView = presenter->isViewLoaded() ? presenter->view() : nullptr;
  auto window = presenterView ? presenterView->window() : nullptr;
  const g::Rect final = window ? window->bounds() : Screen::mainScreen().bounds();

  presenter->beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  if (window) {
    presentedView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    View::performWithoutAnimation([&] {
      // When animated, the view starts one window height lower: with a 320x480 window at the
      // origin it starts at y=480 and slides to y=0.
      presentedView->setFrame(animated ? g::offset(final, 0, final.size.height) : final);
    });
    window->addSubview(presentedView);
  }
  auto finish = [presenter, controller, completion = std::move(completion)](bool) {
    // Does nothing if the link was replaced or beingPresented_ was cleared before the slide ended.
    if (presenter->presented_ == controller && controller->beingPresented_) {
      if (presenter->isViewLoaded() && controller->isViewLoaded() && controller->view()->window()) {
        // Takes the covered presenter's view out of the window only when the presented view sits
        // in a window to cover it.
        presenter->view()->removeFromSuperview();
      }
      // The presented controller's did-appear comes before the presenter's did-disappear, and the
      // completion comes last.
      controller->endAppearanceTransition();
      presenter->endAppearanceTransition();
      controller->beingPresented_ = false;
      if (completion) completion();
    }
  };
  if (window && animated) {
    slideStarted();
    View::animate(kModalTransitionDuration, 0, kAnimationOptionCurveEaseOut,
                  [&] { presentedView->setFrame(final); },
                  [finish = std::move(finish), epoch = modalTransitions().epoch](bool finished) {
                    slideEnded(epoch);
                    finish(finished);
                    runWaitingTransitions();
                  });
  } else {
    // With no window or no animation, everything ends, completion included, before this returns.
    finish(true);
  }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  assertMainThread();
  if (modalTransitions().running > 0) {
    std::weak_ptr<ViewController> weakSelf = sharedController();
    modalTransitions().waiting.push_back([weakSelf, animated, completion = std::move(completion)] {
      if (auto self = weakSelf.lock()) self->dismissViewController(animated, completion);
    });
    return;
  }
  auto context = presentationContext();
  std::shared_ptr<ViewController> presenter;
  // On a presenter, this dismisses what it presents; on a presented controller, its presenter does
  // the dismissing.
  if (context->presented_) presenter = context;
  else if (auto p = context->presenting_.lock()) presenter = p;
  if (!presenter || !presenter->presented_) return;

  std::vector<std::shared_ptr<ViewController>> chain;
  // Collects everything presented above the presenter: if A presents B and B presents C, the chain
  // is [B, C] and the top is C.
  for (auto c = presenter->presented_; c; c = c->presented_) chain.push_back(c);
  auto top = chain.back();
  for (auto& c : chain) c->beingDismissed_ = true;
  auto topView = top->isViewLoaded() ? top->view() : nullptr;
  auto window = topView ? topView->window() : nullptr;

  top->beginAppearanceTransition(false, animated);
  presenter->beginAppearanceTransition(true, animated);
  if (window) {
    auto presenterView = presenter->view();
    View::performWithoutAnimation([&] { presenterView->setFrame(window->bounds()); });
    // Puts the presenter's view back into the window just below the lowest presented view, so the
    // sliding top uncovers it.
    window->insertSubviewBelow(presenterView, chain.front()->view().get());
    // The middle controllers' views leave now; only the top view stays in the window to slide out.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      if (chain[i]->isViewLoaded()) chain[i]->view()->removeFromSuperview();
    }
  }
  auto finish = [presenter, chain, top, completion = std::move(completion)](bool) {
    if (top->isViewLoaded()) top->view()->removeFromSuperview();
    // Every link in the chain is cleared before any appearance end is sent.
    presenter->presented_.reset();
    for (auto& c : chain) {
      c->presented_.reset();
      c->presenting_.reset();
      c->beingDismissed_ = false;
      c->beingPresented_ = false;
      // Controllers in the middle of the chain are gone from the screen too.
      if (c != top && c->appearance_ != Appearance::Disappeared) {
        // Each middle controller gets an instant disappear before the top's and the presenter's
        // ends are sent.
        c->beginAppearanceTransition(false, false);
        c->endAppearanceTransition();
      }
    }
    top->endAppearanceTransition();
    presenter->endAppearanceTransition();
    if (completion) completion();
  };
  if (window && animated) {
    // The top view slides down by one window height, off the bottom.
    const g::Rect out = g::offset(window->bounds(), 0, window->bounds().size.height);
    slideStarted();
    View::animate(kModalTransitionDuration, 0, kAnimationOptionCurveEaseIn, [&] { topView->setFrame(out); },
                  [finish = std::move(finish), epoch = modalTransitions().epoch](bool finished) {
                    slideEnded(epoch);
                    finish(finished);
                    runWaitingTransitions();
                  });
  } else {
    finish(true);
  }
}

// --- Containment ---

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  assertMainThread();
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  // Adding null, itself, or a controller that is already a child does nothing.
  if (!child || child == self || child->parent_.lock() == self) return;
  // A child of another parent is taken from it first, which sends that child
  // didMoveToParentViewController(nullptr).
  child->removeFromParentViewController();
  // Only willMoveToParentViewController is sent when adding; didMoveToParentViewController is not
  // called here.
  child->willMoveToParentViewController(self);
  children_.push_back(child);
  child->parent_ = self;
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  // Removes every entry of this controller from the parent's list.
  std::erase(parent->children_, self);
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

std::shared_ptr<TabBarItem> ViewController::tabBarItem() {
  // Made from the title at first access; a later setTitle() does not change an item already made.
  if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>(title_, g::Image());
  return tabBarItem_;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  // Starts from the parent, so a tab bar controller does not count as its own tabBarController().
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto tab = p->asTabBarController()) return tab;
  }
  return nullptr;
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
  if (view_) {
    if (auto superview = view_->superview()) return superview;
  }
  if (auto parent = parent_.lock()) return parent;
  // Null when the controller has no superview, no parent and no presenter.
  return presenting_.lock();
}

}  // namespace platform::ui
