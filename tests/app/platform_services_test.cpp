// What the running application plugs in at start-up, seen from its screens:
// the engine's login sheet for a proxy that wants a password, and links
// handed to the desktop's URL handlers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/platform_services.h"
#include "app/rv_global_config.h"
#include "http/dialog/nk_authentication_dialog.h"
#include "platform/device/url_opener.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/text_field.h"
#include "tests/app/logged_in_fixture.h"
#include "tests/app/screen_driver.h"
#include "tests/support/proxy_servers.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

// Fixture over a logged-in session that installs the application's platform services before each
// test. TearDown undoes the proxy variable, the URL handlers and the application's URL opener that
// these tests change, then runs the base teardown.
class PlatformServicesTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    // The services are installed after the base SetUp, so they act on the session's screens.
    installPlatformServices();
  }
  void TearDown() override {
    ::unsetenv("http_proxy");
    // Handlers live in a shared opener, so any left in place would answer the next test's links.
    platform::device::URLOpener::shared().removeAllHandlers();
    ui::Application::sharedApplication().setURLOpener(nullptr);
    LoggedInTest::TearDown();
  }
};

TEST_F(PlatformServicesTest, AProxyAskingForAPasswordGetsItFromTheLoginSheet) {
  std::string error;
  // The proxy demands this user and password. If it fails to start, it returns empty and fills
  // error, which the assertion prints.
  auto proxy = courier::testing::HttpProxyServer::start({"courier", "pa55word"}, &error);
  ASSERT_TRUE(proxy) << error;
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy->port())).c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");

  // With the HUD a request shows: the sheet must still take the courier's taps.
  root_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  std::shared_ptr<http::NKAuthenticationDialog> dialog;
  // The sheet appears asynchronously after the 407. currentDialog is polled until a dialog exists
  // and its view is visible.
  ASSERT_TRUE(runUntil([&] {
    dialog = http::NKAuthenticationDialog::currentDialog();
    return dialog && dialog->isViewVisible();
  })) << "the proxy's 407 brings up the sheet instead of an error";
  EXPECT_EQ(dialog->type(), http::NKAuthenticationDialog::kProxy);
  display_->settle();
  display_->writeSnapshot("proxy_login_sheet");
  ASSERT_TRUE(dialog->usernameField() && dialog->passwordField());
  dialog->usernameField()->setText("courier");
  dialog->passwordField()->setText("pa55word");
  // The right navigation item submits the sheet. The request then completes through the proxy with
  // the entered credentials.
  tapView(*display_, dialog->navigationBar()->rightItemView());
  ASSERT_TRUE(runUntil([&] { return root_->replies.size() == 1; })) << "the request goes through the proxy";
  EXPECT_TRUE(root_->replies[0].isArray());
  // The sheet goes away once the request has succeeded.
  EXPECT_TRUE(runUntil([] { return !http::NKAuthenticationDialog::currentDialog(); }));
}

TEST_F(PlatformServicesTest, LinksGoToTheDesktopsHandlerOfTheirScheme) {
  std::vector<std::string> dialled;
  platform::device::URLOpener::shared().setHandler("tel", [&dialled](const std::string& url) {
    dialled.push_back(url);
    return true;
  });
  RVGlobalConfig::callTelephone("138-0013-8000");
  EXPECT_EQ(dialled, std::vector<std::string>{"tel://13800138000"});
  auto& application = ui::Application::sharedApplication();
  // Once a tel handler is set, canOpenURL accepts another tel link as well.
  EXPECT_TRUE(application.canOpenURL("tel://10086"));
  // With no handler for the scheme, both openURL and canOpenURL report false.
  EXPECT_FALSE(application.openURL("courier-no-such-scheme:x")) << "no handler takes it";
  EXPECT_FALSE(application.canOpenURL("courier-no-such-scheme:x"));
}

}  // namespace
}  // namespace courier::app::testing
