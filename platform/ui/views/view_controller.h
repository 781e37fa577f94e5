// View controllers: own a view made on first access, hear when it appears
// and disappears, present other controllers modally and contain children.
// Made with ViewController::create<T>() (make, then the virtual init).
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/views/responder.h"

namespace platform::ui {

class TabBarController;
class TabBarItem;
class View;

enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2,
                                  LandscapeLeft = 3, LandscapeRight = 4 };
using InterfaceOrientationMask = unsigned;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortrait = 1u << 1;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeLeft = 1u << 3;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeRight = 1u << 4;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskAll = 0x1eu;

enum class StatusBarStyle { Default, LightContent };

// Seconds of the animated modal slide.
inline constexpr double kModalTransitionDuration = 0.3;

class ViewController : public Responder {
 public:
  template <class T = ViewController, class... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    auto vc = std::make_shared<T>(std::forward<Args>(args)...);
    vc->init();
    return vc;
  }

  ViewController() = default;
  ~ViewController() override;
  // Second creation phase; subclasses call the base first.
  virtual void init() {}

  std::shared_ptr<ViewController> sharedController() {
    return std::static_pointer_cast<ViewController>(shared_from_this());
  }

  // --- The view ---
  // Loads the view on first access: loadView(), then viewDidLoad().
  std::shared_ptr<View> view();
  // Replaces the view (null unloads it; the next view() loads again).
  void setView(std::shared_ptr<View> view);
  bool isViewLoaded() const { return view_ != nullptr; }
  // Makes the view: the default is a plain view filling the main screen.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  // --- Appearance (subclasses call the base) ---
  virtual void viewWillAppear(bool animated);
  virtual void viewDidAppear(bool animated);
  virtual void viewWillDisappear(bool animated);
  virtual void viewDidDisappear(bool animated);
  // Whether the view is on screen (between did-appear and will-disappear).
  bool isViewVisible() const { return appearance_ == Appearance::Appeared; }
  // Between will-appear and did-appear, and between will- and did-disappear.
  bool isViewAppearing() const { return appearance_ == Appearance::Appearing; }
  bool isViewDisappearing() const { return appearance_ == Appearance::Disappearing; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // --- Modal presentation ---
  // Shows `controller` over this one's screen: its view slides up over the
  // window (animated: kModalTransitionDuration on the clock) and covers it.
  // The presenter is the outermost container of this controller (a tab's
  // screen presents through its tab bar controller). Appearance order:
  // presenter will-disappear, presented will-appear, then after the slide
  // presented did-appear, presenter did-disappear, and the completion; the
  // presenter's view leaves the window while covered. Ignored (logged) when
  // the presenter already presents one or `controller` is already presented.
  // Modal transitions run one at a time: one asked while another slides
  // (this or dismissViewController) starts when that one has ended. While
  // one slides, the application takes no touches.
  void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion = {});
  // On a presenting controller: removes what it presents (and everything
  // presented above that). On a presented one: asks its presenter. Order:
  // top presented will-disappear, presenter will-appear, after the slide
  // presented did-disappear, presenter did-appear, then the completion.
  void dismissViewController(bool animated, std::function<void()> completion = {});
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  bool isBeingPresented() const { return beingPresented_; }
  // Whether a modal transition slides now or waits to (anywhere in the
  // application).
  static bool isModalTransitionUnderway();
  // Forgets the slides under way and what waits on them, for a test that
  // starts over (Application::resetForTesting).
  static void forgetModalTransitionsForTesting();
  bool isBeingDismissed() const { return beingDismissed_; }

  // --- Containment ---
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}
  virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}
  // Children that receive this controller's appearance calls (default: none;
  // the tab bar controller forwards to its selected child).
  virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const { return {}; }

  // --- Tab bar ---
  // Made on first access, titled with the controller's title.
  std::shared_ptr<TabBarItem> tabBarItem();
  void setTabBarItem(std::shared_ptr<TabBarItem> item) { tabBarItem_ = std::move(item); }
  // The nearest ancestor tab bar controller, or null.
  std::shared_ptr<TabBarController> tabBarController() const;

  // --- Rotation and status bar ---
  // The application's status-bar orientation: every screen turns with it.
  InterfaceOrientation interfaceOrientation() const;
  // Around a rotation of the interface (Application::rotateToInterfaceOrientation),
  // sent to the controllers on screen, roots first.
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}
  virtual bool shouldAutorotate() const { return true; }
  virtual InterfaceOrientationMask supportedInterfaceOrientations() const {
    return kInterfaceOrientationMaskPortrait;
  }
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    return o == InterfaceOrientation::Portrait;
  }
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  virtual bool prefersStatusBarHidden() const { return false; }

  std::shared_ptr<Responder> nextResponder() const override;

  // --- Used by windows and containers ---
  // Sends the appearance call only when it changes the state, and forwards
  // it to childrenForAppearanceForwarding().
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

 private:
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  // Itself when it is a tab bar controller, which overrides this (it is
  // defined in a room above this class).
  virtual std::shared_ptr<TabBarController> asTabBarController() { return nullptr; }
  std::shared_ptr<ViewController> presentationContext();

  std::shared_ptr<View> view_;
  std::string title_;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearingTransitionAnimated_ = false;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<TabBarItem> tabBarItem_;
};

}  // namespace platform::ui
