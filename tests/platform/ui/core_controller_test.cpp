// View controllers: loading, appearance calls, modal presentation and
// dismissal on the clock, the tab bar controller, and the application's
// life-cycle and URL recording.
#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/base/notification_center.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

// Logs each appearance callback as "name.event" into the shared log when one is set, then calls
// the base version. viewDidLoad only counts loads.
class LoggingController : public ViewController {
 public:
  std::string name;
  std::vector<std::string>* log = nullptr;
  int loads = 0;
  void viewDidLoad() override { ++loads; }
  void viewWillAppear(bool a) override { note("willAppear"); ViewController::viewWillAppear(a); }
  void viewDidAppear(bool a) override { note("didAppear"); ViewController::viewDidAppear(a); }
  void viewWillDisappear(bool a) override { note("willDisappear"); ViewController::viewWillDisappear(a); }
  void viewDidDisappear(bool a) override { note("didDisappear"); ViewController::viewDidDisappear(a); }

 private:
  void note(const char* what) {
    if (log) log->push_back(name + "." + what);
  }
};

// make builds a controller whose log points at the fixture's log_, which lives as long as the
// test.
class CoreControllerTest : public CoreTest {
 protected:
  std::shared_ptr<LoggingController> make(const std::string& name) {
    auto vc = ViewController::create<LoggingController>();
    vc->name = name;
    vc->log = &log_;
    return vc;
  }
  std::vector<std::string> log_;
};

// The view is created lazily on first access and returned again after that, with viewDidLoad
// running once. Its next responder is the controller.
TEST_F(CoreControllerTest, ViewLoadsOnceOnFirstAccess) {
  auto vc = make("a");
  EXPECT_FALSE(vc->isViewLoaded());
  auto view = vc->view();
  EXPECT_TRUE(vc->isViewLoaded());
  EXPECT_EQ(vc->view(), view);
  EXPECT_EQ(vc->loads, 1);
  EXPECT_EQ(view->bounds().size, (g::Size{375, 667}));
  EXPECT_EQ(view->nextResponder(), vc);
}

// Setting the root sends both appear calls at once. An animated presentation sends the will-calls
// at once, but the did-calls and the completion only after kModalTransitionDuration.
TEST_F(CoreControllerTest, ModalPresentationAndDismissalOnTheClock) {
  auto root = make("root");
  window_->setRootViewController(root);
  EXPECT_EQ(log_, (std::vector<std::string>{"root.willAppear", "root.didAppear"}));
  log_.clear();

  auto modal = make("modal");
  bool presented = false;
  root->presentViewController(modal, true, [&] { presented = true; });
  EXPECT_EQ(log_, (std::vector<std::string>{"root.willDisappear", "modal.willAppear"}));
  EXPECT_EQ(root->presentedViewController(), modal);
  EXPECT_EQ(modal->presentingViewController(), root);
  step(kModalTransitionDuration / 2);
  EXPECT_FALSE(presented);
  // Halfway through, the modal's presentation position is still lower than its model center.
  EXPECT_GT(modal->view()->layer()->presentationLayer()->position().y, modal->view()->center().y);
  step(kModalTransitionDuration / 2);
  EXPECT_TRUE(presented);
  EXPECT_EQ(log_, (std::vector<std::string>{"root.willDisappear", "modal.willAppear", "modal.didAppear",
                                            "root.didDisappear"}));
  EXPECT_EQ(root->view()->window(), nullptr);  // covered and out of the window

  // A second presentation from the same presenter is refused.
  auto other = make("other");
  // The refused controller is never linked to the presenter.
  root->presentViewController(other, false);
  EXPECT_EQ(other->presentingViewController(), nullptr);

  // A presents B presents C; dismissing from A takes both away.
  auto third = make("third");
  // This builds the chain root, modal, third. Dismissing from root sends appearance calls only to
  // the top controller and to root; modal, in the middle, hears nothing.
  modal->presentViewController(third, false);
  log_.clear();
  bool dismissed = false;
  root->dismissViewController(true, [&] { dismissed = true; });
  EXPECT_EQ(log_, (std::vector<std::string>{"third.willDisappear", "root.willAppear"}));
  step(kModalTransitionDuration);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(log_, (std::vector<std::string>{"third.willDisappear", "root.willAppear", "third.didDisappear",
                                            "root.didAppear"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(modal->presentingViewController(), nullptr);
  EXPECT_EQ(third->presentingViewController(), nullptr);
  EXPECT_EQ(root->view()->window(), window_);
  EXPECT_EQ(modal->view()->window(), nullptr);
  EXPECT_EQ(third->view()->window(), nullptr);
}

// Records every should and did call by the child's name. The cast assumes every child is a
// LoggingController. `allow` decides whether a tap may select.
class TabDelegate : public TabBarControllerDelegate {
 public:
  bool allow = true;
  std::vector<std::string> calls;
  bool tabBarControllerShouldSelectViewController(TabBarController&, ViewController& vc) override {
    calls.push_back("should " + static_cast<LoggingController&>(vc).name);
    return allow;
  }
  void tabBarControllerDidSelectViewController(TabBarController&, ViewController& vc) override {
    calls.push_back("did " + static_cast<LoggingController&>(vc).name);
  }
};

TEST_F(CoreControllerTest, TabBarControllerSelectsForwardsAppearanceAndAsksItsDelegate) {
  auto tabs = ViewController::create<TabBarController>();
  auto a = make("a");
  auto b = make("b");
  auto c = make("c");
  a->tabBarItem()->setTitle("A");
  // A 20 x 20 opaque icon for the first tab, drawn as a template.
  std::vector<std::uint8_t> black(20 * 20 * 4, 0);
  // In RGBA8, every fourth byte is alpha; setting it to 255 while leaving RGB at 0 makes each
  // pixel opaque black.
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  a->tabBarItem()->setImage(g::Image::fromPixels(20, 20, g::PixelFormat::RGBA8, black.data()));
  b->tabBarItem()->setImage(g::Image::fromPixels(20, 20, g::PixelFormat::RGBA8, black.data()));
  tabs->setViewControllers({a, b, c});
  auto delegate = std::make_shared<TabDelegate>();
  tabs->setDelegate(delegate);
  window_->setRootViewController(tabs);
  EXPECT_EQ(log_, (std::vector<std::string>{"a.willAppear", "a.didAppear"}));
  auto bar = tabs->tabBar();
  // The bar is 49 high and sits against the bottom of the 667-high screen.
  EXPECT_EQ(bar->frame(), g::makeRect(0, 667 - 49, 375, 49));
  bar->setTintColor(g::kRedColor);
  bar->setSelectedImageTintColor(g::kWhiteColor);
  auto shot = display_->snapshot();
  // Item centres are converted to window coordinates. The selected first icon takes the white
  // selected tint and is sampled 7 points above its centre; the second icon shows the unselected
  // colour.
  const g::Point icon0 = bar->convertPointTo(g::center(bar->itemFrame(0)), nullptr);
  const g::Point icon1 = bar->convertPointTo(g::center(bar->itemFrame(1)), nullptr);
  EXPECT_TRUE(colorNear(screenColor(shot, icon0.x, icon0.y - 7), g::kWhiteColor));  // above the title
  EXPECT_TRUE(colorNear(screenColor(shot, icon1.x, icon1.y), kUnselectedItemColor));
  EXPECT_EQ(a->tabBarController(), tabs);

  // A tap on the middle third selects the second tab.
  log_.clear();
  // x = 187.5 falls in the middle third of the 375 width, and y = 647 lies inside the 49-high bar.
  // The delegate is asked, then told, and appearance runs will, will, did, did.
  display_->tap({375.0 / 2, 667 - 20});
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"should b", "did b"}));
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(log_, (std::vector<std::string>{"a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
  EXPECT_EQ(b->view()->window(), window_);
  EXPECT_EQ(a->view()->window(), nullptr);

  // The delegate can refuse; selection by code does not ask it.
  delegate->allow = false;
  // x = 350 falls in the third tab, which the delegate refuses. Later selection by code adds no
  // calls, so the count stays at 3: should b, did b, should c.
  display_->tap({350, 667 - 20});
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  tabs->setSelectedIndex(0);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(delegate->calls.size(), 3u);

  // Presenting from a tab goes through the tab bar controller, whose
  // selected child hears about it.
  log_.clear();
  auto modal = make("modal");
  // The presenter becomes the tab bar controller, and the selected child `a` receives the
  // disappear calls.
  a->presentViewController(modal, false);
  EXPECT_EQ(modal->presentingViewController(), tabs);
  EXPECT_EQ(log_, (std::vector<std::string>{"a.willDisappear", "modal.willAppear", "modal.didAppear",
                                            "a.didDisappear"}));
  log_.clear();
  modal->dismissViewController(false);
  EXPECT_EQ(log_, (std::vector<std::string>{"modal.willDisappear", "a.willAppear", "modal.didDisappear",
                                            "a.didAppear"}));
}

// The observer listens to every name and keeps only those starting with "Application". The second
// enterBackground posts nothing, so only four notifications are expected.
TEST_F(CoreControllerTest, ApplicationLifeCycleUrlsAndFlags) {
  auto& app = Application::sharedApplication();
  std::vector<std::string> posted;
  int token = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  center.addObserver(&token, "", nullptr, [&](const base::Notification& n) {
    if (n.name.rfind("Application", 0) == 0) posted.push_back(n.name);
  });
  app.enterBackground();
  app.enterBackground();
  EXPECT_EQ(app.applicationState(), ApplicationState::Background);
  app.enterForeground();
  center.removeObserver(&token);
  EXPECT_EQ(posted, (std::vector<std::string>{kApplicationWillResignActiveNotification,
                                              kApplicationDidEnterBackgroundNotification,
                                              kApplicationWillEnterForegroundNotification,
                                              kApplicationDidBecomeActiveNotification}));

  // URLs reach the installed opener, which answers whether a handler took
  // them; without an opener nothing is opened.
  struct Opener : ApplicationURLOpener {
    std::vector<std::string> opened;
    bool openURL(const std::string& url) override {
      opened.push_back(url);
      return url.rfind("tel:", 0) == 0;
    }
    bool canOpenURL(const std::string& url) override { return url.rfind("tel:", 0) == 0; }
  };
  auto opener = std::make_shared<Opener>();
  // This attempt fails but is still recorded, as openedURLs shows below.
  EXPECT_FALSE(app.openURL("tel:10010")) << "no opener installed";
  app.setURLOpener(opener);
  EXPECT_TRUE(app.openURL("tel:10086"));
  EXPECT_TRUE(app.canOpenURL("tel:10086"));
  EXPECT_FALSE(app.openURL("nosuchscheme:x")) << "no handler takes the scheme";
  EXPECT_FALSE(app.canOpenURL("nosuchscheme:x"));
  // A string without a scheme never reaches the opener and is not recorded in openedURLs.
  EXPECT_FALSE(app.openURL("no scheme"));
  app.setURLOpener(nullptr);
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"tel:10086", "nosuchscheme:x"}));
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"tel:10010", "tel:10086", "nosuchscheme:x"}));
  app.setNetworkActivityIndicatorVisible(true);
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
  EXPECT_EQ(app.keyWindow(), window_);
}

}  // namespace
}  // namespace platform::ui::testing
