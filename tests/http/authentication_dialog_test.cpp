// The engine's login sheet on the headless display: one dialog for
// requests that need the same credentials, the next one after it has gone,
// Login and Cancel tapped, and the form each challenge gets.

#include <gtest/gtest.h>

#include "http/dialog/nk_authentication_dialog.h"
#include "platform/device/device.h"
#include "platform/net/url_connection.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"
#include "tests/http/auth_test_support.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/system_proxy.h"

namespace courier::http::testing {
namespace {

using platform::ui::Application;
using platform::ui::HeadlessDisplay;
using platform::ui::View;

class AuthenticationDialogTest : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<HeadlessDisplay>(platform::graphics::Size{320, 568}, 2);
    window_ = View::create<platform::ui::Window>();
    window_->makeKeyAndVisible();
    NKAuthenticationDialog::install();
  }
  // Clearing the presenter before waiting means no new sheet can be put up while the current one
  // is given up to five seconds to leave; only then are the window and display taken down.
  void TearDown() override {
    NKHTTPRequest::setAuthenticationDialogPresenter(nullptr);
    runMainUntil([] { return !NKAuthenticationDialog::currentDialog(); }, 5.0);
    window_->setHidden(true);
    window_.reset();
    display_->settle();
    display_.reset();
    Application::sharedApplication().resetForTesting();
    AuthTest::TearDown();
  }

  // Starts an asynchronous request that may present the login sheet; with session persistence off,
  // a credential remembered by an earlier request does not answer the challenge before the sheet
  // can appear.
  std::shared_ptr<NKHTTPRequest> needingDialog(const std::string& target) {
    auto request = NKHTTPRequest::requestWithURL(url(target));
    request->setShouldPresentAuthenticationDialog(true);
    request->setUseSessionPersistence(false);
    request->startAsynchronous();
    return request;
  }

  // The dialog on screen once it has appeared.
  std::shared_ptr<NKAuthenticationDialog> visibleDialog() {
    // runMainUntil can stop without the condition holding, so the check is made again afterwards;
    // the helper then returns null, and each caller's ASSERT_TRUE reports a sheet that never
    // became visible.
    std::shared_ptr<NKAuthenticationDialog> dialog;
    runMainUntil([&] {
      dialog = NKAuthenticationDialog::currentDialog();
      return dialog && dialog->isViewVisible();
    });
    return dialog && dialog->isViewVisible() ? dialog : nullptr;
  }

  // ASSERT_TRUE in this void helper only returns from the helper, so a test that taps a missing
  // view still runs on and fails at its next check.
  void tap(const std::shared_ptr<View>& view) {
    ASSERT_TRUE(view);
    // The view's centre is converted to window coordinates (nullptr target) and tapped on the
    // display, so the tap goes through hit-testing the way a finger's would.
    display_->tap(view->convertPointTo(platform::graphics::center(view->bounds()), nullptr));
  }

  std::unique_ptr<HeadlessDisplay> display_;
  std::shared_ptr<platform::ui::Window> window_;
};

// One request puts up the sheet; a second for the same server and realm waits in the queue instead
// of opening its own, and a single Login answers both.
TEST_F(AuthenticationDialogTest, OneDialogServesRequestsForTheSameRealm) {
  auto first = needingDialog(auth_->nginx().httpURL("/private/a.txt"));
  auto dialog = visibleDialog();
  ASSERT_TRUE(dialog);
  auto second = needingDialog(auth_->nginx().httpURL("/private/b.txt"));
  // Exactly one waiting request means the second was queued behind the sheet, which stays with the
  // first request.
  ASSERT_TRUE(runMainUntil([] { return NKAuthenticationDialog::waitingRequests().size() == 1; }));

  EXPECT_EQ(first, dialog->request());
  EXPECT_EQ(NKAuthenticationDialog::kServer, dialog->type());
  auto item = dialog->navigationBar()->topItem();
  EXPECT_EQ("127.0.0.1", item->title());
  EXPECT_EQ("Login to this secure server.", item->prompt());
  // The bar grows by the prompt's height because a prompt is shown; the landscape test checks that
  // it shrinks back to kHeight when the prompt goes.
  EXPECT_EQ(platform::ui::NavigationBar::kHeight + platform::ui::NavigationBar::kPromptHeight,
            dialog->navigationBar()->frame().size.height);
  EXPECT_EQ("Login", item->rightBarButtonItem()->title());
  auto& table = *dialog->tableView();
  EXPECT_EQ(1, dialog->numberOfSectionsInTableView(table));
  EXPECT_EQ("depot", dialog->tableViewTitleForHeaderInSection(table, 0));
  // Basic over plain http carries the password in the clear; the Digest case in the next test gets
  // the secure footer instead.
  EXPECT_EQ("Password will be sent in the clear.", dialog->tableViewTitleForFooterInSection(table, 0));
  ASSERT_TRUE(dialog->usernameField() && dialog->passwordField());
  EXPECT_EQ("User", dialog->usernameField()->placeholder());
  EXPECT_TRUE(dialog->passwordField()->isSecureTextEntry());
  // Only an NTLM challenge gets a domain field, as NtlmChallengeAsksForTheDomain checks.
  EXPECT_FALSE(dialog->domainField());
  // The user-name field edits at once; the form scrolls clear of the keyboard.
  EXPECT_TRUE(dialog->usernameField()->isFirstResponder());
  ASSERT_TRUE(platform::ui::Keyboard::isVisible());
  // The bottom inset equals the keyboard's height, so the last row of the form can scroll above
  // the keyboard.
  EXPECT_EQ(platform::ui::Keyboard::shownFrame().size.height, dialog->tableView()->contentInset().bottom);

  dialog->usernameField()->setText(kUser);
  dialog->passwordField()->setText(kPassword);
  tap(dialog->navigationBar()->rightItemView());
  // Both requests finishing without errors shows that the one Login also answered the queued
  // request.
  ASSERT_TRUE(runUntilFinished(first));
  ASSERT_TRUE(runUntilFinished(second));
  ASSERT_FALSE(first->error()) << first->error()->description();
  ASSERT_FALSE(second->error()) << second->error()->description();
  EXPECT_EQ("private a", first->responseString());
  EXPECT_EQ("private b", second->responseString());
  EXPECT_TRUE(runMainUntil([] { return !NKAuthenticationDialog::currentDialog(); }));
  EXPECT_TRUE(NKAuthenticationDialog::waitingRequests().empty());
}

// Cancel fails the first request with an authentication error; the queued request, which needs
// another server's credentials, keeps waiting until it gets the next sheet of its own.
TEST_F(AuthenticationDialogTest, RequestForAnotherServerGetsTheNextDialog) {
  auto first = needingDialog(auth_->nginx().httpURL("/private/a.txt"));
  auto dialog = visibleDialog();
  ASSERT_TRUE(dialog);
  auto other = needingDialog(auth_->apache().url("/digest/index.txt"));
  ASSERT_TRUE(runMainUntil([] { return NKAuthenticationDialog::waitingRequests().size() == 1; }));

  // The left bar item is Cancel; the right one, tapped elsewhere, is Login.
  tap(dialog->navigationBar()->leftItemView());
  ASSERT_TRUE(runUntilFinished(first));
  ASSERT_TRUE(first->error());
  EXPECT_EQ(NKAuthenticationErrorType, first->error()->code());
  EXPECT_FALSE(other->isFinished());

  std::shared_ptr<NKAuthenticationDialog> next;
  ASSERT_TRUE(runMainUntil([&] {
    next = NKAuthenticationDialog::currentDialog();
    // Comparing with the old dialog keeps the wait from ending on the cancelled sheet while it is
    // still on screen.
    return next && next != dialog && next->isViewVisible();
  }));
  EXPECT_EQ(other, next->request());
  EXPECT_EQ("Password will be sent securely.", next->tableViewTitleForFooterInSection(*next->tableView(), 0));
  next->usernameField()->setText(kUser);
  next->passwordField()->setText(kPassword);
  tap(next->navigationBar()->rightItemView());
  ASSERT_TRUE(runUntilFinished(other));
  ASSERT_FALSE(other->error()) << other->error()->description();
  EXPECT_EQ("apache digest ok", other->responseString());
}

// An NTLM challenge adds a second section for the domain, and the footer moves to that last
// section, leaving the first without one.
TEST_F(AuthenticationDialogTest, NtlmChallengeAsksForTheDomain) {
  auto request = needingDialog(auth_->authURL("/ntlm/a"));
  auto dialog = visibleDialog();
  ASSERT_TRUE(dialog);
  auto& table = *dialog->tableView();
  EXPECT_EQ(2, dialog->numberOfSectionsInTableView(table));
  ASSERT_TRUE(dialog->domainField());
  EXPECT_EQ("Domain", dialog->domainField()->placeholder());
  EXPECT_EQ(std::nullopt, dialog->tableViewTitleForFooterInSection(table, 0));
  EXPECT_EQ("Password will be sent securely.", dialog->tableViewTitleForFooterInSection(table, 1));
  dialog->usernameField()->setText(kUser);
  dialog->passwordField()->setText(kPassword);
  dialog->domainField()->setText("DEPOT");
  tap(dialog->navigationBar()->rightItemView());
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("ok ntlm DEPOT\\courier", request->responseString());
  EXPECT_EQ("DEPOT", request->domain());
}

// A proxy that takes Basic over plain TCP sees the password as typed,
// whatever the scheme of the URL behind it; the sheet says so, and sits in
// the application frame, clear of the status bar, from its first showing.
TEST_F(AuthenticationDialogTest, ProxySheetOverAPlainProxyWarnsOfTheClearPassword) {
  // A test proxy that demands kUser and kPassword; the engine's own proxy settings on each request
  // send it through the proxy.
  std::string error;
  courier::testing::HttpProxyServer::Options options;
  options.user = kUser;
  options.password = kPassword;
  auto proxy = courier::testing::HttpProxyServer::start(options, &error);
  ASSERT_TRUE(proxy) << error;
  // The second keeps what was typed for the session.
  const std::pair<std::string, bool> targets[] = {{auth_->httpsURL("/open.txt"), false},
                                                  {auth_->nginx().httpURL("/open.txt"), true}};
  // Order matters: the http pass is last and is the only one that keeps what was typed, so those
  // proxy credentials are what the system-proxy checks below depend on.
  for (const auto& [target, keep] : targets) {
    SCOPED_TRACE(target);
    auto request = NKHTTPRequest::requestWithURL(url(target));
    request->setValidatesSecureCertificate(false);  // a self-signed test certificate
    request->setProxyHost("127.0.0.1");
    request->setProxyPort(proxy->port());
    request->setUseSessionPersistence(keep);
    request->startAsynchronous();
    auto dialog = visibleDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(NKAuthenticationDialog::kProxy, dialog->type());
    EXPECT_EQ("Login to this secure proxy server.", dialog->navigationBar()->topItem()->prompt());
    EXPECT_EQ("Password will be sent in the clear.", dialog->tableViewTitleForFooterInSection(*dialog->tableView(), 0));
    // The application frame is the screen without the status bar, so the sheet's top edge sits 20
    // points down in window coordinates.
    EXPECT_EQ(platform::ui::Screen::mainScreen().applicationFrame(), dialog->view()->frame());
    EXPECT_EQ(20, dialog->navigationBar()->convertPointTo({0, 0}, nullptr).y);  // below the status bar

    dialog->usernameField()->setText(kUser);
    dialog->passwordField()->setText(kPassword);
    tap(dialog->navigationBar()->rightItemView());
    ASSERT_TRUE(runUntilFinished(request));
    ASSERT_FALSE(request->error()) << request->error()->description();
    // The dialog is released and waited out before the next pass, or visibleDialog could return
    // this sheet while it is still leaving.
    dialog.reset();
    ASSERT_TRUE(runMainUntil([] { return !NKAuthenticationDialog::currentDialog(); }));
  }

  // What was typed answers the application's other connections (pages,
  // pictures, tiles) behind the same proxy, without asking again; an https
  // page's tunnel too.
  courier::testing::SystemProxyScope system;
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy->port());
  // Both variables point at the test proxy; nothing taps a sheet in this part, so each 200 depends
  // on the proxy credentials kept by the loop's second pass.
  for (const char* name : {"http_proxy", "https_proxy"}) ::setenv(name, address.c_str(), 1);
  for (const std::string& target : {auth_->nginx().httpURL("/open.txt"), auth_->httpsURL("/open.txt")}) {
    SCOPED_TRACE(target);
    platform::net::URLRequest page(url(target));
    platform::net::TLSSettings tls;
    tls.validatesCertificateChain = false;  // a self-signed test certificate
    page.setTLSSettings(tls);
    platform::net::URLResponse response;
    platform::base::Error failure;
    auto body = platform::net::URLConnection::sendSynchronousRequest(page, &response, &failure);
    ASSERT_TRUE(body) << failure.description();
    EXPECT_EQ(200, response.statusCode());
    EXPECT_EQ("open to all", *body);
  }
}

// A root controller that allows every orientation and always autorotates, so turning the device
// also turns the interface under the sheet.
class AnyOrientationRoot : public platform::ui::ViewController {
 public:
  platform::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return platform::ui::kInterfaceOrientationMaskAll;
  }
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) const override { return true; }
};

// A phone in landscape drops the prompt to save height, and the sheet fills the turned application
// frame; back in portrait, the prompt and the tall frame return.
TEST_F(AuthenticationDialogTest, InLandscapeThePromptGoesAndTheSheetTurns) {
  using platform::device::Device;
  using platform::device::DeviceOrientation;
  namespace g = platform::graphics;
  window_->setRootViewController(platform::ui::ViewController::create<AnyOrientationRoot>());
  auto request = needingDialog(auth_->nginx().httpURL("/private/a.txt"));
  auto dialog = visibleDialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(Device::current().isGeneratingOrientationNotifications());
  auto bar = dialog->navigationBar();

  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  // Turning the device to LandscapeLeft puts the interface in LandscapeRight; the two orientations
  // are named from opposite sides.
  EXPECT_EQ(platform::ui::InterfaceOrientation::LandscapeRight,
            Application::sharedApplication().statusBarOrientation());
  EXPECT_EQ(std::nullopt, bar->topItem()->prompt());
  EXPECT_EQ(platform::ui::NavigationBar::kHeight, bar->frame().size.height);
  // Upright in the turned screen: the application frame, no quarter turn of
  // its own on top of the interface's.
  EXPECT_EQ(g::makeRect(0, 20, 568, 300), dialog->view()->frame());
  EXPECT_TRUE(g::isIdentity(dialog->view()->transform()));
  // The table starts at the bar's bottom, 44 points down, and fills the rest: 300 - 44 = 256 in
  // the 568 by 300 frame (320 wide less the 20-point status bar).
  EXPECT_EQ(g::makeRect(0, 44, 568, 256), dialog->tableView()->frame());

  Device::current().setOrientation(DeviceOrientation::Portrait);
  EXPECT_EQ("Login to this secure server.", bar->topItem()->prompt());
  // 548 is the 568-point screen height less the 20-point status bar.
  EXPECT_EQ(g::makeRect(0, 20, 320, 548), dialog->view()->frame());

  // Cancel ends the request; the sheet is then released and waited out so TearDown finds none.
  tap(bar->leftItemView());
  ASSERT_TRUE(runUntilFinished(request));
  dialog.reset();
  ASSERT_TRUE(runMainUntil([] { return !NKAuthenticationDialog::currentDialog(); }));
}

// A tablet's sheet is a form sheet: in the middle of the screen over a
// dimmed one, with a taller header, left alone by the keyboard and by the
// device's turns, and kept in the middle as the interface turns.
TEST_F(AuthenticationDialogTest, OnATabletTheSheetIsAFormSheet) {
  namespace g = platform::graphics;
  using platform::device::Device;
  using platform::device::DeviceOrientation;
  ::setenv("COURIER_DEVICE_FORM", "tablet", 1);
  // The tablet form is set in the environment before the larger display and new window exist; the
  // old window is hidden before it is replaced.
  window_->setHidden(true);
  display_ = std::make_unique<HeadlessDisplay>(g::Size{768, 1024}, 2);
  window_ = View::create<platform::ui::Window>();
  window_->makeKeyAndVisible();
  window_->setRootViewController(platform::ui::ViewController::create<AnyOrientationRoot>());
  // A white root view makes the dimming measurable: red near 0.6 around the sheet against above
  // 0.9 on it.
  window_->rootViewController()->view()->setBackgroundColor(g::kWhiteColor);
  auto request = needingDialog(auth_->nginx().httpURL("/private/a.txt"));
  auto dialog = visibleDialog();
  ::unsetenv("COURIER_DEVICE_FORM");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->isFormSheet());
  display_->settle();
  // The form sheet is centred: (768 - 540) / 2 = 114 and (1024 - 620) / 2 = 202.
  EXPECT_EQ(g::makeRect(114, 202, 540, 620), dialog->view()->frame());
  EXPECT_EQ(g::makeRect(0, dialog->navigationBar()->frame().size.height, 540,
                        620 - dialog->navigationBar()->frame().size.height),
            dialog->tableView()->frame());
  EXPECT_EQ(54, dialog->tableViewHeightForHeaderInSection(*dialog->tableView(), 0));
  EXPECT_FALSE(dialog->didEnableRotationNotifications());
  // The screen around the sheet is dimmed; the sheet itself is not.
  const auto shot = display_->snapshot();
  // The snapshot is at scale 2, so points are doubled; x = 40 lies left of the sheet's 114, while
  // (400, 700) lies inside 114..654 by 202..822.
  EXPECT_NEAR(shot.pixelColor(40 * 2, 600 * 2).red, 0.6, 0.02);
  EXPECT_GT(shot.pixelColor(400 * 2, 700 * 2).red, 0.9) << "the sheet is not dimmed";
  // The keyboard leaves the form's insets alone.
  EXPECT_EQ(0, dialog->tableView()->contentInset().bottom);

  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  display_->settle();
  // The turned screen is 1024 by 768: (1024 - 540) / 2 = 242 and (768 - 620) / 2 = 74.
  EXPECT_EQ(g::makeRect(242, 74, 540, 620), dialog->view()->frame()) << "in the middle of the turned screen";
  EXPECT_TRUE(g::isIdentity(dialog->view()->transform()));
  // The device is turned upright again before the sheet is cancelled.
  Device::current().setOrientation(DeviceOrientation::Portrait);

  tap(dialog->navigationBar()->leftItemView());
  ASSERT_TRUE(runUntilFinished(request));
  dialog.reset();
  ASSERT_TRUE(runMainUntil([] { return !NKAuthenticationDialog::currentDialog(); }));
}

}  // namespace
}  // namespace courier::http::testing
