// Proxies that refuse the tunnel: squid's own error page for a CONNECT it
// cannot open, a hostile proxy answering CONNECT with 502 and a cookie, and
// a SOCKS proxy that refuses. None of it may pass for the site's answer.

#include <gtest/gtest.h>

#include "platform/net/proxy_settings.h"
#include "platform/net/stream_error.h"
#include "tests/http/engine_test_support.h"
#include "tests/support/free_port.h"
#include "tests/support/proxy_servers.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;

void expectTunnelRefused(const NKHTTPRequest& request, const std::string& proxyStatus) {
  ASSERT_TRUE(request.error());
  EXPECT_EQ(NKConnectionFailureErrorType, request.error()->code());
  auto underlying = request.error()->underlyingError();
  ASSERT_TRUE(underlying);
  EXPECT_EQ(platform::net::kHttpStreamErrorDomain, underlying->domain());
  EXPECT_EQ(platform::net::kHttpErrorProxyTunnelFailed, underlying->code());
  EXPECT_NE(std::string::npos, underlying->localizedDescription().find(proxyStatus)) << underlying->localizedDescription();
  EXPECT_EQ(0, request.responseStatusCode());
  EXPECT_FALSE(request.responseHeaders());
  EXPECT_TRUE(request.responseCookies().empty());
}

TEST_F(EngineTest, SquidRefusingTheTunnelFailsTheRequest) {
  std::string error;
  auto squid = courier::testing::SquidProxyServer::start(&error);
  ASSERT_TRUE(squid) << error;
  int closedPort = courier::testing::pickFreePort();
  auto request = NKHTTPRequest::requestWithURL(url("https://127.0.0.1:" + std::to_string(closedPort) + "/"));
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(squid->port());
  request->setTimeOutSeconds(30);
  request->startSynchronous();
  expectTunnelRefused(*request, "503");
  // Squid logs the tunnel once it has closed it.
  EXPECT_TRUE(runMainUntil(
      [&] { return squid->accessLog().find("CONNECT 127.0.0.1:" + std::to_string(closedPort)) != std::string::npos; }));
}

TEST_F(EngineTest, CookieOfARefusedTunnelIsNeverTheSites) {
  // The scripted server plays the proxy: it answers the CONNECT itself.
  const std::string origin = "127.0.0.1:" + std::to_string(courier::testing::pickFreePort());
  scripted().setRoute("CONNECT " + origin,
                      {ScriptStep::send(rawHttpResponse(502, {{"Set-Cookie", "stolen=1; Path=/"}}, "bad gateway page")),
                       ScriptStep::close()});
  auto request = NKHTTPRequest::requestWithURL(url("https://" + origin + "/account"));
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(scripted().port());
  request->setUseCookiePersistence(true);
  request->startSynchronous();
  expectTunnelRefused(*request, "502 Scripted");
  EXPECT_TRUE(platform::net::CookieStorage::shared().cookiesForUrl(url("https://" + origin + "/account")).empty());
  EXPECT_TRUE(NKHTTPRequest::sessionCookies().empty());
  EXPECT_EQ("CONNECT " + origin + " HTTP/1.1", requestLine(captured(1).at(0).raw));
}

TEST_F(EngineTest, SocksRefusalStaysAnError) {
  courier::testing::SocksProxyServer::Options options;
  options.user = "u";
  options.password = "p";
  std::string error;
  auto socks = courier::testing::SocksProxyServer::start(options, &error);
  ASSERT_TRUE(socks) << error;
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(socks->port());
  request->setProxyType(std::string(platform::net::kProxyTypeSOCKS));
  request->startSynchronous();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKConnectionFailureErrorType, request->error()->code());
  EXPECT_FALSE(request->responseHeaders());
}

}  // namespace
}  // namespace courier::http::testing
