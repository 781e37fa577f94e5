// Authentication objects against a scripted server on loopback: each scheme
// succeeds with the right credentials, notices refused ones, answers a stale
// Digest nonce and finishes the NTLM handshake on one connection.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/url.h"
#include "platform/net/authentication.h"
#include "platform/net/http_message.h"
#include "tests/support/auth_server.h"
#include "tests/support/nginx_server.h"

namespace platform::net {
namespace {

// A blocking HTTP/1.1 client over one kept-alive connection: enough to
// drive a handshake by hand.
class Connection {
 public:
  explicit Connection(int port) : port_(port) {}
  ~Connection() { close(); }

  // Sends the request and reads the response head and its Content-Length
  // body; nullptr when the connection fails.
  std::shared_ptr<HttpMessage> exchange(const HttpMessage& request, std::string* body = nullptr,
                                        const std::string& requestBody = {}) {
    if (fd_ < 0 && !open()) return nullptr;
    std::string head = request.serializedRequestHead() + requestBody;
    if (::send(fd_, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return nullptr;
    auto response = HttpMessage::createEmptyResponse();
    std::string rest;
    char buffer[4096];
    while (!response->isHeaderComplete()) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return nullptr;
      std::int64_t used = response->appendBytes(std::string_view(buffer, static_cast<size_t>(n)));
      if (used < 0) return nullptr;
      if (response->isHeaderComplete()) rest.assign(buffer + used, static_cast<size_t>(n - used));
    }
    const size_t length = std::stoul(response->headerFieldValue("Content-Length").value_or("0"));
    while (rest.size() < length) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return nullptr;
      rest.append(buffer, static_cast<size_t>(n));
    }
    if (body) *body = rest.substr(0, length);
    last_ = response;
    return response;
  }
  std::shared_ptr<HttpMessage> lastResponse() const { return last_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ++connections_;
  }
  int connectionsClosed() const { return connections_; }

 private:
  bool open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{10, 0};  // a silent server fails the test instead of hanging it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  int port_;
  int fd_ = -1;
  std::shared_ptr<HttpMessage> last_;
  int connections_ = 0;
};

class AuthServerTest : public ::testing::Test {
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

  std::shared_ptr<HttpMessage> requestFor(const std::string& path) {
    auto url = base::Url::parse("http://127.0.0.1:" + std::to_string(port_) + path);
    return HttpMessage::createRequest("GET", *url, kHTTPVersion1_1);
  }

  struct Outcome {
    int status = 0;
    std::string body;
    int applications = 0;
    std::shared_ptr<Authentication> authentication;
    base::Error error;
  };

  // What the request engine does: send, make the object from the first
  // challenge, apply, and on each further challenge update and re-apply
  // until success or refusal.
  Outcome authenticate(const std::string& path, const Credentials& credentials, Connection& connection) {
    Outcome outcome;
    auto request = requestFor(path);
    auto response = connection.exchange(*request, &outcome.body);
    if (!response) return outcome;
    outcome.authentication = Authentication::createFromResponse(*response);
    if (!outcome.authentication) {
      outcome.status = response->responseStatusCode();
      return outcome;
    }
    for (int round = 0; round < 5; ++round) {
      if (!outcome.authentication->applyCredentials(*request, credentials, &outcome.error)) break;
      ++outcome.applications;
      response = connection.exchange(*request, &outcome.body);
      if (!response) break;
      outcome.status = response->responseStatusCode();
      if (outcome.status != 401 && outcome.status != 407) break;
      outcome.authentication->updateFromResponse(*response);
      if (!outcome.authentication->isValid(&outcome.error)) break;
    }
    return outcome;
  }

  static int port_;
  static courier::testing::AuthServer* server_;
};

int AuthServerTest::port_ = 0;
courier::testing::AuthServer* AuthServerTest::server_ = nullptr;

const Credentials kRight{"courier", "s3cret", "DEPOT"};
const Credentials kWrong{"courier", "guess", "DEPOT"};

struct SchemeCase {
  const char* name;
  const char* path;
  const char* method;
  const char* realm;
  bool proxy;
  int applicationsToSucceed;
};

TEST_F(AuthServerTest, EachSchemeSucceedsWithTheRightCredentialsAndNoticesWrongOnes) {
  const SchemeCase cases[] = {
      {"basic", "/basic/a", "Basic", "basic-realm", false, 1},
      {"digest preferred over basic", "/digest/a", "Digest", "digest-realm", false, 1},
      {"digest md5-sess", "/digest-sess/a", "Digest", "digest-realm", false, 1},
      {"digest stale nonce answered again", "/digest-stale/a", "Digest", "digest-realm", false, 2},
      {"digest sha-256", "/digest-sha256/a", "Digest", "digest-realm", false, 1},
      {"digest sha-256-sess", "/digest-sha256-sess/a", "Digest", "digest-realm", false, 1},
      {"digest sha-512-256", "/digest-sha512-256/a", "Digest", "digest-realm", false, 1},
      {"digest sha-512-256-sess", "/digest-sha512-256-sess/a", "Digest", "digest-realm", false, 1},
      {"digest strongest of three", "/digest-choice/a", "Digest", "digest-realm", false, 1},
      {"digest userhash", "/digest-userhash/a", "Digest", "digest-realm", false, 1},
      {"digest auth-int, no body", "/digest-auth-int/a", "Digest", "digest-realm", false, 1},
      {"ntlm handshake", "/ntlm/a", "NTLM", "", false, 2},
      {"proxy basic", "/proxy/basic/a", "Basic", "basic-realm", true, 1},
      {"proxy digest", "/proxy/digest/a", "Digest", "digest-realm", true, 1},
      {"proxy digest sha-512-256-sess", "/proxy/digest-sha512-256-sess/a", "Digest", "digest-realm", true, 1},
      {"proxy digest auth-int", "/proxy/digest-auth-int/a", "Digest", "digest-realm", true, 1},
      {"proxy ntlm", "/proxy/ntlm/a", "NTLM", "", true, 2},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(port_);
    Outcome good = authenticate(c.path, kRight, connection);
    ASSERT_TRUE(good.authentication);
    EXPECT_EQ(good.authentication->method(), c.method);
    EXPECT_EQ(good.authentication->realm(), c.realm);
    EXPECT_EQ(good.authentication->isForProxy(), c.proxy);
    EXPECT_EQ(good.authentication->requiresAccountDomain(), std::string(c.method) == "NTLM");
    EXPECT_EQ(good.status, 200) << good.error.description();
    EXPECT_EQ(good.body.rfind("ok ", 0), 0u) << good.body;
    EXPECT_EQ(good.applications, c.applicationsToSucceed);
    EXPECT_TRUE(good.authentication->isValid());

    Connection other(port_);
    Outcome bad = authenticate(c.path, kWrong, other);
    ASSERT_TRUE(bad.authentication);
    EXPECT_NE(bad.status, 200);
    EXPECT_FALSE(bad.authentication->isValid());
    EXPECT_EQ(bad.error.domain(), kHttpAuthenticationErrorDomain);
    EXPECT_EQ(bad.error.code(), kHttpAuthenticationBadPassword);
    // Refused after one try (two legs for NTLM): the engine's retries end.
    EXPECT_EQ(bad.applications, std::string(c.method) == "NTLM" ? 2 : 1);
    // And a refused object applies nothing more.
    auto request = requestFor(c.path);
    EXPECT_FALSE(bad.authentication->applyCredentials(*request, kRight));
  }
}

TEST_F(AuthServerTest, AnAcceptedDigestObjectServesTheNextRequestBeforeAnyChallenge) {
  Connection connection(port_);
  Outcome first = authenticate("/digest/one", kRight, connection);
  ASSERT_EQ(first.status, 200);
  // The next request carries the next nonce count of the same nonce.
  auto request = requestFor("/digest/two");
  ASSERT_TRUE(first.authentication->applyCredentials(*request, kRight));
  EXPECT_NE(request->headerFieldValue("Authorization")->find("nc=00000002"), std::string::npos);
  auto response = connection.exchange(*request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->responseStatusCode(), 200);
}

// qop "auth-int" covers the body: the message's own, or one read in pieces
// (as the engine streams a file body); a body that cannot be read is no
// answer at all.
TEST_F(AuthServerTest, DigestAuthIntCoversTheBodySent) {
  const std::string body(70000, 'b');
  for (bool inPieces : {false, true}) {
    SCOPED_TRACE(inPieces ? "read in pieces" : "message body");
    Connection connection(port_);
    auto request = HttpMessage::createRequest(
        "POST", *base::Url::parse("http://127.0.0.1:" + std::to_string(port_) + "/digest-auth-int/p"),
        kHTTPVersion1_1);
    request->setHeaderFieldValue("Content-Length", std::to_string(body.size()));
    request->setBody(body);
    auto send = [&] {
      std::string answer;
      auto response = connection.exchange(*request, &answer, body);
      return response ? response->responseStatusCode() : 0;
    };
    ASSERT_EQ(send(), 401);
    auto authentication = Authentication::createFromResponse(*connection.lastResponse());
    ASSERT_TRUE(authentication);
    RequestBodyReader reader;
    int pieces = 0;
    if (inPieces) {
      request->setBody({});
      reader = [&](const std::function<void(std::string_view)>& piece) {
        for (size_t at = 0; at < body.size(); at += 16384, ++pieces) piece(std::string_view(body).substr(at, 16384));
        return true;
      };
    }
    ASSERT_TRUE(authentication->applyCredentials(*request, kRight, nullptr, reader));
    EXPECT_NE(request->headerFieldValue("Authorization")->find("qop=auth-int"), std::string::npos);
    EXPECT_EQ(send(), 200);
    if (inPieces) {
      EXPECT_EQ(pieces, 5);
    }
  }

  auto challenge = HttpMessage::createResponse(401, "Unauthorized");
  challenge->addHeaderFieldValue("WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"");
  auto authentication = Authentication::createFromResponse(*challenge);
  auto request = requestFor("/x");
  base::Error error;
  EXPECT_FALSE(authentication->applyCredentials(*request, kRight, &error,
                                                [](const std::function<void(std::string_view)>&) { return false; }));
  EXPECT_EQ(error.code(), kHttpAuthenticationBadCredentials);
  EXPECT_FALSE(request->headerFieldValue("Authorization"));
}

TEST_F(AuthServerTest, NtlmTypeThreeOnANewConnectionIsRefused) {
  Connection connection(port_);
  auto request = requestFor("/ntlm/a");
  auto response = connection.exchange(*request);
  auto authentication = Authentication::createFromResponse(*response);
  ASSERT_TRUE(authentication);
  ASSERT_TRUE(authentication->applyCredentials(*request, kRight));  // type 1
  response = connection.exchange(*request);
  authentication->updateFromResponse(*response);                    // type 2
  ASSERT_TRUE(authentication->isValid());
  ASSERT_TRUE(authentication->applyCredentials(*request, kRight));  // type 3
  connection.close();  // the server's challenge belonged to the old connection
  response = connection.exchange(*request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->responseStatusCode(), 401);
  authentication->updateFromResponse(*response);
  EXPECT_FALSE(authentication->isValid());
}

TEST_F(AuthServerTest, NtlmHandshakeRestartsOnANewConnectionAndABrokenOneIsNoBadPassword) {
  Connection connection(port_);
  auto request = requestFor("/ntlm/a");
  auto response = connection.exchange(*request);
  auto authentication = Authentication::createFromResponse(*response);
  ASSERT_TRUE(authentication->applyCredentials(*request, kRight));  // type 1
  connection.close();
  response = connection.exchange(*request);
  ASSERT_TRUE(response);
  authentication->updateFromResponse(*response);  // a type 2 on the new connection...
  ASSERT_TRUE(authentication->isValid());
  ASSERT_TRUE(authentication->applyCredentials(*request, kRight));  // ...answered there: accepted
  response = connection.exchange(*request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->responseStatusCode(), 200);

  // A server that answers type 1 with a bare challenge broke the handshake.
  auto bare = HttpMessage::createResponse(401, "Unauthorized");
  bare->addHeaderFieldValue("WWW-Authenticate", "NTLM");
  auto fresh = Authentication::createFromResponse(*bare);
  ASSERT_TRUE(fresh->applyCredentials(*request, kRight));
  fresh->updateFromResponse(*bare);
  base::Error error;
  EXPECT_FALSE(fresh->isValid(&error));
  EXPECT_EQ(error.code(), kHttpAuthenticationBadChallenge);
}

TEST_F(AuthServerTest, CredentialsThatCannotBeSentAreRefusedBeforeSending) {
  Connection connection(port_);
  auto request = requestFor("/basic/a");
  auto response = connection.exchange(*request);
  auto authentication = Authentication::createFromResponse(*response);
  ASSERT_TRUE(authentication);
  base::Error error;
  EXPECT_FALSE(authentication->applyCredentials(*request, Credentials{"", "x", ""}, &error));
  EXPECT_EQ(error.code(), kHttpAuthenticationBadCredentials);
  EXPECT_FALSE(authentication->applyCredentials(*request, Credentials{"a:b", "x", ""}, &error));
  EXPECT_FALSE(request->headerFieldValue("Authorization"));
  EXPECT_FALSE(authentication->applyCredentials(*response, kRight, &error));
  EXPECT_EQ(error.code(), kHttpAuthenticationNotARequest);
  // None of these counts as an application: the object stays usable.
  EXPECT_TRUE(authentication->isValid());
}

TEST(Authentication, IsMadeOnlyFromChallengesItCanAnswer) {
  const struct {
    const char* name;
    int status;
    const char* header;
    const char* value;
    const char* method;  // nullptr: no object
  } cases[] = {
      {"basic", 401, "WWW-Authenticate", "Basic realm=\"r\"", "Basic"},
      {"ntlm over digest over basic", 401, "WWW-Authenticate",
       "Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\", NTLM", "NTLM"},
      {"unusable digest falls back to basic", 401, "WWW-Authenticate",
       "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-999, Basic realm=\"r\"", "Basic"},
      {"proxy header for 407", 407, "Proxy-Authenticate", "Digest realm=\"p\", nonce=\"n\"", "Digest"},
      {"407 ignores WWW-Authenticate", 407, "WWW-Authenticate", "Basic realm=\"r\"", nullptr},
      {"200 is no challenge", 200, "WWW-Authenticate", "Basic realm=\"r\"", nullptr},
      {"unknown scheme only", 401, "WWW-Authenticate", "Bearer abc=", nullptr},
      // Without a Kerberos ticket, Negotiate waits behind what a password answers...
      {"ntlm over negotiate without a ticket", 401, "WWW-Authenticate", "Negotiate, NTLM", "NTLM"},
      {"basic over negotiate without a ticket", 401, "WWW-Authenticate", "Negotiate, Basic realm=\"r\"", "Basic"},
      // ...and is taken when it is all there is.
      {"negotiate alone", 401, "WWW-Authenticate", "Negotiate", "Negotiate"},
      {"proxy negotiate", 407, "Proxy-Authenticate", "Negotiate", "Negotiate"},
  };
  // No ticket cache, whatever the machine's user has.
  const char* cache = getenv("KRB5CCNAME");
  const std::string savedCache = cache ? cache : "";
  setenv("KRB5CCNAME", "FILE:/nonexistent/courier-no-ticket", 1);
  for (const auto& c : cases) {
    auto response = HttpMessage::createResponse(c.status, "x");
    response->addHeaderFieldValue(c.header, c.value);
    auto authentication = Authentication::createFromResponse(*response);
    if (!c.method) {
      EXPECT_FALSE(authentication) << c.name;
      continue;
    }
    ASSERT_TRUE(authentication) << c.name;
    EXPECT_EQ(authentication->method(), c.method) << c.name;
  }
  if (cache) {
    setenv("KRB5CCNAME", savedCache.c_str(), 1);
  } else {
    unsetenv("KRB5CCNAME");
  }
}

TEST(Authentication, ProxyDigestCoversTheRequestLineTheProxySees) {
  auto response = HttpMessage::createResponse(407, "Proxy Authentication Required");
  response->addHeaderFieldValue("Proxy-Authenticate", "Digest realm=\"p\", nonce=\"n\", qop=\"auth\"");
  const struct {
    const char* url;
    const char* uri;
  } cases[] = {
      {"https://a.example/secret?x=1", "uri=\"a.example:443\""},  // the CONNECT tunnel
      {"https://[::1]:8443/", "uri=\"[::1]:8443\""},
      {"http://a.example:8080/x?y=1", "uri=\"http://a.example:8080/x?y=1\""},  // forward proxy
  };
  for (const auto& c : cases) {
    auto authentication = Authentication::createFromResponse(*response);
    ASSERT_TRUE(authentication);
    auto request = HttpMessage::createRequest("GET", *base::Url::parse(c.url), kHTTPVersion1_1);
    ASSERT_TRUE(authentication->applyCredentials(*request, Credentials{"u", "p", ""}));
    const auto header = request->headerFieldValue("Proxy-Authorization");
    ASSERT_TRUE(header) << c.url;
    EXPECT_NE(header->find(c.uri), std::string::npos) << *header;
    EXPECT_FALSE(request->headerFieldValue("Authorization"));
  }
}

TEST(Authentication, BasicHeaderIsBase64OfUserColonPassword) {
  auto response = HttpMessage::createResponse(401, "Unauthorized");
  response->addHeaderFieldValue("WWW-Authenticate", "Basic realm=\"r\"");
  auto authentication = Authentication::createFromResponse(*response);
  auto request = HttpMessage::createRequest("GET", *base::Url::parse("http://h/"), kHTTPVersion1_1);
  ASSERT_TRUE(authentication->applyCredentials(*request, Credentials{"Aladdin", "open sesame", ""}));
  EXPECT_EQ(request->headerFieldValue("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(Authentication, CredentialsDictionaryRoundTrips) {
  const Credentials credentials{"u", "p", "D"};
  const auto dictionary = dictionaryFromCredentials(credentials);
  const auto back = credentialsFromDictionary(dictionary);
  EXPECT_EQ(back.user, "u");
  EXPECT_EQ(back.password, "p");
  EXPECT_EQ(back.domain, "D");
  EXPECT_FALSE(dictionaryFromCredentials({"u", "p", ""}).find(kAuthenticationAccountDomainKey));
}


// nginx's own Basic implementation as the peer.
TEST(AuthNginx, BasicAgainstNginxAuthBasic) {
  courier::testing::NginxOptions options;
  options.basicAuthUsers["courier"] = "s3cret";
  options.serverDirectives =
      "location /private/ { auth_basic \"depot\"; auth_basic_user_file <htpasswd>; }";
  std::string error;
  auto nginx = courier::testing::NginxServer::start(options, &error);
  if (!nginx) GTEST_SKIP() << "nginx unavailable: " << error;
  // A static file: "return" would answer before nginx checks access.
  nginx->writeDocument("private/x", "in");

  for (const auto& [credentials, status] : {std::pair{kRight, 200}, std::pair{kWrong, 401}}) {
    Connection connection(nginx->httpPort());
    auto request = HttpMessage::createRequest("GET", *base::Url::parse(nginx->httpURL("/private/x")),
                                              kHTTPVersion1_1);
    auto response = connection.exchange(*request);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->responseStatusCode(), 401);
    auto authentication = Authentication::createFromResponse(*response);
    ASSERT_TRUE(authentication);
    EXPECT_EQ(authentication->realm(), "depot");
    ASSERT_TRUE(authentication->applyCredentials(*request, credentials));
    response = connection.exchange(*request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->responseStatusCode(), status);
    authentication->updateFromResponse(*response);
    EXPECT_EQ(authentication->isValid(), status == 200);
  }
}

}  // namespace
}  // namespace platform::net
