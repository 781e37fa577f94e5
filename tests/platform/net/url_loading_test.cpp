// What every URL connection does for its caller, as the engine does: the
// system's proxy (a variable, or the desktop's script) carries it through
// squid, the shared cookie store sends and keeps cookies, gzip and deflate
// bodies arrive inflated, and responses are kept on disk and reused or
// revalidated as their caching fields say.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/net/cookie_storage.h"
#include "platform/net/stream_error.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_connection.h"
#include "tests/support/compressed.h"
#include "tests/support/nginx_server.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/scripted_server.h"
#include "tests/support/system_proxy.h"

namespace platform::net {
namespace {

using courier::testing::compressed;
using courier::testing::rawHttpResponse;
using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;

class URLLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    scripted_ = ScriptedServer::start(&error).release();
    ASSERT_TRUE(scripted_) << error;
  }
  static void TearDownTestSuite() { delete scripted_; }
  void SetUp() override {
    ASSERT_TRUE(scripted_);
    URLCache::shared().removeAllCachedResponses();
    CookieStorage::shared().deleteAllCookies();
  }
  struct Result {
    std::optional<std::string> body;
    URLResponse response;
    base::Error error;
  };
  static Result load(const std::string& url,
                     std::size_t maximumInflated = URLRequest::kDefaultMaximumInflatedBodyBytes) {
    Result result;
    URLRequest request(*base::Url::parse(url));
    request.setMaximumInflatedBodyBytes(maximumInflated);
    result.body = URLConnection::sendSynchronousRequest(request, &result.response, &result.error);
    return result;
  }
  // The requests the scripted server saw for `path` since `before`.
  static std::vector<std::string> seen(std::size_t before, const std::string& path) {
    std::vector<std::string> out;
    auto captured = scripted_->capturedRequests();
    for (std::size_t i = before; i < captured.size(); ++i) {
      if (captured[i].raw.find(" " + path + " ") != std::string::npos) out.push_back(captured[i].raw);
    }
    return out;
  }

  static ScriptedServer* scripted_;
  courier::testing::SystemProxyScope system_;
};
ScriptedServer* URLLoading::scripted_ = nullptr;

TEST_F(URLLoading, SystemProxyCarriesThePageThroughSquid) {
  std::string error;
  auto nginx = courier::testing::NginxServer::start({}, &error);
  ASSERT_TRUE(nginx) << error;
  for (const char* name : {"tile0.png", "tile1.png"}) nginx->writeDocument(name, "not really a tile");
  auto squid = courier::testing::SquidProxyServer::start(&error);
  ASSERT_TRUE(squid) << error;
  const std::string squidAddress = "127.0.0.1:" + std::to_string(squid->port());
  scripted_->setRoute("/squid.pac", {ScriptStep::send(rawHttpResponse(
                                        200, {}, "function FindProxyForURL(u, h) { return 'PROXY " + squidAddress + "'; }"))});
  struct Case {
    const char* name;
    std::function<void()> configure;
  } cases[] = {
      {"variable", [&] { ::setenv("http_proxy", ("http://" + squidAddress).c_str(), 1); }},
      {"desktop script",
       [&] {
         ::unsetenv("http_proxy");
         ASSERT_TRUE(system_.useDesktopScript(scripted_->url("/squid.pac")));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.configure();
    // squid logs paths without their query.
    const std::string path = "/tile" + std::to_string(&c - cases) + ".png";
    auto result = load(nginx->httpURL(path));
    ASSERT_TRUE(result.body) << result.error.description();
    EXPECT_EQ(*result.body, "not really a tile");
    EXPECT_TRUE(threads::RunLoop::current().runUntil(
        [&] { return squid->accessLog().find(path) != std::string::npos; }, 10));
  }
}

TEST_F(URLLoading, CookiesGoToTheSharedStoreAndBack) {
  scripted_->setRoute("/login", {ScriptStep::send(rawHttpResponse(200, {{"Set-Cookie", "session=abc; Path=/"}}, "in"))});
  scripted_->setRoute("/parcels", {ScriptStep::send(rawHttpResponse(200, {}, "list"))});
  ASSERT_TRUE(load(scripted_->url("/login")).body);
  EXPECT_EQ(CookieStorage::shared().cookiesForUrl(*base::Url::parse(scripted_->url("/"))).size(), 1u);
  const std::size_t before = scripted_->capturedRequests().size();
  ASSERT_TRUE(load(scripted_->url("/parcels")).body);
  auto requests = seen(before, "/parcels");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\r\nCookie: session=abc\r\n"), std::string::npos) << requests[0];

  // A proxy's 407 to a tunnel is the proxy's answer: its cookie is not the site's.
  const std::string origin = "127.0.0.1:9";
  scripted_->setRoute("CONNECT " + origin, {ScriptStep::send(rawHttpResponse(
                                               407, {{"Set-Cookie", "stolen=1; Path=/"}}, "who are you"))});
  ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(scripted_->port())).c_str(), 1);
  auto refused = load("https://" + origin + "/account");
  EXPECT_EQ(refused.response.statusCode(), 407);
  for (const Cookie& cookie : CookieStorage::shared().cookies()) EXPECT_NE(cookie.name(), "stolen");
}

TEST_F(URLLoading, BodiesArriveInflatedAndWithinTheCap) {
  const std::string text(5000, 'p');
  // 64 KiB on the wire, 64 MiB inflated: within no cap a caller should need.
  const std::string bomb = compressed(std::string(64 * 1024 * 1024, '\0'), 15 + 16);
  const std::size_t kDefaultCap = URLRequest::kDefaultMaximumInflatedBodyBytes;
  const struct {
    const char* path;
    const char* encoding;
    std::string body;
    std::size_t maximumInflated;
    std::int64_t error;  // 0: the text arrives
  } cases[] = {
      {"/gzip", "gzip", compressed(text, 15 + 16), kDefaultCap, 0},
      {"/zlib-deflate", "deflate", compressed(text, 15), kDefaultCap, 0},
      {"/raw-deflate", "deflate", compressed(text, -15), kDefaultCap, 0},
      {"/exactly-the-cap", "gzip", compressed(text, 15 + 16), text.size(), 0},
      {"/corrupt", "gzip", "\x1f\x8b garbage that is no gzip stream", kDefaultCap,
       kNetworkErrorCannotDecodeContentData},
      {"/cut-short", "gzip", compressed(text, 15 + 16).substr(0, 20), kDefaultCap,
       kNetworkErrorCannotDecodeContentData},
      {"/bomb", "gzip", bomb, kDefaultCap, kNetworkErrorDataLengthExceedsMaximum},
      {"/past-the-callers-cap", "deflate", compressed(text, 15), text.size() - 1,
       kNetworkErrorDataLengthExceedsMaximum},
      // A body sent as it is is held to the same cap.
      {"/plain-at-the-cap", "", text, text.size(), 0},
      {"/plain-past-the-cap", "", text, text.size() - 1, kNetworkErrorDataLengthExceedsMaximum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::pair<std::string, std::string>> headers;
    if (*c.encoding != '\0') headers.emplace_back("Content-Encoding", c.encoding);
    scripted_->setRoute(c.path, {ScriptStep::send(rawHttpResponse(200, headers, c.body))});
    auto result = load(scripted_->url(c.path), c.maximumInflated);
    if (c.error == 0) {
      ASSERT_TRUE(result.body) << result.error.description();
      EXPECT_EQ(*result.body, text);
    } else {
      ASSERT_FALSE(result.body);
      EXPECT_EQ(result.error.code(), c.error) << result.error.description();
    }
  }
  // The request offered them.
  auto requests = seen(0, "/gzip");
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests.back().find("\r\nAccept-Encoding: gzip, deflate\r\n"), std::string::npos);
}

TEST_F(URLLoading, DiskCacheFollowsTheResponsesCachingFields) {
  scripted_->setRoute("/fresh", {ScriptStep::send(rawHttpResponse(200, {{"Cache-Control", "max-age=600"}}, "fresh v1"))});
  scripted_->setRoute("/tagged", {ScriptStep::send(rawHttpResponse(
                                     200, {{"Cache-Control", "no-cache"}, {"ETag", "\"v1\""}}, "tagged v1"))});
  scripted_->setRoute("/private", {ScriptStep::send(rawHttpResponse(200, {{"Cache-Control", "no-store, max-age=600"}}, "secret v1"))});
  for (const char* path : {"/fresh", "/tagged", "/private"}) ASSERT_TRUE(load(scripted_->url(path)).body) << path;
  EXPECT_GT(URLCache::shared().currentDiskUsage(), 0u);

  scripted_->setRoute("/fresh", {ScriptStep::send(rawHttpResponse(200, {}, "fresh v2"))});
  scripted_->setRoute("/tagged", {ScriptStep::send(rawHttpResponse(304, {{"ETag", "\"v1\""}}, ""))});
  scripted_->setRoute("/private", {ScriptStep::send(rawHttpResponse(200, {}, "secret v2"))});
  const std::size_t before = scripted_->capturedRequests().size();

  auto fresh = load(scripted_->url("/fresh"));
  EXPECT_EQ(fresh.body, "fresh v1");  // answered from the disk
  EXPECT_EQ(fresh.response.statusCode(), 200);
  auto tagged = load(scripted_->url("/tagged"));
  EXPECT_EQ(tagged.body, "tagged v1");  // the server said it still holds
  EXPECT_EQ(tagged.response.statusCode(), 200);
  EXPECT_EQ(load(scripted_->url("/private")).body, "secret v2");

  EXPECT_TRUE(seen(before, "/fresh").empty());
  auto revalidation = seen(before, "/tagged");
  ASSERT_EQ(revalidation.size(), 1u);
  EXPECT_NE(revalidation[0].find("\r\nIf-None-Match: \"v1\"\r\n"), std::string::npos) << revalidation[0];
  EXPECT_EQ(seen(before, "/private").size(), 1u);

  // Files that are not whole are dropped, not read.
  for (const auto& item : std::filesystem::directory_iterator(URLCache::shared().directory())) {
    std::filesystem::resize_file(item.path(), 40);
  }
  scripted_->setRoute("/fresh", {ScriptStep::send(rawHttpResponse(200, {}, "fresh v3"))});
  EXPECT_EQ(load(scripted_->url("/fresh")).body, "fresh v3");
}

}  // namespace
}  // namespace platform::net
