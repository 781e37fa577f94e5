// Negotiate (SPNEGO over Kerberos) against a realm made by the test: a KDC
// on loopback and a stand-in server that accepts with python3-gssapi. The
// user's ticket cache or the request's user name and password, a server
// that fails to prove itself, and the same as a proxy.

#include <gtest/gtest.h>

#include "http/nk_http_request.h"
#include "platform/net/auth_negotiate.h"
#include "platform/net/credential_storage.h"
#include "tests/http/engine_test_support.h"
#include "tests/support/kerberos_realm.h"
#include "tests/support/scoped_environment.h"

namespace courier::http::testing {
namespace {

using courier::testing::KerberosRealm;

class NegotiateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { realm_ = KerberosRealm::start(&startError_).release(); }
  static void TearDownTestSuite() {
    delete realm_;
    realm_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(realm_) << startError_;
    NKHTTPRequest::clearSession();
    for (const auto& record : NKHTTPRequest::sessionProxyCredentialsStore()) {
      NKHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    }
    platform::net::CredentialStorage::shared().removeSessionCredentials();
    realm_->forgetTickets();
  }

  static std::shared_ptr<NKHTTPRequest> run(const std::string& path, bool viaProxy, const std::string& user = "",
                                            const std::string& password = "", const std::string& domain = "") {
    auto request = NKHTTPRequest::requestWithURL(url(realm_->url(viaProxy ? "/proxy" + path : path)));
    if (viaProxy) {
      request->setProxyHost("localhost");
      request->setProxyPort(realm_->port());
      request->setProxyUsername(user);
      request->setProxyPassword(password);
      request->setProxyDomain(domain);
    } else {
      request->setUsername(user);
      request->setPassword(password);
      request->setDomain(domain);
    }
    request->setTimeOutSeconds(60);
    request->startSynchronous();
    return request;
  }

  static KerberosRealm* realm_;
  static std::string startError_;
};

KerberosRealm* NegotiateTest::realm_ = nullptr;
std::string NegotiateTest::startError_;

TEST_F(NegotiateTest, TicketOrPasswordAnswersServerAndProxy) {
  const struct {
    const char* name;
    bool ticket;
    const char* user;
    const char* password;
    const char* domain;
  } cases[] = {
      {"the user's ticket", true, "", "", ""},
      {"a password in the default realm", false, "courier", "s3cret", ""},
      {"a password with the realm as domain", false, "courier", "s3cret", "courier.test"},
  };
  for (bool viaProxy : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (viaProxy ? " (proxy)" : " (server)"));
      SetUp();
      if (c.ticket) {
        ASSERT_TRUE(realm_->kinit());
      }
      auto request = run("/negotiate/a", viaProxy, c.user, c.password, c.domain);
      ASSERT_FALSE(request->error()) << request->error()->description();
      EXPECT_EQ(200, request->responseStatusCode());
      EXPECT_EQ("ok negotiate courier@COURIER.TEST", request->responseString());
      EXPECT_EQ("Negotiate", viaProxy ? request->proxyAuthenticationScheme() : request->authenticationScheme());
    }
  }
}

TEST_F(NegotiateTest, WrongPasswordOrNoTicketFails) {
  auto wrong = run("/negotiate/a", false, "courier", "guess");
  ASSERT_TRUE(wrong->error());
  EXPECT_NE(200, wrong->responseStatusCode());
  auto nothing = run("/negotiate/a", false);
  ASSERT_TRUE(nothing->error());
  EXPECT_EQ(NKAuthenticationErrorType, nothing->error()->code());
}

// Where Kerberos cannot answer (a user the realm does not know, in a Windows
// domain), SPNEGO picks NTLM (version 2) with the request's name, password
// and domain: two rounds on one connection, the server's last token checked.
TEST_F(NegotiateTest, NtlmInsideNegotiateWhereKerberosCannotAnswer) {
  const std::string expected = std::string("ok negotiate ") + KerberosRealm::kNtlmDomain + "\\" +
                               KerberosRealm::kNtlmUser;
  for (bool viaProxy : {false, true}) {
    SCOPED_TRACE(viaProxy ? "proxy" : "server");
    SetUp();
    auto request = run("/negotiate/a", viaProxy, KerberosRealm::kNtlmUser, KerberosRealm::kNtlmPassword,
                       KerberosRealm::kNtlmDomain);
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ(200, request->responseStatusCode());
    EXPECT_EQ(expected, request->responseString());
    EXPECT_EQ("Negotiate", viaProxy ? request->proxyAuthenticationScheme() : request->authenticationScheme());

    SetUp();
    auto wrong = run("/negotiate/a", viaProxy, KerberosRealm::kNtlmUser, "guess", KerberosRealm::kNtlmDomain);
    ASSERT_TRUE(wrong->error());
    EXPECT_EQ(NKAuthenticationErrorType, wrong->error()->code()) << wrong->error()->description();
    EXPECT_NE(200, wrong->responseStatusCode());
  }
}

// An NTLMv1 answer gives the password's hash away: one that the NTLM library
// was told to make (by the process's LM_COMPAT_LEVEL) never leaves.
TEST_F(NegotiateTest, NtlmV1AnswerIsNeverSent) {
  courier::testing::ScopedEnvironment environment;
  environment.set("LM_COMPAT_LEVEL", "1");
  auto request = run("/negotiate/a", false, KerberosRealm::kNtlmUser, KerberosRealm::kNtlmPassword,
                     KerberosRealm::kNtlmDomain);
  // Refused here, before sending: the stand-in, which takes NTLMv2 only,
  // would have refused it as a wrong password.
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKInternalErrorWhileApplyingCredentialsType, request->error()->code()) << request->error()->description();
}

// The server's last token proves who answered: a 200 without it, or with a
// made-up one, is not trusted. A proxy need not send one, but one it sends
// must be good.
TEST_F(NegotiateTest, ServerThatDoesNotProveItselfFailsTheRequest) {
  ASSERT_TRUE(realm_->kinit());
  const struct {
    const char* path;
    bool viaProxy;
    bool trusted;
  } cases[] = {
      {"/negotiate-silent/a", false, false},
      {"/negotiate-forged/a", false, false},
      {"/negotiate-forged/a", true, false},
      {"/negotiate-silent/a", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.viaProxy ? " (proxy)" : " (server)"));
    auto request = run(c.path, c.viaProxy);
    if (c.trusted) {
      ASSERT_FALSE(request->error()) << request->error()->description();
      EXPECT_EQ("ok negotiate courier@COURIER.TEST", request->responseString());
      continue;
    }
    ASSERT_TRUE(request->error());
    EXPECT_EQ(NKAuthenticationErrorType, request->error()->code());
    EXPECT_NE(request->error()->description().find("did not prove"), std::string::npos)
        << request->error()->description();
    EXPECT_FALSE(request->responseString());
  }
}

// Password credentials cost a round to the KDC (and, under the NTLM
// mechanism, memory never given back): they are made once per user and
// password and serve every exchange after. Another password is never
// answered with the credentials of the first.
TEST_F(NegotiateTest, PasswordCredentialsAreMadeOncePerUserAndPassword) {
  auto wrong = run("/negotiate/a", false, "courier", "guess again");
  ASSERT_TRUE(wrong->error());
  auto first = run("/negotiate/a", false, "courier", "s3cret");
  ASSERT_FALSE(first->error()) << first->error()->description();
  const int ticketsAfterFirst = realm_->kdcRequestsLogged("AS_REQ");
  for (int exchange = 0; exchange < 4; ++exchange) {
    SCOPED_TRACE(exchange);
    SetUp();
    auto again = run("/negotiate/a", exchange % 2 == 1, "courier", "s3cret");
    ASSERT_FALSE(again->error()) << again->error()->description();
    EXPECT_EQ("ok negotiate courier@COURIER.TEST", again->responseString());
  }
  EXPECT_EQ(ticketsAfterFirst, realm_->kdcRequestsLogged("AS_REQ"));
}

// Only the first step of an exchange goes without the server's token.
TEST_F(NegotiateTest, ContextRefusesToContinueWithoutAServerToken) {
  std::string error;
  auto context = platform::net::NegotiateContext::create("localhost", "courier", "s3cret", "", &error);
  ASSERT_TRUE(context) << error;
  auto first = context->step({}, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(first->empty());
  EXPECT_FALSE(context->step({}, &error));
  EXPECT_NE(error.find("no token"), std::string::npos) << error;
}

}  // namespace
}  // namespace courier::http::testing
