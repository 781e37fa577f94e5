// Server authentication against real peers: Basic before and after a
// challenge (nginx auth_basic), Digest (apache2's mod_auth_digest and our
// server, stale nonces included), NTLM, remembered and permanent
// credentials, asking a delegate, refused credentials, and credentials
// that must stay with their origin.

#include <gtest/gtest.h>

#include "http/nk_http_request_delegate.h"
#include "tests/http/auth_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;

// The Authorization value expected for kUser and kPassword; later tests compare captured requests
// against it.
const std::string kBasicHeader = "Basic Y291cmllcjpzM2NyZXQ=";  // courier:s3cret

// The scripted route answers 200 and never challenges, so an Authorization header can only come
// from sending Basic up front, which needs the scheme to be set first.
TEST_F(AuthTest, BasicGoesBeforeTheChallengeOnlyWithTheBasicScheme) {
  scripted().setRoute("/open", {ScriptStep::send(rawHttpResponse(200, {}, "open"))});
  for (bool basic : {true, false}) {
    SCOPED_TRACE(basic);
    // This marks where the current pass's captured requests begin, so the check reads this pass's
    // request and not the previous one's.
    capturedBefore_ = scripted().capturedRequests().size();
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/open")));
    request->setUsername(kUser);
    request->setPassword(kPassword);
    request->setUseSessionPersistence(false);
    if (basic) request->setAuthenticationScheme("Basic");
    request->startSynchronous();
    ASSERT_FALSE(request->error());
    auto sent = headerValue(captured(1).at(0).raw, "Authorization");
    EXPECT_EQ(basic ? std::optional<std::string>(kBasicHeader) : std::nullopt, sent);
  }
}

// The first request meets the 401 and retries with the credentials; the session then sends Basic
// to the server's other paths, until clearSession empties the session.
TEST_F(AuthTest, NginxBasicIsRememberedForTheServerUntilTheSessionIsCleared) {
  auto first = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/a.txt")));
  first->setUsername(kUser);
  first->setPassword(kPassword);
  first->startSynchronous();
  ASSERT_FALSE(first->error()) << first->error()->description();
  EXPECT_EQ("private a", first->responseString());
  EXPECT_EQ("Basic", first->authenticationScheme());
  EXPECT_EQ("depot", first->authenticationRealm());
  ASSERT_TRUE(first->requestCredentials());

  // Another path of the same server: Basic goes at once.
  auto second = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/b.txt")));
  second->startSynchronous();
  ASSERT_FALSE(second->error()) << second->error()->description();
  // Two answers for a.txt (the challenge, then the retry) and a single 200 for b.txt show that
  // b.txt was sent with Basic before any challenge.
  EXPECT_EQ((std::vector<std::string>{"401 \"GET /private/a.txt HTTP/1.1\"", "200 \"GET /private/a.txt HTTP/1.1\"",
                                      "200 \"GET /private/b.txt HTTP/1.1\""}),
            nginxAnswers());

  NKHTTPRequest::clearSession();
  auto third = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/b.txt")));
  third->startSynchronous();
  ASSERT_TRUE(third->error());
  EXPECT_EQ(NKAuthenticationErrorType, third->error()->code());
  EXPECT_EQ(401, third->responseStatusCode());
}

// A wrong password is offered once: the refusal ends the exchange, whoever
// answers the question again with the same credentials.
TEST_F(AuthTest, RefusedCredentialsEndTheExchange) {
  // Both cases expect exactly two answers, the 401 and the 401 for the wrong password, and no
  // third attempt even when the delegate offers the same credentials again.
  struct Case {
    const char* name;
    bool delegateRepeats;
  } cases[] = {{"nobody to ask", false}, {"delegate answers the same again", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log mark is moved for each case, so nginxAnswers counts only this case's requests.
    nginxLogBefore_ = auth_->nginx().logMark();
    auto delegate = std::make_shared<CredentialsDelegate>();
    delegate->user = kUser;
    delegate->password = "wrong";
    auto request = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/a.txt")));
    request->setUsername(kUser);
    request->setPassword("wrong");
    if (c.delegateRepeats) request->setDelegate(delegate);
    request->startAsynchronous();
    ASSERT_TRUE(runUntilFinished(request));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(NKAuthenticationErrorType, request->error()->code());
    EXPECT_EQ(2u, nginxAnswers().size());
    // The delegate is asked only when it is set, and then only once.
    EXPECT_EQ(c.delegateRepeats ? 1 : 0, delegate->count("delegate:authenticationNeeded"));
  }
}

TEST_F(AuthTest, DelegateSuppliesCredentialsOnTheMainThread) {
  auto delegate = std::make_shared<CredentialsDelegate>();
  delegate->user = kUser;
  delegate->password = kPassword;
  auto request = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/a.txt")));
  request->setDelegate(delegate);
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("private a", request->responseString());
  EXPECT_EQ(1, delegate->count("delegate:authenticationNeeded"));
}

// No delegate is set, so the question goes to the block; the block holds the request weakly so
// that the request, which stores the block, does not keep itself alive.
TEST_F(AuthTest, ClosureIsAskedWhenTheDelegateDoesNotAnswer) {
  auto request = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/a.txt")));
  std::weak_ptr<NKHTTPRequest> weak = request;
  int asked = 0;
  request->setAuthenticationNeededBlock([&asked, weak] {
    ++asked;
    EXPECT_TRUE(platform::threads::RunLoop::isMainThread());
    auto me = weak.lock();
    me->setUsername(kUser);
    me->setPassword(kPassword);
    me->retryUsingSuppliedCredentials();
  });
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(1, asked);
}

TEST_F(AuthTest, CancelledQuestionFailsWithAuthenticationNeeded) {
  auto delegate = std::make_shared<CredentialsDelegate>();  // no user: cancels
  auto request = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/a.txt")));
  request->setDelegate(delegate);
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKAuthenticationErrorType, request->error()->code());
  EXPECT_EQ(nk_error_text::kAuthenticationNeeded, request->error()->localizedDescription());
}

// A synchronous request answers a challenge with an authentication error and asks neither the
// delegate nor the sheet; drainMain runs queued main-thread work so a late delegate call would
// still be counted.
TEST_F(AuthTest, SynchronousRequestNeverAsks) {
  auto delegate = std::make_shared<CredentialsDelegate>();
  delegate->user = kUser;
  delegate->password = kPassword;
  auto request = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/a.txt")));
  request->setDelegate(delegate);
  request->setShouldPresentAuthenticationDialog(true);
  request->startSynchronous();
  drainMain();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKAuthenticationErrorType, request->error()->code());
  EXPECT_EQ(0, delegate->count("delegate:authenticationNeeded"));
}

// One scheme case: the account and domain to send, the scheme the request should report, and the
// body that shows which account the server saw.
struct SchemeCase {
  const char* name;
  const char* path;  // on the scripted auth server; empty: apache2
  const char* user;
  const char* domain;
  const char* scheme;
  const char* body;
};

class AuthSchemeTest : public AuthTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(AuthSchemeTest, ChallengeIsAnsweredWithTheCredentials) {
  const SchemeCase& c = GetParam();
  bool apache = *c.path == '\0';
  std::string target = apache ? auth_->apache().url("/digest/index.txt") : auth_->authURL(c.path);
  auto request = NKHTTPRequest::requestWithURL(url(target));
  request->setUsername(c.user);
  request->setPassword(kPassword);
  request->setDomain(c.domain);
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(200, request->responseStatusCode());
  EXPECT_EQ(c.scheme, request->authenticationScheme());
  EXPECT_EQ(c.body, request->responseString());

  // A finished request lets its authentication objects go: once the session
  // forgets the challenge's, nothing holds it.
  std::weak_ptr<platform::net::Authentication> challenge;
  // Any session record with an authentication object is taken; the request is still in scope here,
  // so expiry after clearSession shows that the finished request holds no reference to it.
  for (const auto& record : NKHTTPRequest::sessionCredentialsStore()) {
    if (record.authentication) challenge = record.authentication;
  }
  ASSERT_FALSE(challenge.expired());
  NKHTTPRequest::clearSession();
  EXPECT_TRUE(challenge.expired());
}

// Each case's name becomes the name of its parameterized test.
INSTANTIATE_TEST_SUITE_P(
    Schemes, AuthSchemeTest,
    ::testing::Values(SchemeCase{"ApacheDigest", "", "courier", "", "Digest", "apache digest ok"},
                      SchemeCase{"ScriptedDigest", "/digest/a", "courier", "", "Digest", "ok digest courier"},
                      SchemeCase{"DigestSession", "/digest-sess/a", "courier", "", "Digest", "ok digest courier"},
                      SchemeCase{"DigestStaleNonce", "/digest-stale/a", "courier", "", "Digest", "ok digest courier"},
                      SchemeCase{"DigestSha512_256Session", "/digest-sha512-256-sess/a", "courier", "", "Digest",
                                 "ok digest courier"},
                      SchemeCase{"DigestStrongestOfThree", "/digest-choice/a", "courier", "", "Digest",
                                 "ok digest courier"},
                      SchemeCase{"DigestUserhash", "/digest-userhash/a", "courier", "", "Digest",
                                 "ok digest courier"},
                      // The server names the account as DOMAIN\user.
                      SchemeCase{"NtlmDomainProperty", "/ntlm/a", "courier", "DEPOT", "NTLM", "ok ntlm DEPOT\\courier"},
                      SchemeCase{"NtlmDomainInUserName", "/ntlm/a", "DEPOT\\courier", "", "NTLM",
                                 "ok ntlm DEPOT\\courier"}),
    [](const auto& info) { return std::string(info.param.name); });

// qop "auth-int" alone: the answer covers the body as sent, from memory,
// gzipped, or streamed from a file.
TEST_F(AuthTest, DigestAuthIntCoversEachKindOfBody) {
  // Four cases cover a body held in memory or streamed from disk, each sent plain and gzipped; the
  // 100000-byte body is the same in all.
  const std::string body(100000, 'x');
  const struct {
    const char* name;
    bool fromDisk;
    bool compressed;
  } cases[] = {{"memory", false, false}, {"memory gzip", false, true}, {"file", true, false}, {"file gzip", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = NKHTTPRequest::requestWithURL(url(auth_->authURL("/digest-auth-int/post")));
    request->setShouldStreamPostDataFromDisk(c.fromDisk);
    request->setShouldCompressRequestBody(c.compressed);
    request->appendPostData(body);
    request->setUsername("courier");
    request->setPassword(kPassword);
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ(200, request->responseStatusCode());
    EXPECT_EQ("ok digest courier", request->responseString());
    // The session is cleared after each case, so the next one meets a fresh challenge instead of
    // reusing the last answer.
    NKHTTPRequest::clearSession();
  }
}

// A retry count of at most two shows that a refused NTLM or Digest answer is not offered over and
// over.
TEST_F(AuthTest, WrongNtlmOrDigestPasswordFailsWithoutLooping) {
  for (const char* path : {"/ntlm/a", "/digest/a"}) {
    SCOPED_TRACE(path);
    auto request = NKHTTPRequest::requestWithURL(url(auth_->authURL(path)));
    request->setUsername("DEPOT\\courier");
    request->setPassword("wrong");
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    EXPECT_EQ(NKAuthenticationErrorType, request->error()->code());
    EXPECT_LE(request->authenticationRetryCount(), 2);
  }
}

// Both records are for the same host, and the inexact one is stored first; the header seen matches
// the exact record's kUser and kPassword, not the other one's account.
TEST_F(AuthTest, ExactSessionRecordWinsOverAnEarlierOneForTheHost) {
  scripted().setRoute("/exact", {ScriptStep::send(rawHttpResponse(200, {}, "ok"))});
  NKSessionCredentialsRecord close;
  close.credentials = makeNKCredentials("other", "pw");
  close.url = url(scripted().url("/elsewhere"));
  close.authenticationScheme = "Basic";
  NKSessionCredentialsRecord exact = close;
  exact.credentials = makeNKCredentials(kUser, kPassword);
  exact.url = url(scripted().url("/exact"));
  NKHTTPRequest::storeAuthenticationCredentialsInSessionStore(close);
  NKHTTPRequest::storeAuthenticationCredentialsInSessionStore(exact);
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/exact")));
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  EXPECT_EQ(kBasicHeader, headerValue(captured(1).at(0).raw, "Authorization"));
}

TEST_F(AuthTest, PermanentCredentialsAreSavedAndFoundAgain) {
  const std::string host = "127.0.0.1";
  const int port = auth_->nginx().httpPort();
  // Any saved entry is removed first, so the saved credentials checked below come from this test's
  // first request.
  NKHTTPRequest::removeCredentialsForHost(host, port, "http", "depot");
  auto first = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/a.txt")));
  first->setUsername(kUser);
  first->setPassword(kPassword);
  first->setUseKeychainPersistence(true);
  // Session persistence is off for both requests, so the second can only have found the permanent
  // entry.
  first->setUseSessionPersistence(false);
  first->startSynchronous();
  ASSERT_FALSE(first->error());
  auto saved = NKHTTPRequest::savedCredentialsForHost(host, port, "http", "depot");
  ASSERT_TRUE(saved);
  EXPECT_EQ(kUser, saved->get(platform::net::kAuthenticationUsernameKey).stringValue());

  auto second = NKHTTPRequest::requestWithURL(url(auth_->nginx().httpURL("/private/b.txt")));
  second->setUseKeychainPersistence(true);
  second->setUseSessionPersistence(false);
  second->startSynchronous();
  ASSERT_FALSE(second->error()) << second->error()->description();
  EXPECT_EQ("private b", second->responseString());
  NKHTTPRequest::removeCredentialsForHost(host, port, "http", "depot");
  EXPECT_FALSE(NKHTTPRequest::savedCredentialsForHost(host, port, "http", "depot"));
}

// ---- credentials stay with their origin -----------------------------------------------------------

TEST_F(AuthTest, OwnCookieAndAuthorizationHeadersDoNotFollowA307ToAnotherHost) {
  // On a 307 to another host, the Cookie and Authorization headers the caller set are dropped
  // while its own X-Kept header stays; the first host still received Authorization.
  std::string error;
  auto other = ScriptedServer::start(&error);
  ASSERT_TRUE(other) << error;
  other->setRoute("/landing", {ScriptStep::send(rawHttpResponse(200, {}, "landed"))});
  scripted().setRoute("/move", {ScriptStep::send(rawHttpResponse(307, {{"Location", other->url("/landing")}}, ""))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/move")));
  request->addRequestHeader("Cookie", "session=secret");
  request->addRequestHeader("Authorization", kBasicHeader);
  request->addRequestHeader("X-Kept", "1");
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  auto landed = other->waitForCapturedRequests(1).at(0).raw;
  EXPECT_EQ(std::nullopt, headerValue(landed, "Cookie"));
  EXPECT_EQ(std::nullopt, headerValue(landed, "Authorization"));
  EXPECT_EQ("1", headerValue(landed, "X-Kept"));
  EXPECT_EQ(kBasicHeader, headerValue(captured(1).at(0).raw, "Authorization"));
}

// A 302 to another host that also asks for Basic fails with an authentication error instead of
// handing it the credentials given for the first origin.
TEST_F(AuthTest, CredentialsForOneOriginAreNotGivenToAnotherThatChallenges) {
  std::string error;
  auto other = ScriptedServer::start(&error);
  ASSERT_TRUE(other) << error;
  other->setRoute("/landing", {ScriptStep::send(rawHttpResponse(401, {{"WWW-Authenticate", "Basic realm=\"x\""}}, "no"))});
  scripted().setRoute("/move", {ScriptStep::send(rawHttpResponse(302, {{"Location", other->url("/landing")}}, ""))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/move")));
  request->setUsername(kUser);
  request->setPassword(kPassword);
  request->setAuthenticationScheme("Basic");
  request->startSynchronous();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKAuthenticationErrorType, request->error()->code());
  for (const auto& landed : other->capturedRequests()) {
    EXPECT_EQ(std::nullopt, headerValue(landed.raw, "Authorization"));
  }
  EXPECT_EQ(kBasicHeader, headerValue(captured(1).at(0).raw, "Authorization"));
}

// The nginx /down route answers 302 to the scripted server's plain-http /landing, which
// challenges; the request ends on http and no request there carries Authorization.
TEST_F(AuthTest, BasicCredentialsNeverFollowADowngradeToHttp) {
  scripted().setRoute("/landing", {ScriptStep::send(rawHttpResponse(401, {{"WWW-Authenticate", "Basic realm=\"x\""}}, "no"))});
  auto request = NKHTTPRequest::requestWithURL(url(auth_->httpsURL("/down")));
  request->setValidatesSecureCertificate(false);  // a self-signed test certificate
  request->setUsername(kUser);
  request->setPassword(kPassword);
  request->setAuthenticationScheme("Basic");
  request->startSynchronous();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKAuthenticationErrorType, request->error()->code())
      << (request->error()->underlyingError() ? request->error()->underlyingError()->description() : "");
  EXPECT_EQ("http", request->url()->scheme());
  auto landed = captured(1);
  ASSERT_FALSE(landed.empty());
  for (const auto& request : landed) EXPECT_EQ(std::nullopt, headerValue(request.raw, "Authorization"));
}

// ---- cookies ------------------------------------------------------------------------------------------

TEST_F(AuthTest, CookiesGoOutInListOrderAndSessionCookiesAreReplaced) {
  // Cookies set on the request go out in list order; later a stored session cookie a=1 is replaced
  // by the response's a=9 of the same name and path, so only one remains.
  scripted().setRoute("/cookies", {ScriptStep::send(rawHttpResponse(200, {{"Set-Cookie", "a=9; Path=/"}}, "ok"))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/cookies")));
  Url target = url(scripted().url("/cookies"));
  std::vector<platform::net::Cookie> cookies;
  for (const char* pair : {"a=1", "b=2", "c=3"}) {
    // Each cookie is parsed from its own fake response for the target URL, so it has the domain
    // and path that request matching needs.
    auto response = platform::net::HttpMessage::createResponse(200, "HTTP/1.1 200 OK");
    response->addHeaderFieldValue("Set-Cookie", std::string(pair) + "; Path=/");
    auto parsed = platform::net::Cookie::cookiesFromResponse(*response, target);
    ASSERT_EQ(1u, parsed.size());
    cookies.push_back(parsed[0]);
  }
  request->setRequestCookies(cookies);
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  EXPECT_EQ("a=1; b=2; c=3", headerValue(captured(1).at(0).raw, "Cookie"));

  NKHTTPRequest::addSessionCookie(cookies[0]);
  auto again = NKHTTPRequest::requestWithURL(target);
  again->startSynchronous();
  auto session = NKHTTPRequest::sessionCookies();
  ASSERT_EQ(1u, session.size());
  EXPECT_EQ("9", session[0].value());
}

}  // namespace
}  // namespace courier::http::testing
