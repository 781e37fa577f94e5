// The base screen's request cycle against the stand-in service: HUD texts of
// every outcome, the handler, the silent re-login and cancelling on dismissal.
#include <gtest/gtest.h>

#include "app/rv_records.h"
#include "app/rv_stored_credentials.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

// These are the credentials logIn uses by default. The silent re-login test checks that the same
// pair is sent again.
constexpr const char* kPhone = "13800138000";
constexpr const char* kPassword = "123456";

// Each test starts with a RecordingScreen shown as root. Its replies field collects what the
// success handler receives.
class RequestCycleTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    screen_ = ui::ViewController::create<RecordingScreen>();
    showRoot(screen_);
  }

  // Logs in through the base screen and waits for the reply.
  void logIn(const std::string& phone = kPhone, const std::string& password = kPassword) {
    // Counts logins made so far, so logIn also works when the test has already logged in.
    const std::size_t before = requestsTo(kLoginURI).size();
    screen_->doRequestLoginInScene(phone, password);
    ASSERT_TRUE(waitForRequests(kLoginURI, before + 1));
    // Waits until the login has left runningRequests, meaning its reply has been handled, before
    // checking for the session token.
    ASSERT_TRUE(runUntil([&] { return screen_->runningRequests().empty(); }));
    ASSERT_TRUE(cyHttp::sessionToken().has_value());
  }

  bool waitForHudTitle(const std::string& title) {
    // Compares against an optional, so a HUD with no title never matches.
    return runUntil([&] { return hud()->title() == std::optional<std::string>(title); });
  }

  std::shared_ptr<RecordingScreen> screen_;
};

TEST_F(RequestCycleTest, FailuresShowTheirTextAndCallNoHandler) {
  struct Case {
    const char* name;
    Value control;
    // This is the HUD title expected after the reply. "code 3" sets no failures and relies on the
    // service's own answer for the unknown locker "NO-SUCH".
    const char* text;
  } cases[] = {
      {"status 500", Value::dictionary({{"faults", Value::array({Value::dictionary({{"status", 500}})})}}),
       "错误代码：500"},
      {"not JSON", Value::dictionary({{"faults", Value::array({Value::dictionary({{"body", "<html>oops"}})})}}),
       kHudParseFailed},
      {"code 0 without message",
       Value::dictionary({{"faults", Value::array({Value::dictionary({{"drop", Value::array({"message"})}})})}}),
       kHudParseFailed},
      {"closed without reply", Value::dictionary({{"faults", Value::array({Value::dictionary({{"close", true}})})}}),
       kHudConnectionFailed},
      {"code 3", Value(), "柜子不存在"},
  };
  logIn();
  for (const auto& c : cases) {
    // A null control becomes an empty dictionary, which replaces the previous case's failures
    // instead of keeping them.
    peer_->setControl(c.control.isNull() ? Value::dictionary() : c.control);
    screen_->get("/courierController/cabinetDetail", Value::dictionary({{"lockerId", "NO-SUCH"}}));
    // The default title is shown synchronously inside get(), before any reply arrives.
    ASSERT_EQ(hud()->title(), std::optional<std::string>(kHudDefaultTitle)) << c.name;
    // The outcome ends the request and sets the HUD's text in one step.
    EXPECT_TRUE(runUntil([&] { return screen_->runningRequests().empty(); })) << c.name;
    EXPECT_EQ(hud()->title(), std::optional<std::string>(c.text)) << c.name;
    // A failure must never reach the handler.
    EXPECT_TRUE(screen_->replies.empty()) << c.name;
  }
}

TEST_F(RequestCycleTest, ARedirectAnswerFailsWithItsOwnStatusAndIsNotFollowed) {
  const std::string target = "/vorrim/courierController/redirected";
  struct Case {
    const char* name;
    Value fault;
  } cases[] = {
      {"302 with Location",
       Value::dictionary({{"path", "/courierController/mySaveCabinet"}, {"status", 302},
                          {"location", "http://" + peer_->host() + target}})},
      {"302 without Location", Value::dictionary({{"path", "/courierController/mySaveCabinet"}, {"status", 302}})},
  };
  logIn();
  for (const auto& c : cases) {
    // Both cases answer 302; only the first names a target in Location.
    peer_->setControl(Value::dictionary({{"faults", Value::array({c.fault})}}));
    const std::size_t before = requestsTo("/courierController/mySaveCabinet").size();
    screen_->get("/courierController/mySaveCabinet", Value());
    EXPECT_TRUE(runUntil([&] { return screen_->runningRequests().empty(); })) << c.name;
    // The HUD reports the 302 itself rather than any status from the redirect target.
    EXPECT_EQ(hud()->title(), std::optional<std::string>("错误代码：302")) << c.name;
    EXPECT_TRUE(screen_->replies.empty()) << c.name;
    // A request to the service after the redirect answer: had the redirect
    // been followed, its target would reach the log before this one.
    peer_->clearControl();
    screen_->get("/courierController/mySaveCabinet", Value());
    ASSERT_TRUE(waitForRequests("/courierController/mySaveCabinet", before + 2)) << c.name;
    // The whole log is searched, so a followed redirect is caught whenever its request was made.
    for (const auto& r : requests()) EXPECT_NE(r["path"].stringValue(), target) << c.name;
    ASSERT_TRUE(runUntil([&] { return screen_->runningRequests().empty(); })) << c.name;
    // The second request succeeded and added a reply. Clearing replies keeps the next case's empty
    // check meaningful.
    screen_->replies.clear();
  }
}

TEST_F(RequestCycleTest, ConnectionRefusedShowsConnectionFailure) {
  // Port 1 on loopback: nothing listens there without privileges.
  cyHttp::setServiceHost("127.0.0.1:1");
  screen_->get("/courierController/mySaveCabinet", Value());
  EXPECT_TRUE(waitForHudTitle(kHudConnectionFailed)) << hud()->title().value_or("<none>");
  EXPECT_TRUE(screen_->replies.empty());
}

TEST_F(RequestCycleTest, SuccessCallsTheHandlerWithDataAndShowsTheMessageOnlyWhenAsked) {
  logIn();
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  ASSERT_TRUE(runUntil([&] { return screen_->replies.size() == 1; }));
  // Three saved cabinets are seeded for user 1001.
  EXPECT_EQ(screen_->replies[0].count(), 3u);
  EXPECT_EQ(screen_->replies[0][0]["lockerId"].stringValue(), "LZ1001");
  // With no success text to show, the HUD closes by itself.
  EXPECT_TRUE(runUntil([&] { return !hud()->isVisible(); })) << "closed after 0.2 s without text";

  // The third argument holds the request options. "__hudSucceed" asks for a success text to be
  // shown.
  screen_->get("/courierController/addMySaveCabinet", Value::dictionary({{"userId", 1001}, {"lockerId", "LZ3001"}}),
               Value::dictionary({{"method", "get"}, {"__hudSucceed", ""}}));
  EXPECT_TRUE(waitForHudTitle("收藏成功"));
  ASSERT_TRUE(runUntil([&] { return screen_->replies.size() == 2; }));
  // The list returned after adding LZ3001 has one more cabinet than the seeded three.
  EXPECT_EQ(screen_->replies[1].count(), 4u);

  // A "hud" that is no array: nothing shows.
  hud()->dismiss();
  ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); }));
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}),
               Value::dictionary({{"method", "get"}, {"hud", ""}}));
  // Checked synchronously after get(): with a "hud" option that is not an array, no HUD is opened
  // at all.
  EXPECT_FALSE(hud()->isVisible());
  ASSERT_TRUE(runUntil([&] { return screen_->replies.size() == 3; }));

  // The stand-in serves the whole test binary: later tests count the seeded
  // cabinets, so the one collected here goes again.
  screen_->get("/courierController/delMySaveCabinet", Value::dictionary({{"userId", 1001}, {"lockerId", "LZ3001"}}),
               Value::dictionary({{"method", "get"}, {"hud", ""}}));
  ASSERT_TRUE(runUntil([&] { return screen_->replies.size() == 4; }));
  EXPECT_EQ(screen_->replies[3].count(), 3u);
}

TEST_F(RequestCycleTest, UnknownMethodSendsNothing) {
  // "put" is not a known method, and an options dictionary without "method" sends nothing either.
  // get() without an options argument does send.
  screen_->get("/courierController/mySaveCabinet", Value(), Value::dictionary({{"method", "put"}}));
  screen_->get("/courierController/mySaveCabinet", Value(), Value::dictionary());
  EXPECT_TRUE(screen_->runningRequests().empty());
  EXPECT_FALSE(hud()->isVisible());
  // Gives any request that slipped out time to be logged before the log is checked.
  drainMain(0.3);
  EXPECT_TRUE(requests().empty());
}

TEST_F(RequestCycleTest, Code8001LogsInAgainSilentlyAndOnlyRenewsTheToken) {
  logIn();
  const auto firstToken = cyHttp::sessionToken();
  // A marker in the shared session store shows whether the re-login clears that store.
  cyHttp::sharedCache().setValue("marker", 1);
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary(
                      {{"path", "/courierController/mySaveCabinet"}, {"code", 8001}, {"times", 1}})})}}));
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  // The expiry message shows, then the re-login's own default HUD.
  ASSERT_TRUE(waitForRequests(kLoginURI, 2));
  ASSERT_TRUE(runUntil([&] { return cyHttp::sessionToken() != firstToken; }));
  auto logins = requestsTo(kLoginURI);
  EXPECT_EQ(pairValue(logins.back()["form"], "phone").stringValue(), kPhone);
  EXPECT_EQ(pairValue(logins.back()["form"], "pwd").stringValue(), kPassword);
  // The re-login sends the old token in its JSESSIONID header.
  EXPECT_EQ(logins.back()["headers"]["JSESSIONID"].stringValue(), *firstToken);
  EXPECT_EQ(cyHttp::sharedCache()["marker"].intValue(), 1) << "the session store stays";
  EXPECT_TRUE(screen_->replies.empty());
  drainMain(0.5);
  // After 8001 the original request is not repeated; only the login is sent.
  EXPECT_EQ(requestsTo("/courierController/mySaveCabinet").size(), 1u) << "the request is not sent again";
  EXPECT_FALSE(RVBasicController::isReloginInFlight());

  // The new token works.
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  ASSERT_TRUE(runUntil([&] { return screen_->replies.size() == 1; }));
  // The next request carries the renewed token.
  EXPECT_EQ(requestsTo("/courierController/mySaveCabinet").back()["headers"]["JSESSIONID"].stringValue(),
            *cyHttp::sessionToken());
}

TEST_F(RequestCycleTest, AnExpiredSessionIsRenewedByTheSilentRelogin) {
  logIn();
  const auto oldToken = cyHttp::sessionToken();
  // The service ends the current sessions, so the next request is answered 8001 and starts the
  // silent re-login.
  peer_->setControl(Value::dictionary({{"expire_sessions", 1}}));
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  ASSERT_TRUE(waitForRequests(kLoginURI, 2));
  ASSERT_TRUE(runUntil([&] { return !RVBasicController::isReloginInFlight(); }));
  EXPECT_NE(cyHttp::sessionToken(), oldToken);
  // The service logs the code it answered with; the renewal came from this 8001.
  EXPECT_EQ(requestsTo("/courierController/mySaveCabinet").back()["code"].intValue(), 8001);
  // The request is not repeated by the client. The caller sends it again and it succeeds with the
  // new token.
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  ASSERT_TRUE(runUntil([&] { return screen_->replies.size() == 1; })) << "the courier repeats and succeeds";
}

TEST_F(RequestCycleTest, A8001StormNeverLoopsAndKeepsOneReloginInFlight) {
  logIn();
  const std::size_t loginsBefore = requestsTo(kLoginURI).size();
  // Every other authenticated request answers 8001; a login answered 8001
  // must not start another.
  peer_->setControl(Value::dictionary(
      {{"flap8001", true},
       {"faults", Value::array({Value::dictionary({{"path", "/courierController/login"}, {"code", 8001}}),
                                Value::dictionary({{"path", "/courierController/mySaveCabinet"}, {"delay", 0.2}})})}}));
  // Six requests are started at once. Each is delayed 0.2 s, so their replies overlap with any
  // re-login in flight.
  for (int i = 0; i < 6; ++i) screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  EXPECT_TRUE(runUntil([&] { return screen_->runningRequests().empty(); }));
  drainMain(1.0);
  const auto logins = requestsTo(kLoginURI).size() - loginsBefore;
  EXPECT_GE(logins, 1u);
  // The bounds allow for the alternating 8001 answers, but they rule out a loop in which each
  // login answered 8001 starts another.
  EXPECT_LE(logins, 3u) << "each re-login waits for the one in flight; a login's 8001 starts none";
  EXPECT_FALSE(RVBasicController::isReloginInFlight());
  // A further second with no new logins shows that nothing keeps re-logging once all replies are
  // in.
  drainMain(1.0);
  EXPECT_EQ(requestsTo(kLoginURI).size() - loginsBefore, logins) << "quiet once the replies are in";

  // Two expiries in a row while the first re-login runs: one login.
  peer_->clearControl();
  screen_->doRequestLoginInScene8001();
  screen_->doRequestLoginInScene8001();
  // The second call finds a re-login in flight and starts no request of its own.
  EXPECT_EQ(screen_->runningRequests().size(), 1u);
  EXPECT_TRUE(runUntil([&] { return !RVBasicController::isReloginInFlight(); }));
}

TEST_F(RequestCycleTest, ADismissedScreenCancelsItsRequestsAndRunsNoHandler) {
  logIn();
  auto covering = ui::ViewController::create<RecordingScreen>();
  // covering sits on top of screen_. The later dismissal through screen_ removes it.
  screen_->presentViewController(covering, false);
  display_->settle();
  peer_->setControl(Value::dictionary({{"faults", Value::array({Value::dictionary({{"delay", 1.0}}) })}}));
  covering->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  ASSERT_EQ(covering->runningRequests().size(), 1u);
  auto request = covering->runningRequests().front();
  screen_->dismissViewController(false);
  display_->settle();
  // Dismissal empties the covering screen's running list synchronously.
  EXPECT_TRUE(covering->runningRequests().empty());
  // The request object itself finishes, because it was cancelled rather than forgotten.
  EXPECT_TRUE(runUntil([&] { return request->isFinished(); }));
  drainMain(1.5);
  // The drain outlasts the 1 s delay, so a reply that still got through would have reached the
  // handler.
  EXPECT_TRUE(covering->replies.empty()) << "a late reply never reaches a dismissed screen";
  EXPECT_TRUE(runUntil([] { return !hud()->isVisible(); })) << "the cancelled request's HUD goes";
}

TEST_F(RequestCycleTest, CancellingOnTheHudStopsTheRequestAndReportsNothing) {
  logIn();
  peer_->setControl(Value::dictionary({{"faults", Value::array({Value::dictionary({{"delay", 1.0}})})}}));
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  ASSERT_TRUE(runUntil([&] { return hud()->isVisible(); }));
  drainMain(0.4);
  const g::Point box{160, 284};  // the middle of the 320 x 568 screen
  display_->tap(box);
  // The first tap only changes the HUD's status to the cancel prompt. The second tap stops the
  // request.
  EXPECT_EQ(hud()->status(), std::optional<std::string>(kHudDefaultCancel)) << "the first tap asks";
  display_->tap(box);
  EXPECT_TRUE(screen_->runningRequests().empty());
  drainMain(1.5);
  // The drain outlasts the delayed reply, so the cancelled request must not have called the
  // handler.
  EXPECT_TRUE(screen_->replies.empty());
  EXPECT_FALSE(hud()->isVisible());
}

TEST_F(RequestCycleTest, HostileRepliesNeverShowNullOrCrash) {
  peer_->setControl(Value::dictionary({{"hostile", true}}));
  // The second courier's id lies beyond 2^53: it must come back exactly.
  logIn("13900139000", "654321");
  const Value courier = cyHttp::sharedCache()[kSessionUserInfo];
  // 9007199254740993 is 2^53 + 1, which a double cannot hold (it rounds to 2^53). The id must
  // therefore reach this value without passing through a double.
  EXPECT_EQ(courier["id"].integerValue(), 9007199254740993LL);
  EXPECT_EQ(courier["nickName"].stringValue(), "12345") << "a number where text was expected reads as text";
  // A courier name longer than 1000 characters is kept whole.
  EXPECT_GT(courier["couName"].stringValue().size(), 1000u);
  EXPECT_TRUE(courier["headImg"].isNull());
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", courier["id"]}}));
  ASSERT_TRUE(runUntil([&] { return screen_->replies.size() == 1; })) << "code \"0\" as text is success";
  // The id goes out in the query as its exact decimal text.
  EXPECT_EQ(pairValue(requestsTo("/courierController/mySaveCabinet").back()["query"], "userId").stringValue(),
            "9007199254740993");
  EXPECT_EQ(screen_->replies[0][0]["midBoxCount"].intValue(), 2) << "a count sent as text still reads";
  // A message that is not text shows the generic failure, never "(null)".
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"body", R"({"code":"3","message":null,"data":null})"}})})}}));
  screen_->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", courier["id"]}}));
  EXPECT_TRUE(waitForHudTitle(kHudOperationFailed)) << hud()->title().value_or("<none>");
}

}  // namespace
}  // namespace courier::app::testing
