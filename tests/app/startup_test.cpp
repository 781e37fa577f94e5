// Start-up: the window, the login screen as root, the guide pages over it
// until completed for the running version, and the template data stack.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_delegate.h"
#include "app/rv_guide_controller.h"
#include "app/rv_login_controller.h"
#include "http/nk_http_request.h"
#include "map/services/dz_map_services.h"
#include "platform/base/bundle.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"
#include "tests/app/app_fixture.h"
#include "tests/app/screen_driver.h"
#include "tests/map/services/map_services_fixture.h"

namespace courier::app::testing {
namespace {

// Each test launches its own AppDelegate through launch(); TearDown releases that delegate before
// AppTest::TearDown runs, so the app is gone before the base fixture's own cleanup.
class StartupTest : public AppTest {
 protected:
  void TearDown() override {
    delegate_.reset();
    AppTest::TearDown();
  }
  // Makes a new delegate, expects its launch to report success, and settles the display so the
  // window and any guide are laid out before the test inspects them; delegate_ keeps the app alive
  // beyond the caller's copy.
  std::shared_ptr<AppDelegate> launch() {
    delegate_ = std::make_shared<AppDelegate>();
    EXPECT_TRUE(delegate_->applicationDidFinishLaunching());
    display_->settle();
    return delegate_;
  }
  std::shared_ptr<AppDelegate> delegate_;
};

// The guide setting reads "0" after a first launch and becomes the bundle's short version once the
// enter button is tapped; a later launch with that value shows no guide.
TEST_F(StartupTest, GuideShowsUntilCompletedForTheRunningVersion) {
  auto& settings = platform::base::UserDefaults::standardUserDefaults();
  auto app = launch();
  EXPECT_EQ(map::DZMapServices::sharedServices().apiKey(), "5d321e3c99c05add5137db7a9bf9987e")
      << "the key issued to the application, unless a setting replaces it";
  EXPECT_TRUE(std::dynamic_pointer_cast<RVLoginController>(app->window()->rootViewController()));
  EXPECT_EQ(settings.stringForKey(kSettingsAppGuide), std::optional<std::string>("0"));
  auto guide = app->guideController();
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->view()->superview(), app->window());
  // This holds only if the guide chose its images for a 320 by 568 screen, so the display's size
  // decides the set.
  EXPECT_EQ(guide->coverImageNames(), guideImageNamesForScreen({320, 568}));
  const double width = display_->size().width;
  // The pages sit side by side, three display widths in all, so an offset of 2 * width is the
  // third page, index 2.
  EXPECT_EQ(guide->pagingScrollView()->contentSize().width, 3 * width);
  display_->writeSnapshot("guide_page_1");

  // The enter button fades in on the last page only, and out again before it.
  guide->pagingScrollView()->setContentOffset({width * 2, 0});
  EXPECT_EQ(guide->pageControl()->currentPage(), 2);
  // The button's alpha changes through an animation, so the loop runs until it arrives rather than
  // checking at once.
  ASSERT_TRUE(runUntil([&] { return guide->enterButton()->alpha() == 1; }));
  display_->writeSnapshot("guide_page_3");
  guide->pagingScrollView()->setContentOffset({width, 0});
  ASSERT_TRUE(runUntil([&] { return guide->enterButton()->alpha() == 0; }));
  guide->pagingScrollView()->setContentOffset({width * 2, 0});
  ASSERT_TRUE(runUntil([&] { return guide->enterButton()->alpha() == 1; }));
  display_->settle();

  waitUntilStill(guide->enterButton());  // a button fading in takes no touches
  // Same point as centreOf: the button's centre converted to window coordinates.
  display_->tap(guide->enterButton()->convertPointTo(g::center(guide->enterButton()->bounds()), nullptr));
  EXPECT_FALSE(app->guideController());
  EXPECT_FALSE(guide->view()->superview());
  const std::string version = platform::base::Bundle::main().shortVersion();
  EXPECT_EQ(settings.stringForKey(kSettingsAppGuide), std::optional<std::string>(version));
  display_->writeSnapshot("startup_login");

  // The next launch of the same version shows no guide.
  app.reset();
  // Both the local copy and delegate_ are dropped, so the first delegate is destroyed before the
  // second one is made.
  delegate_.reset();
  auto again = launch();
  EXPECT_FALSE(again->guideController());
}

// After start-up the engine's requests show in the status bar for a caller
// that leaves the indicator on (the courier's own client turns it off).
TEST_F(StartupTest, EngineRequestsShowTheStatusBarActivityIndicator) {
  launch();
  auto& application = ui::Application::sharedApplication();
  // The setting is process-wide and is set back at the end; the EXPECTs above do not abort, so
  // that reset still runs after a failure.
  http::NKHTTPRequest::setShouldUpdateNetworkActivityIndicator(true);
  auto request = http::NKHTTPRequest::requestWithURL(
      *platform::base::Url::parse("http://" + peer_->host() + "/vorrim/introduce.html"));
  request->startAsynchronous();
  EXPECT_TRUE(runUntil([&] { return application.isNetworkActivityIndicatorVisible(); }));
  // The indicator must have come on while the request was in flight and go off once it finishes.
  EXPECT_TRUE(runUntil([&] { return request->isFinished() && !application.isNetworkActivityIndicatorVisible(); }));
  http::NKHTTPRequest::setShouldUpdateNetworkActivityIndicator(false);
}

TEST_F(StartupTest, TheMapKeyCanBeReplacedBySetting) {
  (void)map::testing::pointServicesAtStandin();
  const std::string key = "0123456789abcdef0123456789abcdef";
  // Written before launch() so that launching picks it up in place of the built-in key.
  platform::base::UserDefaults::standardUserDefaults().setString(map::kDZMapAPIKeySetting, key);
  launch();
  EXPECT_EQ(map::DZMapServices::sharedServices().apiKey(), key);
}

TEST_F(StartupTest, SwipingLeftOnTheLastGuidePageEntersWithoutATap) {
  auto app = launch();
  auto guide = app->guideController();
  ASSERT_TRUE(guide);
  const g::Size size = display_->size();
  // Two swipes to the last page: the guide stays.
  for (int page = 0; page < 2; ++page) {
    // A right-to-left drag across most of the width moves one page.
    display_->drag({size.width * 0.8, size.height / 2}, {size.width * 0.1, size.height / 2}, 8, 0.1);
    // Waits for the new page index and for deceleration to end, so the next drag starts from a
    // resting scroll view.
    ASSERT_TRUE(runUntil([&] { return guide->pageControl()->currentPage() == page + 1 &&
                                      !guide->pagingScrollView()->isDecelerating(); }));
    ASSERT_TRUE(app->guideController()) << "page " << page + 1;
  }
  // The last page has no next page, so this third swipe is expected to close the guide with no
  // tap.
  display_->drag({size.width * 0.8, size.height / 2}, {size.width * 0.1, size.height / 2}, 8, 0.1);
  ASSERT_TRUE(runUntil([&] { return !app->guideController(); }));
  EXPECT_FALSE(guide->view()->superview());
}

// No fixture: the names depend on the exact width and height, and 768x1024 gets names without a
// height suffix.
TEST(GuideImages, ChosenByTheExactScreenSize) {
  EXPECT_EQ(guideImageNamesForScreen({375, 667})[0], "guide1-667h@2x.png");
  EXPECT_EQ(guideImageNamesForScreen({320, 568})[1], "guide2-568h@2x.png");
  EXPECT_EQ(guideImageNamesForScreen({414, 736})[2], "guide3-736h@3x.png");
  EXPECT_EQ(guideImageNamesForScreen({768, 1024})[0], "guide1@2x.png");
}

// The store file is absent after launch and written only by applicationWillTerminate, with no
// error recorded.
TEST_F(StartupTest, TheDataStoreIsMadeOnlyWhenSavedAtTermination) {
  auto app = launch();
  const std::string store = app->dataStack().storePath();
  EXPECT_FALSE(std::filesystem::exists(store));
  app->applicationWillTerminate();
  EXPECT_TRUE(std::filesystem::exists(store));
  EXPECT_FALSE(app->dataStack().lastError());
}

TEST_F(StartupTest, AnUnopenableStoreIsAClearErrorNotACrash) {
  RVDataStack stack;
  // With a directory where the store file belongs, the save fails and leaves an error carrying the
  // data stack's domain, code, message and an underlying error.
  std::filesystem::create_directories(stack.storePath());  // a folder where the file belongs
  EXPECT_FALSE(stack.saveContext());
  ASSERT_TRUE(stack.lastError());
  EXPECT_EQ(stack.lastError()->domain(), kDataStackErrorDomain);
  EXPECT_EQ(stack.lastError()->code(), kDataStackErrorCode);
  EXPECT_EQ(stack.lastError()->localizedDescription(), "Failed to initialize the application's saved data");
  EXPECT_TRUE(stack.lastError()->underlyingError());
}

}  // namespace
}  // namespace courier::app::testing
