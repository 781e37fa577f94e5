// The application object: its windows (ordered by level), the key window,
// the first responder, touch delivery, URL opening (through the installed
// opener), the status bar and network activity flags, background running
// time, and the life-cycle notifications. Main thread only, but for the
// background-task calls (any thread).
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {

class Window;

inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "ApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "ApplicationWillTerminateNotification";
// Posted around a change of statusBarOrientation(), on the main thread.
inline constexpr const char* kApplicationWillChangeStatusBarOrientationNotification =
    "ApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "ApplicationDidChangeStatusBarOrientationNotification";

enum class ApplicationState { Active, Inactive, Background };

// Who opens URLs in other applications (the desktop's handlers). Lives
// outside the toolkit; the application's start-up installs it.
class ApplicationURLOpener {
 public:
  virtual ~ApplicationURLOpener() = default;
  // Whether a handler took the URL.
  virtual bool openURL(const std::string& url) = 0;
  virtual bool canOpenURL(const std::string& url) = 0;
};

// An identifier of granted background running time; never this value.
using BackgroundTaskIdentifier = unsigned long;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// What the application tells its delegate. Optional; defaults do nothing.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationWillResignActive() {}
  virtual void applicationWillTerminate() {}
};

class Application : public Responder {
 public:
  // The one application object; made on first use.
  static Application& sharedApplication();

  // --- Windows ---
  // Every window alive, hidden ones too, lowest level first; within a
  // level in the order they were last shown (or made).
  std::vector<std::shared_ptr<Window>> windows() const;
  // The same, without the hidden ones: what the display shows.
  std::vector<std::shared_ptr<Window>> visibleWindows() const;
  std::shared_ptr<Window> keyWindow() const;
  // The visible window that takes a touch at screen point `p`: the topmost
  // whose hit test finds a view.
  std::shared_ptr<Window> windowForPoint(graphics::Point p) const;

  // --- Events ---
  // Delivers the touches of one event: each new touch is hit-tested in the
  // topmost window, then touches go to recognisers and views (none while
  // interaction events are ignored).
  void sendEvent(const Event& event);

  // --- Life cycle ---
  ApplicationState applicationState() const { return state_; }
  // Moves to the background: will-resign-active, did-enter-background
  // notifications and delegate calls.
  void enterBackground();
  void enterForeground();
  // Runs the main run loop until terminate(); SIGINT and SIGTERM end it
  // the same way. Returns the process's exit status.
  int run();
  // Ends the application the platform way: the will-terminate delegate call
  // and notification, the user settings written, then the main run loop
  // stopped. Once only; later calls do nothing.
  void terminate();
  bool isTerminating() const { return terminating_; }
  ApplicationDelegate* delegate() const;
  void setDelegate(std::weak_ptr<ApplicationDelegate> delegate);

  // --- Background running time (any thread) ---
  // Asks for time to finish work while in the background. A desktop
  // process is never suspended: the grant lasts until it is ended and the
  // handler is never called.
  BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
  void endBackgroundTask(BackgroundTaskIdentifier identifier);

  // --- URLs ---
  // Hands a URL with a scheme to the installed opener; false when there is
  // none or no handler takes the URL's scheme. Every URL handed on is
  // recorded (openedURLs) whatever the answer.
  bool openURL(const std::string& url);
  bool canOpenURL(const std::string& url) const;
  void setURLOpener(std::shared_ptr<ApplicationURLOpener> opener) { urlOpener_ = std::move(opener); }
  const std::shared_ptr<ApplicationURLOpener>& urlOpener() const { return urlOpener_; }
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  void clearOpenedURLs() { openedURLs_.clear(); }

  // --- Status bar (drawn by a display that draws it: see Display) ---
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, bool animated = false);
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle style, bool animated = false);
  InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  // A change posts the will-change notification, stores the orientation,
  // turns the screen's bounds (landscape swaps its sides; windows filling
  // the screen follow) and posts the did-change notification.
  void setStatusBarOrientation(InterfaceOrientation orientation);
  // The device turned to `orientation` (in interface terms): the interface
  // follows when the controller in charge (the key window's root, or what
  // it presents on top) allows it. Its controllers hear
  // willRotateToInterfaceOrientation before and didRotateFromInterfaceOrientation
  // after the status bar turns. Unknown is ignored. Returns whether it turned.
  bool rotateToInterfaceOrientation(InterfaceOrientation orientation);
  bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
  void setNetworkActivityIndicatorVisible(bool visible);
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
  long applicationIconBadgeNumber() const { return badgeNumber_; }
  void setApplicationIconBadgeNumber(long n) { badgeNumber_ = n; }

  // Events are ignored while any caller asked so (counted), and while a
  // modal presentation or dismissal slides: touches that begin then go
  // nowhere, and those already down end as cancelled.
  void beginIgnoringInteractionEvents() { ++ignoring_; }
  void endIgnoringInteractionEvents();
  bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

  // --- Used by windows, responders and tests ---
  void windowDidChangeVisibility(const std::shared_ptr<Window>& window, bool visible);
  void setKeyWindow(const std::shared_ptr<Window>& window);
  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
  void setFirstResponder(const std::shared_ptr<Responder>& responder);
  // Drops the first responder even when it refuses to resign.
  void forceResignFirstResponder();
  unsigned long nextWindowOrderStamp() { return ++orderStamp_; }
  std::shared_ptr<Application> sharedFromThis() {
    return std::static_pointer_cast<Application>(shared_from_this());
  }
  // Forgets windows, first responder, recorded URLs, the URL opener and
  // flags (for tests).
  void resetForTesting();

 private:
  Application() = default;

  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  std::weak_ptr<Responder> firstResponder_;
  std::weak_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Active;
  std::vector<std::string> openedURLs_;
  std::shared_ptr<ApplicationURLOpener> urlOpener_;
  bool statusBarHidden_ = false;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
  bool networkActivityIndicatorVisible_ = false;
  bool idleTimerDisabled_ = false;
  long badgeNumber_ = 0;
  int ignoring_ = 0;
  // Clock time at which events were last taken again after being ignored.
  double interactionResumedAt_ = -std::numeric_limits<double>::infinity();
  bool terminating_ = false;
  unsigned long orderStamp_ = 0;
};

}  // namespace platform::ui
