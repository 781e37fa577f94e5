// The URL loader behind a proxy that asks for a login (our authentication
// stand-in, answering as a forward proxy): credentials from the proxy's
// address or from the shared credential store answer its 407, NTLM's
// handshake stays on one connection, a proxy that took Basic gets it with
// the first request from then on, and refused credentials end in the 407
// without a loop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/net/credential_storage.h"
#include "platform/net/protection_space.h"
#include "platform/net/proxy_logins.h"
#include "platform/net/url_connection.h"
#include "tests/support/auth_server.h"
#include "tests/support/system_proxy.h"

namespace platform::net {
namespace {

class URLProxyLogin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = courier::testing::AuthServer::start(&error).release();
    ASSERT_NE(server_, nullptr) << error;
    port_ = server_->port();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    port_ = 0;
  }
  void SetUp() override {
    ASSERT_GT(port_, 0);
    forget();
  }
  void TearDown() override { forget(); }
  static void forget() {
    CredentialStorage::shared().removeSessionCredentials();
    forgetProxyLogin("127.0.0.1", port_);
  }

  // The stand-in is the system's proxy, with `userInfo` ("user:pass@") in
  // its address.
  static void useProxy(const std::string& userInfo = {}) {
    ::setenv("http_proxy", ("http://" + userInfo + "127.0.0.1:" + std::to_string(port_)).c_str(), 1);
  }
  static void storeForProxy(const std::string& user, const std::string& password, const std::string& realm) {
    CredentialStorage::shared().setDefaultCredential(
        Credential{user, password, CredentialPersistence::kForSession},
        ProtectionSpace::forProxy("127.0.0.1", port_, kProxyTypeHTTP, realm));
  }

  struct Result {
    std::optional<std::string> body;
    URLResponse response;
    base::Error error;
  };
  static Result load(const std::string& path) {
    Result result;
    auto url = base::Url::parse("http://127.0.0.1:" + std::to_string(port_) + path);
    result.body = URLConnection::sendSynchronousRequest(URLRequest(*url), &result.response, &result.error);
    return result;
  }
  // 401 and 407 answers the stand-in has sent so far.
  static int challenges() {
    auto result = load("/challenges");
    return result.body ? std::atoi(result.body->c_str()) : -1;
  }

  static courier::testing::AuthServer* server_;
  static int port_;

 private:
  courier::testing::SystemProxyScope system_;
};
courier::testing::AuthServer* URLProxyLogin::server_ = nullptr;
int URLProxyLogin::port_ = 0;

// NTLM's type-3 message is refused on any connection but the one that got
// the type-2 challenge: the NTLM cases pass only when the handshake stays on
// one connection.
TEST_F(URLProxyLogin, AddressOrStoredCredentialsAnswerEachScheme) {
  const struct {
    const char* name;
    const char* path;
    const char* addressUserInfo;  // nullptr: from the store instead
    const char* storedUser;
    const char* realm;
    const char* body;
  } cases[] = {
      {"basic, address", "/proxy/basic/a", "courier:s3cret@", nullptr, "", "ok basic courier"},
      {"basic, store", "/proxy/basic/b", nullptr, "courier", "basic-realm", "ok basic courier"},
      {"digest, store", "/proxy/digest/c", nullptr, "courier", "digest-realm", "ok digest courier"},
      {"ntlm, store", "/proxy/ntlm/e", nullptr, "DEPOT\\courier", "", "ok ntlm DEPOT\\courier"},
      {"ntlm, address", "/proxy/ntlm/d", "DEPOT%5Ccourier:s3cret@", nullptr, "", "ok ntlm DEPOT\\courier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget();
    if (c.addressUserInfo) {
      useProxy(c.addressUserInfo);
    } else {
      useProxy();
      storeForProxy(c.storedUser, "s3cret", c.realm);
    }
    auto result = load(c.path);
    ASSERT_TRUE(result.body) << result.error.description();
    EXPECT_EQ(result.response.statusCode(), 200);
    EXPECT_EQ(*result.body, c.body);
  }
}

// A page's pictures, a map's tiles: once the proxy has taken the Basic
// login, each later request carries it from the start (no 407 round).
TEST_F(URLProxyLogin, ABasicLoginTakenGoesWithTheFirstRequestAfterwards) {
  useProxy();
  storeForProxy("courier", "s3cret", "basic-realm");
  const int before = challenges();
  auto first = load("/proxy/basic/tile0");
  ASSERT_TRUE(first.body) << first.error.description();
  EXPECT_EQ(*first.body, "ok basic courier");
  EXPECT_EQ(challenges(), before + 1);
  for (int tile = 1; tile <= 4; ++tile) {
    auto later = load("/proxy/basic/tile" + std::to_string(tile));
    ASSERT_TRUE(later.body) << later.error.description();
    EXPECT_EQ(later.response.statusCode(), 200);
  }
  EXPECT_EQ(challenges(), before + 1);
}

// Refused credentials reach the caller as the proxy's 407 after one try
// (NTLM's two legs).
TEST_F(URLProxyLogin, RefusedCredentialsEndInThe407WithoutALoop) {
  const struct {
    const char* name;
    const char* path;
    const char* user;
    const char* realm;
    int challenges;
  } cases[] = {
      {"basic", "/proxy/basic/refused", "courier", "basic-realm", 2},
      {"digest", "/proxy/digest/refused", "courier", "digest-realm", 2},
      {"ntlm", "/proxy/ntlm/refused", "DEPOT\\courier", "", 3},
  };
  useProxy();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget();
    storeForProxy(c.user, "wrong", c.realm);
    const int before = challenges();
    auto result = load(c.path);
    ASSERT_TRUE(result.body) << result.error.description();
    EXPECT_EQ(result.response.statusCode(), 407);
    EXPECT_EQ(*result.body, "denied");
    EXPECT_EQ(challenges() - before, c.challenges);
  }

}

}  // namespace
}  // namespace platform::net
