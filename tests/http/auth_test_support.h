#pragma once

// Peers of the authentication and proxy tests: an nginx with auth_basic,
// apache2 with mod_auth_digest, our scripted authentication server (Basic,
// Digest, stale Digest, NTLM, and the same as a proxy), and a delegate that
// answers credential questions. Session credentials are forgotten around
// every test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/net/credential_storage.h"
#include "tests/http/engine_test_support.h"
#include "tests/support/apache_server.h"
#include "tests/support/auth_server.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/test_ca.h"

namespace courier::http::testing {

inline const char* kUser = "courier";
inline const char* kPassword = "s3cret";

class AuthPeers {
 public:
  static AuthPeers& get() {
    static AuthPeers* peers = new AuthPeers();  // servers stop when the process ends
    return *peers;
  }
  bool ok() const { return nginx_ && apache_ && auth_; }
  NginxServer& nginx() { return *nginx_; }
  courier::testing::ApacheServer& apache() { return *apache_; }
  // "http://127.0.0.1:<port><path>" of the scripted authentication server.
  std::string authURL(const std::string& path) const { return auth_->url(path); }
  int authPort() const { return auth_->port(); }
  // "https://127.0.0.1:<port><path>" (a self-signed certificate).
  std::string httpsURL(const std::string& path) const { return nginx_->httpsURL("tls", path, "127.0.0.1"); }

 private:
  AuthPeers() : dir_("courier-auth-peers") {
    Peers::get();
    std::string error;
    courier::testing::NginxOptions options;
    options.basicAuthUsers = {{kUser, kPassword}};
    auto certificate = courier::testing::TestCertificateAuthority::selfSigned(dir_.path(), "tls");
    options.tlsListeners = {{"tls", certificate.certificatePath, certificate.keyPath, ""}};
    options.serverDirectives =
        "location /private/ { auth_basic \"depot\"; auth_basic_user_file <htpasswd>; }\n"
        "location = /down { return 302 " + Peers::get().scripted().url("/landing") + "; }\n";
    nginx_ = NginxServer::start(options, &error);
    if (!nginx_) ADD_FAILURE() << "nginx: " << error;
    if (nginx_) {
      nginx_->writeDocument("private/a.txt", "private a");
      nginx_->writeDocument("private/b.txt", "private b");
      nginx_->writeDocument("open.txt", "open to all");
    }
    courier::testing::ApacheOptions apacheOptions;
    apacheOptions.digestUsers = {{kUser, kPassword}};
    apache_ = courier::testing::ApacheServer::start(apacheOptions, &error);
    if (!apache_) ADD_FAILURE() << "apache2: " << error;

    auth_ = courier::testing::AuthServer::start(&error);
    if (!auth_) ADD_FAILURE() << "auth server: " << error;
  }
  courier::testing::TempDir dir_;
  std::unique_ptr<NginxServer> nginx_;
  std::unique_ptr<courier::testing::ApacheServer> apache_;
  std::unique_ptr<courier::testing::AuthServer> auth_;
};

// Answers credential questions on the main thread with what it was given,
// or cancels when it has nothing.
class CredentialsDelegate : public RecordingDelegate {
 public:
  void authenticationNeededForRequest(NKHTTPRequest& request) override {
    add("delegate:authenticationNeeded");
    if (user.empty()) {
      request.cancelAuthentication();
      return;
    }
    request.setUsername(user);
    request.setPassword(password);
    request.retryUsingSuppliedCredentials();
  }
  bool respondsToAuthenticationNeededForRequest() const override { return true; }
  void proxyAuthenticationNeededForRequest(NKHTTPRequest& request) override {
    add("delegate:proxyAuthenticationNeeded");
    request.setProxyUsername(user);
    request.setProxyPassword(password);
    request.retryUsingSuppliedCredentials();
  }
  bool respondsToProxyAuthenticationNeededForRequest() const override { return true; }

  std::string user;
  std::string password;
};

class AuthTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auth_ = &AuthPeers::get();
    ASSERT_TRUE(auth_->ok()) << "the authentication peers could not be started";
    forgetCredentials();
    nginxLogBefore_ = auth_->nginx().logMark();
  }
  void TearDown() override { forgetCredentials(); }

  static void forgetCredentials() {
    NKHTTPRequest::clearSession();
    platform::net::CredentialStorage::shared().removeSessionCredentials();
    for (const auto& record : NKHTTPRequest::sessionProxyCredentialsStore()) {
      NKHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    }
  }

  // nginx's answers since the test began, each "<status> <request line>".
  std::vector<std::string> nginxAnswers() {
    std::vector<std::string> answers;
    for (const auto& line : auth_->nginx().logSince(nginxLogBefore_)) {
      // "<connection> <requests> <status> "<request line>" <bytes>"
      auto first = line.find(' ');
      auto second = line.find(' ', first + 1);
      auto quoteEnd = line.rfind('"');
      answers.push_back(line.substr(second + 1, quoteEnd - second));
    }
    return answers;
  }

  AuthPeers* auth_ = nullptr;
  std::size_t nginxLogBefore_ = 0;
};

}  // namespace courier::http::testing
