// Proxies under the read stream: forward HTTP proxy, HTTPS through CONNECT,
// SOCKS5 (tinyproxy and microsocks in front of nginx), proxy authentication
// answered with 407, and proxies that misbehave.

#include <gtest/gtest.h>

#include "platform/net/socks_negotiation.h"
#include "tests/platform/net/stream_test_support.h"
#include "tests/support/free_port.h"
#include "tests/support/nginx_server.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace platform::net {
namespace {

using courier::testing::HttpProxyServer;
using courier::testing::NginxServer;
using courier::testing::rawHttpResponse;
using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;
using courier::testing::SocksProxyServer;
using courier::testing::TempDir;
using courier::testing::TestCertificateAuthority;
using testing::makeRequest;
using testing::runStream;

// "Basic " + base64("courier:parcel")
constexpr const char* kProxyCredentials = "Basic Y291cmllcjpwYXJjZWw=";

// Starts the servers once for the whole suite: a temporary directory, a test certificate authority
// whose certificate backs an nginx TLS listener serving via.txt, an open and a password-protected
// HTTP proxy, the same pair for SOCKS, and a scripted server that records the raw requests it
// receives. They live behind static raw pointers taken with release() and are deleted in
// TearDownTestSuite. Each fixture test builds a ReadStream from makeRequest, sets TLS roots and
// the HTTP and SOCKS proxy settings, and reads the error, response and body from runStream. The
// last two tests drive SocksNegotiation directly on byte strings, with no sockets at all.
class ProxyStream : public ::testing::Test {
 protected:
  // An ASSERT in this static void function returns from it at the first failure, so the servers
  // after that point stay nullptr.
  static void SetUpTestSuite() {
    dir_ = new TempDir("courier-proxy");
    ca_ = new TestCertificateAuthority(dir_->path());
    // The certificate is issued as "valid" and mounted on the listener named "tls";
    // httpsURL("tls", ...) later addresses that same listener.
    auto valid = ca_->issue("valid");
    courier::testing::NginxOptions options;
    options.tlsListeners = {{"tls", valid.certificatePath, valid.keyPath, ""}};
    std::string error;
    nginx_ = NginxServer::start(options, &error).release();
    ASSERT_TRUE(nginx_) << error;
    nginx_->writeDocument("via.txt", "through the proxy\n");
    openProxy_ = HttpProxyServer::start(&error).release();
    ASSERT_TRUE(openProxy_) << error;
    // The credentials given here are the pair that kProxyCredentials encodes, so the cases that
    // send that header get through.
    authProxy_ = HttpProxyServer::start({"courier", "parcel"}, &error).release();
    ASSERT_TRUE(authProxy_) << error;
    socks_ = SocksProxyServer::start(&error).release();
    ASSERT_TRUE(socks_) << error;
    socksAuth_ = SocksProxyServer::start({"courier", "parcel"}, &error).release();
    ASSERT_TRUE(socksAuth_) << error;
    scripted_ = ScriptedServer::start(&error).release();
    ASSERT_TRUE(scripted_) << error;
  }
  // Objects are deleted in the reverse of their creation order, the servers first and then the
  // authority and the directory.
  static void TearDownTestSuite() {
    delete scripted_;
    delete socksAuth_;
    delete socks_;
    delete authProxy_;
    delete openProxy_;
    delete nginx_;
    delete ca_;
    delete dir_;
  }

  // Adds the test authority's certificate as a trusted root, so the nginx certificate verifies
  // when it is reached through a proxy.
  static TLSSettings tls() {
    TLSSettings settings;
    settings.additionalRootCertificatesPEM = {ca_->certificatePEM()};
    return settings;
  }
  // httpProxy fills only the first host and port, and httpsProxy only the second pair. The case
  // where the https setting is ignored for an http URL relies on that split.
  static HttpProxySettings httpProxy(int port) { return {"127.0.0.1", port, "", 0}; }
  static HttpProxySettings httpsProxy(int port) { return {"", 0, "127.0.0.1", port}; }

  static TempDir* dir_;
  static TestCertificateAuthority* ca_;
  static NginxServer* nginx_;
  static HttpProxyServer* openProxy_;
  static HttpProxyServer* authProxy_;
  static SocksProxyServer* socks_;
  static SocksProxyServer* socksAuth_;
  static ScriptedServer* scripted_;
};
TempDir* ProxyStream::dir_ = nullptr;
TestCertificateAuthority* ProxyStream::ca_ = nullptr;
NginxServer* ProxyStream::nginx_ = nullptr;
HttpProxyServer* ProxyStream::openProxy_ = nullptr;
HttpProxyServer* ProxyStream::authProxy_ = nullptr;
SocksProxyServer* ProxyStream::socks_ = nullptr;
SocksProxyServer* ProxyStream::socksAuth_ = nullptr;
ScriptedServer* ProxyStream::scripted_ = nullptr;

TEST_F(ProxyStream, ReachesTheOriginThroughEachKindOfProxy) {
  struct Case {
    const char* name;
    bool https;
    HttpProxySettings http;
    SocksProxySettings socks;
    bool withCredentials;
    int status;
  } cases[] = {
      {"forward proxy", false, httpProxy(openProxy_->port()), {}, false, 200},
      {"CONNECT tunnel", true, httpsProxy(openProxy_->port()), {}, false, 200},
      {"forward proxy wants credentials", false, httpProxy(authProxy_->port()), {}, false, 407},
      {"forward proxy with credentials", false, httpProxy(authProxy_->port()), {}, true, 200},
      {"tunnel wants credentials", true, httpsProxy(authProxy_->port()), {}, false, 407},
      {"tunnel with credentials", true, httpsProxy(authProxy_->port()), {}, true, 200},
      {"socks5 to http", false, {}, {"127.0.0.1", socks_->port(), 5, "", ""}, false, 200},
      {"socks5 to https", true, {}, {"127.0.0.1", socks_->port(), 5, "", ""}, false, 200},
      {"socks5 with password", false, {}, {"127.0.0.1", socksAuth_->port(), 5, "courier", "parcel"}, false, 200},
      {"https proxy setting ignored for http", false, httpsProxy(authProxy_->port()), {}, false, 200},
  };
  // Every case sets both the HTTP and the SOCKS settings, one of them left default-constructed, so
  // only one kind of proxy is in play.
  for (const auto& c : cases) {
    std::string url = c.https ? nginx_->httpsURL("tls", "/via.txt") : nginx_->httpURL("/via.txt");
    auto request = makeRequest(url);
    // Credentials travel as an ordinary request header and are never given to the stream as a
    // proxy setting.
    if (c.withCredentials) request->setHeaderFieldValue("Proxy-Authorization", kProxyCredentials);
    auto stream = ReadStream::create(request);
    stream->setTLSSettings(tls());
    stream->setHttpProxy(c.http);
    stream->setSocksProxy(c.socks);
    auto run = runStream(stream);
    // A 407 counts as no error: it comes back as a response with that status.
    EXPECT_FALSE(run.error) << c.name << ": " << testing::describe(run.error);
    ASSERT_TRUE(run.response) << c.name;
    EXPECT_EQ(run.response->responseStatusCode(), c.status) << c.name;
    // A 200 must carry the served document; any other status must carry the proxy's challenge
    // header.
    if (c.status == 200) {
      EXPECT_EQ(run.body, "through the proxy\n") << c.name;
    } else {
      EXPECT_TRUE(run.response->headerFieldValue("Proxy-Authenticate")) << c.name;
    }
  }
}

TEST_F(ProxyStream, ForwardProxyGetsTheAbsoluteFormAndTheCredentials) {
  scripted_->setRoute("*", {ScriptStep::send(rawHttpResponse(200, {}, "proxied"))});
  // The request line sent to the proxy must be in absolute form without the user:pw part of the
  // URL. The Host header keeps port 8080, and only Proxy-Authorization is added.
  auto request = makeRequest("http://user:pw@origin.example:8080/a?b=c");
  request->setHeaderFieldValue("Proxy-Authorization", kProxyCredentials);
  auto stream = ReadStream::create(request);
  stream->setHttpProxy(httpProxy(scripted_->port()));
  std::size_t before = scripted_->capturedRequests().size();
  auto run = runStream(stream);
  EXPECT_EQ(run.body, "proxied") << testing::describe(run.error);
  // Because before counts the earlier captures, back() is this stream's request once the count has
  // grown by one.
  auto captured = scripted_->waitForCapturedRequests(before + 1);
  ASSERT_EQ(captured.size(), before + 1);
  EXPECT_EQ(captured.back().raw,
            std::string("GET http://origin.example:8080/a?b=c HTTP/1.1\r\nHost: origin.example:8080\r\n"
                        "Proxy-Authorization: ") + kProxyCredentials + "\r\n\r\n");
}

TEST_F(ProxyStream, TunnelCarriesTheCredentialsOnConnectOnly) {
  // The route key matches the CONNECT line, and 443 is the port implied by the https URL.
  scripted_->setRoute("CONNECT origin.example:443", {ScriptStep::send(rawHttpResponse(407, {{"Proxy-Authenticate", "Basic realm=\"p\""}}, "denied"))});
  auto request = makeRequest("https://origin.example/secret");
  request->setHeaderFieldValue("Proxy-Authorization", kProxyCredentials);
  auto stream = ReadStream::create(request);
  stream->setHttpProxy(httpsProxy(scripted_->port()));
  std::size_t before = scripted_->capturedRequests().size();
  auto run = runStream(stream);
  ASSERT_TRUE(run.response) << testing::describe(run.error);
  EXPECT_EQ(run.response->responseStatusCode(), 407);
  EXPECT_EQ(run.body, "denied");
  auto captured = scripted_->waitForCapturedRequests(before + 1);
  // Only one request is captured, so nothing was sent after the refused CONNECT; the credentials
  // went out on it alone.
  ASSERT_EQ(captured.size(), before + 1);
  EXPECT_EQ(captured.back().raw, std::string("CONNECT origin.example:443 HTTP/1.1\r\nHost: origin.example:443\r\n"
                                             "Proxy-Authorization: ") + kProxyCredentials + "\r\n\r\n");
}

TEST_F(ProxyStream, MisbehavingProxiesFailClearly) {
  scripted_->setRoute("CONNECT hangup.example:443", {ScriptStep::close()});
  scripted_->setRoute("CONNECT garbage.example:443", {ScriptStep::send("NOT HTTP AT ALL\r\n\r\n")});
  struct Case {
    const char* name;
    std::string url;
    HttpProxySettings http;
    SocksProxySettings socks;
    const char* domain;
    std::int64_t code;
  } cases[] = {
      {"proxy hangs up on CONNECT", "https://hangup.example/", httpsProxy(scripted_->port()), {},
       kHttpStreamErrorDomain, kHttpErrorProxyTunnelFailed},
      {"proxy answers CONNECT with garbage", "https://garbage.example/", httpsProxy(scripted_->port()), {},
       kHttpStreamErrorDomain, kHttpErrorBadStatusLine},
      {"socks port is not socks", "http://origin.example/", {}, {"127.0.0.1", nginx_->httpPort(), 5, "", ""},
       kSOCKSErrorDomain, kSOCKSErrorBadReply},
      {"socks wrong password", "http://origin.example/", {}, {"127.0.0.1", socksAuth_->port(), 5, "courier", "wrong"},
       kSOCKSErrorDomain, kSOCKSErrorAuthenticationFailed},
      {"socks needs a password", "http://origin.example/", {}, {"127.0.0.1", socksAuth_->port(), 5, "", ""},
       kSOCKSErrorDomain, kSOCKSErrorNoAcceptableMethod},
      {"socks target refuses", "http://127.0.0.1:" + std::to_string(courier::testing::pickFreePort()) + "/", {},
       {"127.0.0.1", socks_->port(), 5, "", ""}, kSOCKSErrorDomain, 5},
      {"no proxy listening", "http://origin.example/", httpProxy(courier::testing::pickFreePort()), {},
       kPOSIXErrorDomain, kPOSIXErrorConnectionRefused},
  };
  for (const auto& c : cases) {
    auto stream = ReadStream::create(makeRequest(c.url));
    stream->setHttpProxy(c.http);
    stream->setSocksProxy(c.socks);
    auto run = runStream(stream);
    // The ASSERT ends the whole test at the first case that did not fail, skipping the rest.
    ASSERT_TRUE(run.error) << c.name;
    EXPECT_EQ(run.error->domain(), c.domain) << c.name << ": " << run.error->description();
    EXPECT_EQ(run.error->code(), c.code) << c.name << ": " << run.error->description();
  }
}

TEST(SocksNegotiationBytes, Socks4aSendsTheNameForTheProxyToResolve) {
  SocksProxySettings proxy{"proxy", 1080, 4, "me", ""};
  SocksNegotiation negotiation(proxy, "origin.example", 443);
  // The expected bytes are built with an explicit length because they contain NUL bytes, which
  // would cut a plain C string short.
  EXPECT_EQ(negotiation.takeOutgoing(), std::string("\x04\x01\x01\xbb\x00\x00\x00\x01me\x00origin.example\x00", 26));
  std::size_t consumed = 0;
  EXPECT_EQ(negotiation.consume(std::string("\x00\x5a\x00\x00\x00\x00\x00\x00TUNNEL", 14), consumed),
            SocksNegotiation::Status::kDone);
  // Of the 14 bytes fed in, only 8 are consumed; the 6 bytes of "TUNNEL" stay with the caller as
  // tunnel data.
  EXPECT_EQ(consumed, 8u);

  SocksNegotiation refused(proxy, "origin.example", 443);
  // The request is taken out first so that the negotiation is waiting for a reply when the refusal
  // arrives.
  refused.takeOutgoing();
  EXPECT_EQ(refused.consume(std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8), consumed), SocksNegotiation::Status::kError);
  EXPECT_EQ(refused.error().code(), kSOCKSErrorRequestRejected);
}

TEST(SocksNegotiationBytes, Socks5RepliesAreReadToTheirExactLength) {
  SocksNegotiation negotiation({"proxy", 1080, 5, "", ""}, "origin.example", 80);
  EXPECT_EQ(negotiation.takeOutgoing(), std::string("\x05\x01\x00", 3));
  std::size_t consumed = 0;
  EXPECT_EQ(negotiation.consume(std::string("\x05\x00", 2), consumed), SocksNegotiation::Status::kNeedMore);
  EXPECT_EQ(negotiation.takeOutgoing(), std::string("\x05\x01\x00\x03\x0eorigin.example\x00\x50", 21));
  // A domain-name bound address, delivered a byte at a time, then tunnel bytes.
  std::string reply("\x05\x00\x00\x03\x03" "abc\x00\x50" "HTTP", 14);
  SocksNegotiation::Status status = SocksNegotiation::Status::kNeedMore;
  std::size_t total = 0;
  // The reply is fed one byte at a time until the status leaves kNeedMore. The sum of consumed
  // must be 10 of the 14 bytes, leaving the 4 bytes of "HTTP" unread.
  for (std::size_t i = 0; i < reply.size() && status == SocksNegotiation::Status::kNeedMore; ++i) {
    status = negotiation.consume(reply.substr(i, 1), consumed);
    total += consumed;
  }
  EXPECT_EQ(status, SocksNegotiation::Status::kDone);
  EXPECT_EQ(total, 10u);
}

}  // namespace
}  // namespace platform::net
