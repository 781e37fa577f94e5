// Redirects: what each status does to method, body and headers, relative
// locations, the limit, refused targets, cookies across hosts, and a
// delegate that confirms redirects.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/http/engine_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;

// Builds a raw redirect answer with an empty body. The Location field is appended after any extra
// fields, so in the cookie cases Set-Cookie comes first. The extra fields are taken by value, so
// appending never touches the caller's vector.
std::string redirectTo(int status, const std::string& location,
                       std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("Location", location);
  return rawHttpResponse(status, extra, "");
}

// One row of the method table: the status the first route answers with, whether RFC 2616 behaviour
// is on, the request line expected on the follow-up request, and whether body and custom header
// must survive the hop. The name also becomes the test-case suffix.
struct MethodCase {
  const char* name;
  int status;
  bool rfc2616;
  const char* expectedLine;
  bool bodyKept;
};

class RedirectMethodTest : public EngineTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(RedirectMethodTest, PostIsFollowedAsTheStatusSays) {
  const MethodCase& c = GetParam();
  // The Location "/dir/../landing" carries a dot segment. The test passes only if it is resolved
  // to /landing before the follow-up request is sent.
  scripted().setRoute("POST /from", {ScriptStep::send(redirectTo(c.status, "/dir/../landing"))});
  scripted().setRoute("/landing", {ScriptStep::send(rawHttpResponse(200, {}, "landed"))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/from")));
  request->setRequestMethod("POST");
  request->appendPostData("payload");
  // Accept is checked in every case but X-Custom only decides per case, so the two headers are
  // treated differently when the method changes.
  request->addRequestHeader("Accept", "text/plain");
  request->addRequestHeader("X-Custom", "1");
  request->setShouldUseRFC2616RedirectBehaviour(c.rfc2616);
  request->startSynchronous();
  // The streamed message is built only when the assertion fails, which is when error() holds a
  // value.
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("landed", request->responseString());
  // url() is expected to report the final URL after following, while originalURL() keeps the one
  // the request was created with.
  EXPECT_EQ(url(scripted().url("/landing")), request->url());
  EXPECT_EQ(url(scripted().url("/from")), request->originalURL());

  auto requests = captured(2);
  ASSERT_EQ(2u, requests.size());
  // Index 1 is the request sent to the redirect target; index 0 is the original POST.
  const std::string& second = requests[1].raw;
  EXPECT_EQ(c.expectedLine, requestLine(second));
  EXPECT_EQ("text/plain", headerValue(second, "Accept"));
  // A kept body keeps the custom header too. A switch to GET is expected to drop body, X-Custom
  // and Content-Length together, while Accept stays either way.
  if (c.bodyKept) {
    EXPECT_EQ("payload", bodyOf(second));
    EXPECT_EQ("1", headerValue(second, "X-Custom"));
  } else {
    EXPECT_EQ("", bodyOf(second));
    EXPECT_EQ(std::nullopt, headerValue(second, "X-Custom"));
    EXPECT_EQ(std::nullopt, headerValue(second, "Content-Length"));
  }
}

// 301, 302 and 303 turn the POST into a bodiless GET, and 307 and 308 repeat the POST with its
// body. With RFC 2616 behaviour on, 302 keeps POST while 303 still becomes GET. The lambda names
// each case after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, RedirectMethodTest,
                         ::testing::Values(MethodCase{"Moved301", 301, false, "GET /landing HTTP/1.1", false},
                                           MethodCase{"Found302", 302, false, "GET /landing HTTP/1.1", false},
                                           MethodCase{"SeeOther303", 303, false, "GET /landing HTTP/1.1", false},
                                           MethodCase{"Temporary307", 307, false, "POST /landing HTTP/1.1", true},
                                           MethodCase{"Permanent308", 308, false, "POST /landing HTTP/1.1", true},
                                           MethodCase{"Found302Rfc2616", 302, true, "POST /landing HTTP/1.1", true},
                                           MethodCase{"SeeOther303Rfc2616", 303, true, "GET /landing HTTP/1.1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, RelativeLocationResolvesAgainstTheCurrentURL) {
  // "next?q=1" has no leading slash, so it resolves against the directory of /a/b/start, giving
  // /a/b/next?q=1 with the query kept.
  scripted().setRoute("/a/b/start", {ScriptStep::send(redirectTo(302, "next?q=1"))});
  scripted().setRoute("/a/b/next?q=1", {ScriptStep::send(rawHttpResponse(200, {}, "next"))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/a/b/start")));
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  EXPECT_EQ("next", request->responseString());
  EXPECT_EQ("GET /a/b/next?q=1 HTTP/1.1", requestLine(captured(2).at(1).raw));
}

TEST_F(EngineTest, NginxRedirectsAndTheChainLimit) {
  // Each /r<code> path on the second server is expected to redirect exactly once to a resource
  // whose body is "target body".
  for (int code : {301, 302, 303, 307}) {
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/r" + std::to_string(code))));
    request->setAllowCompressedResponse(false);
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << code;
    EXPECT_EQ("target body", request->responseString()) << code;
    EXPECT_EQ(1, request->redirectCount()) << code;
  }
  // /hop/1 -> ... -> /hop/7: six redirects; five are followed, the sixth fails.
  auto chain = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/hop/1")));
  // The chain runs asynchronously with a recording delegate. drainMain after the finish lets
  // callbacks queued for the main loop be counted before the checks.
  auto delegate = std::make_shared<RecordingDelegate>();
  chain->setDelegate(delegate);
  chain->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(chain));
  drainMain();
  ASSERT_TRUE(chain->error());
  EXPECT_EQ(NKTooMuchRedirectionErrorType, chain->error()->code());
  EXPECT_EQ(NKHTTPRequestErrorDomain, chain->error()->domain());
  EXPECT_EQ(nk_error_text::kTooManyRedirects, chain->error()->localizedDescription());
  EXPECT_EQ(1, delegate->count("delegate:failed"));
  EXPECT_EQ(0, delegate->count("delegate:finished"));
  // Six starts are the first request plus five followed hops. Six redirect notices are one per
  // redirect answer, including the sixth that fails. There is one failure and no finish.
  EXPECT_EQ(6, delegate->count("delegate:started"));
  EXPECT_EQ(6, delegate->count("delegate:redirected"));

  // Starting at /hop/2 leaves five redirects, exactly as many as are followed, so the chain ends
  // normally with "end of chain".
  auto five = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/hop/2")));
  five->setAllowCompressedResponse(false);
  five->startSynchronous();
  ASSERT_FALSE(five->error());
  EXPECT_EQ("end of chain", five->responseString());
}

TEST_F(EngineTest, LocationWithAnotherSchemeIsRefused) {
  // Every target uses a scheme other than http. Each is expected to fail with
  // NKUnableToCreateRequestErrorType, with a description that names the target. The /odd route is
  // replaced on each pass.
  for (const char* target : {"ftp://127.0.0.1/file", "file:///etc/passwd", "javascript:alert(1)"}) {
    scripted().setRoute("/odd", {ScriptStep::send(redirectTo(302, target))});
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/odd")));
    auto delegate = std::make_shared<RecordingDelegate>();
    request->setDelegate(delegate);
    request->startSynchronous();
    ASSERT_TRUE(request->error()) << target;
    EXPECT_EQ(NKUnableToCreateRequestErrorType, request->error()->code());
    EXPECT_THAT(request->error()->localizedDescription(), ::testing::HasSubstr(target));
    EXPECT_EQ(1, delegate->count("delegate:failed"));
    // A refused Location does not replace the request's URL; it stays at /odd.
    EXPECT_EQ(url(scripted().url("/odd")), request->url());
  }
}

// One cookie case. The host decides whether the cookie may travel, and the status decides whether
// the follow-up stays a POST.
struct CookieCase {
  const char* name;
  int status;
  const char* host;  // of the redirect target
  bool cookieSent;
};

class RedirectCookieTest : public EngineTest, public ::testing::WithParamInterface<CookieCase> {};

// The first host sets a cookie in its redirect answer; the cookie may reach
// the target only when the target is the same host.
TEST_P(RedirectCookieTest, CookiesAreThoseOfTheNewURL) {
  const CookieCase& c = GetParam();
  // The target is absolute and uses the scripted server's own port, so only the host name varies
  // between cases.
  std::string target = std::string("http://") + c.host + ":" + std::to_string(scripted().port()) + "/landing";
  // Set-Cookie rides on the redirect answer itself, so the cookie exists before the follow-up
  // request is built.
  scripted().setRoute("/start", {ScriptStep::send(redirectTo(c.status, target, {{"Set-Cookie", "session=secret; Path=/"}}))});
  scripted().setRoute("/landing", {ScriptStep::send(rawHttpResponse(200, {}, "ok"))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/start")));
  // With a POST, 307 keeps the method and 302 changes it to GET. Both statuses give the same
  // cookie result, so the cookie choice depends on the host, not the method.
  request->setRequestMethod("POST");
  request->appendPostData("x");
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  auto requests = captured(2);
  ASSERT_EQ(2u, requests.size());
  auto cookie = headerValue(requests[1].raw, "Cookie");
  if (c.cookieSent) {
    EXPECT_EQ("session=secret", cookie);
  } else {
    EXPECT_EQ(std::nullopt, cookie);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectCookieTest,
                         ::testing::Values(CookieCase{"Temporary307OtherHost", 307, "localhost", false},
                                           CookieCase{"Temporary307SameHost", 307, "127.0.0.1", true},
                                           CookieCase{"Found302OtherHost", 302, "localhost", false},
                                           CookieCase{"Found302SameHost", 302, "127.0.0.1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One delegate is asked about each redirect. The first loop leaves confirmRedirects alone and
// expects the redirect to /answer to go on both synchronously and asynchronously.
TEST_F(EngineTest, DelegateConfirmsRedirectInBothModes) {
  scripted().setRoute("/ask", {ScriptStep::send(redirectTo(302, "/answer"))});
  scripted().setRoute("/answer", {ScriptStep::send(rawHttpResponse(200, {}, "answered"))});
  scripted().setRoute("/elsewhere", {ScriptStep::send(rawHttpResponse(200, {}, "chosen"))});
  for (bool synchronous : {true, false}) {
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->askAboutRedirects = true;
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/ask")));
    request->setDelegate(delegate);
    if (synchronous) {
      // The confirmation arrives while the request runs on this very thread.
      request->startSynchronous();
    } else {
      request->startAsynchronous();
      ASSERT_TRUE(runUntilFinished(request));
    }
    ASSERT_FALSE(request->error()) << synchronous;
    // The extra status, URL and redirect count are streamed only to explain a failure.
    EXPECT_EQ("answered", request->responseString()) << synchronous << " " << request->responseStatusCode() << " " << request->url()->absoluteString() << " " << request->redirectCount();
    EXPECT_EQ(1, delegate->count("delegate:willRedirect"));
  }

  // A delegate may send the request somewhere else; one that never answers
  // leaves it waiting.
  auto chooser = std::make_shared<RecordingDelegate>();
  chooser->askAboutRedirects = true;
  // With confirmations off, the delegate is told of the redirect but never answers, so the request
  // waits on it.
  chooser->confirmRedirects = false;
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/ask")));
  request->setDelegate(chooser);
  // The timeout of 0.5 s is shorter than the 0.8 s drain below, so a still-running request shows
  // that waiting for the delegate is not cut off by the timeout.
  request->setTimeOutSeconds(0.5);
  request->startAsynchronous();
  // The test waits for the willRedirect notice before draining, so the wait starts from a request
  // that is already paused.
  ASSERT_TRUE(runMainUntil([&] { return chooser->count("delegate:willRedirect") == 1; }));
  drainMain(0.8);
  EXPECT_FALSE(request->isFinished()) << "waiting for the delegate never times out";
  // redirectToURL resumes the paused request toward /elsewhere instead of the Location /answer,
  // which is why the body is "chosen".
  request->redirectToURL(url(scripted().url("/elsewhere")));
  ASSERT_TRUE(runUntilFinished(request));
  // value_or supplies an empty Error so the failure message can be built whether or not an error
  // is set.
  EXPECT_FALSE(request->error()) << request->error().value_or(platform::base::Error()).description();
  EXPECT_EQ(200, request->responseStatusCode());
  EXPECT_EQ("chosen", request->responseString());
}

}  // namespace
}  // namespace courier::http::testing
