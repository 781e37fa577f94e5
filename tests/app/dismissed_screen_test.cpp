// A screen that goes away while its requests run: its silent re-login must
// not keep the process's single re-login slot, and its cancelled requests
// must not close the HUD that another screen's request shows. The service
// is a scripted peer whose answers the test holds until it lets them go.
#include <gtest/gtest.h>

#include "app/cy_http.h"
#include "tests/app/logged_in_fixture.h"
#include "tests/support/scripted_server.h"

namespace courier::app::testing {
namespace {

using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;

// Wraps a JSON envelope in an HTTP 200 reply. The service's own result travels in the body's code
// field, so an expiry (8001) still arrives as a successful HTTP answer.
std::string envelope(int code, const std::string& data) {
  return courier::testing::rawHttpResponse(
      200, {{"Content-Type", "application/json"}},
      "{\"code\": " + std::to_string(code) + ", \"message\": \"m\", \"data\": " + data + "}");
}

class DismissedScreenTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    std::string error;
    server_ = ScriptedServer::start(&error);
    ASSERT_TRUE(server_) << error;
    // The login route first waits at the "login" hold and only then answers with token "renewed".
    // A re-login therefore stays in flight until the test releases that hold.
    server_->setRoute("POST /vorrim/courierController/login",
                      {ScriptStep::hold("login"), ScriptStep::send(envelope(0, "{\"token\": \"renewed\"}"))});
    // /expired answers at once with 8001, so any request to it starts a silent re-login. /held and
    // /other wait at their own holds, which keeps their HUDs up.
    server_->setRoute("/vorrim/expired", {ScriptStep::send(envelope(8001, "null"))});
    server_->setRoute("/vorrim/held", {ScriptStep::hold("held"), ScriptStep::send(envelope(0, "[]"))});
    server_->setRoute("/vorrim/other", {ScriptStep::hold("other"), ScriptStep::send(envelope(0, "[1]"))});
    // Points every cyHttp request at the scripted peer's local port.
    cyHttp::setServiceHost("127.0.0.1:" + std::to_string(server_->port()));
  }
  // Releases all three holds, whether or not a request ever reached them, before the base fixture
  // tears down.
  void TearDown() override {
    if (server_) {
      server_->release("login");
      server_->release("held");
      server_->release("other");
    }
    LoggedInTest::TearDown();
  }

  // rfind(requestLine, 0) == 0 is a prefix test on the raw request text. For example, "GET
  // /vorrim/held" matches "GET /vorrim/held HTTP/1.1…", so the count is the number of captured
  // requests starting with that line.
  std::size_t sent(const std::string& requestLine) const {
    std::size_t count = 0;
    for (const auto& r : server_->capturedRequests()) count += r.raw.rfind(requestLine, 0) == 0 ? 1 : 0;
    return count;
  }
  // The trailing space limits the match to exactly this path, not a longer one that begins with
  // it.
  std::size_t loginsSent() const { return sent("POST /vorrim/courierController/login "); }

  std::unique_ptr<ScriptedServer> server_;
};

TEST_F(DismissedScreenTest, ALaterExpiryStillLogsInAfterAScreenWentAwayDuringItsRelogin) {
  auto screen = present<RecordingScreen>();
  screen->doRequestLoginInScene8001();
  // The login is held at the server, so this screen's re-login now occupies the single slot.
  ASSERT_TRUE(runUntil([&] { return loginsSent() == 1; }));
  EXPECT_TRUE(RVBasicController::isReloginInFlight());

  // Dismissing the screen must cancel its running re-login. The two expectations below check that
  // the slot is freed along with it.
  screen->dismissViewController(false);
  display_->settle();
  EXPECT_TRUE(screen->runningRequests().empty()) << "the dismissal cancels the re-login";
  EXPECT_FALSE(RVBasicController::isReloginInFlight()) << "the cancelled re-login frees the slot";

  // The root's request gets 8001. It can send a second login only if the cancelled re-login gave
  // up the slot.
  root_->get("/expired", Value::dictionary());
  ASSERT_TRUE(runUntil([&] { return loginsSent() == 2; })) << "a later 8001 sends a login";
  EXPECT_TRUE(RVBasicController::isReloginInFlight());
  // Letting the held login answer completes the root's re-login. The waits below then see the slot
  // freed and the "renewed" token stored.
  server_->release("login");
  ASSERT_TRUE(runUntil([&] { return !RVBasicController::isReloginInFlight(); }));
  EXPECT_EQ(cyHttp::sessionToken(), std::optional<std::string>("renewed"));
}

TEST_F(DismissedScreenTest, AClosingScreenLeavesTheHudOfAnotherScreensRequest) {
  auto screen = present<RecordingScreen>();
  screen->get("/held", Value::dictionary());
  screen->get("/held", Value::dictionary());
  ASSERT_TRUE(runUntil([&] { return sent("GET /vorrim/held") == 2; }));
  // The root's request shows the shared HUD now.
  root_->get("/other", Value::dictionary());
  ASSERT_TRUE(runUntil([&] { return sent("GET /vorrim/other") == 1; }));
  // Waits until the HUD is shown and no show animation is queued. A later opacity of 1.0 then
  // reflects the root's HUD rather than one still fading in.
  ASSERT_TRUE(runUntil([&] { return hud()->isVisible() && !hud()->queuedShowAnimation(); }));

  screen->dismissViewController(false);
  display_->settle();
  EXPECT_TRUE(screen->runningRequests().empty());
  EXPECT_TRUE(hud()->isVisible());
  // Full opacity after the dismissal means the screen's cancelled requests started no fade-out on
  // the shared HUD.
  EXPECT_EQ(hud()->hud()->layer()->opacity(), 1.0) << "no fade-out was started for the root's request";

  server_->release("other");
  ASSERT_TRUE(runUntil([&] { return root_->replies.size() == 1; }));
  ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); })) << "the root's reply closes its HUD";
  // The dismissed screen's cancelled requests deliver no replies, even after the root's request
  // completes.
  EXPECT_TRUE(screen->replies.empty());
}

TEST_F(DismissedScreenTest, AClosingScreenClosesTheHudOfItsOwnRequestOnce) {
  auto screen = present<RecordingScreen>();
  screen->get("/held", Value::dictionary());
  ASSERT_TRUE(runUntil([&] { return sent("GET /vorrim/held") == 1; }));
  ASSERT_TRUE(runUntil([&] { return hud()->isVisible() && !hud()->queuedShowAnimation(); }));
  screen->dismissViewController(false);
  display_->settle();
  // With no other request showing it, the screen's own cancelled request is what hides the HUD.
  ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); }));
}

}  // namespace
}  // namespace courier::app::testing
