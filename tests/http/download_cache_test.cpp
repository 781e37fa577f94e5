// The download cache against nginx: which policies load, revalidate or
// answer from disk (counted in nginx's access log), what is stored and
// where, stored redirects, fallback after a failed load, and the cache's
// own rules (keys, extensions, expiry, exceptions).

#include <gtest/gtest.h>

#include <thread>

#include "http/nk_download_cache.h"
#include "platform/base/digest_hex.h"
#include "platform/base/exceptions.h"
#include "platform/base/property_list.h"
#include "tests/http/engine_test_support.h"

namespace courier::http::testing {
namespace {

using platform::base::FileManager;

// Each location gives one folder its own caching headers, so the policy cases below differ only by
// path. /moved and /relocated are redirects that carry a max-age of their own, so the redirect
// itself can be stored. /plain/ has no location here, so its files carry none of these headers.
std::string cacheDirectives() {
  return "location /fresh/ { add_header Cache-Control \"max-age=60\"; }\n"
         "location /nostore/ { add_header Cache-Control \"no-cache, no-store\"; }\n"
         "location /nocache/ { add_header Cache-Control \"no-cache\"; }\n"
         "location /expires/ { expires 1h; }\n"
         "location = /moved { add_header Cache-Control \"max-age=60\"; return 302 /fresh/a.bin; }\n"
         "location /lasting/ { add_header Cache-Control \"max-age=600\"; }\n"
         "location = /relocated { add_header Cache-Control \"max-age=600\"; return 301 /lasting/a.bin; }\n"
         "location = /gone { return 404 \"gone\"; }\n"
         "location = /sentinel { return 200 \"s\"; }\n";
}

// One nginx for this file, with cache headers per folder.
NginxServer& cacheNginx() {
  // Started on the first call and kept for the rest of the test binary. A failed start is recorded
  // as a test failure together with nginx's error text.
  static std::unique_ptr<NginxServer> server = [] {
    courier::testing::NginxOptions options;
    options.serverDirectives = cacheDirectives();
    std::string error;
    auto started = NginxServer::start(options, &error);
    if (!started) ADD_FAILURE() << "nginx: " << error;
    return started;
  }();
  return *server;
}

class DownloadCacheTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Calling cacheNginx here starts the file's nginx before the documents below are written to
    // it.
    ASSERT_NE(nullptr, &cacheNginx());
    // Each test gets a new cache stored in its own temporary folder, so no stored response carries
    // over from an earlier test.
    cache_ = std::make_shared<NKDownloadCache>();
    cache_->setStoragePath(dir_.file("cache"));
    // Each folder's a.bin gets a body that names its folder, such as "fresh body". The tests
    // compare responses against these bodies.
    for (const char* folder : {"fresh", "plain", "nostore", "nocache", "expires", "lasting"}) {
      cacheNginx().writeDocument(std::string(folder) + "/a.bin", std::string(folder) + " body");
    }
    // A long run of one byte. It is used where the stored body must be the expanded form of a
    // compressed answer.
    cacheNginx().writeDocument("fresh/page.txt", std::string(3000, 'z'));
    // The mark is taken after the writes above, so hits() counts only the requests this test
    // sends.
    logMark_ = cacheNginx().logMark();
  }

  std::shared_ptr<NKHTTPRequest> fetch(const std::string& path, NKCachePolicy policy,
                                       NKCacheStoragePolicy storage = NKCachePermanentlyCacheStoragePolicy) {
    // The request uses this test's cache and the given policy, and it stores permanently unless
    // told otherwise. It runs to the end before fetch returns, so the caller can check the error,
    // the cache use and the counts at once.
    auto request = NKHTTPRequest::requestWithURL(url(cacheNginx().httpURL(path)), cache_, policy);
    request->setCacheStoragePolicy(storage);
    request->startSynchronous();
    return request;
  }

  static int countIn(const std::vector<std::string>& log, const std::string& needle) {
    int n = 0;
    // A line counts at most once, however often the needle appears in it.
    for (const auto& line : log) n += line.find(needle) != std::string::npos;
    return n;
  }

  // Requests nginx answered for `path` with `status` since the test began.
  int hits(const std::string& path, int status) {
    // For 304 and /plain/a.bin the needle is ` 304 "GET /plain/a.bin ` with a space on each side.
    // The closing space keeps a longer path that starts the same way from being counted.
    std::string needle = " " + std::to_string(status) + " \"GET " + path + " ";
    return countIn(cacheNginx().logSince(logMark_), needle);
  }

  courier::testing::TempDir dir_{"courier-cache-test"};
  std::shared_ptr<NKDownloadCache> cache_;
  std::size_t logMark_ = 0;
};

// One row of the policy table. name becomes the suffix of the test's name.
struct PolicyCase {
  const char* name;
  const char* path;
  NKCachePolicy policy;
  bool secondFromCache;  // the second request is answered from disk
  int network200;        // 200 answers nginx gave for the two requests
  int network304;        // 304 answers
};

class CachePolicyTest : public DownloadCacheTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(CachePolicyTest, SecondRequestLoadsRevalidatesOrUsesTheStore) {
  const PolicyCase& c = GetParam();
  auto first = fetch(c.path, c.policy);
  // The first request always finds the cache empty, so it must come from the network.
  ASSERT_FALSE(first->error()) << first->error()->description();
  EXPECT_FALSE(first->didUseCachedResponse());
  auto second = fetch(c.path, c.policy);
  ASSERT_FALSE(second->error()) << second->error()->description();
  EXPECT_EQ(c.secondFromCache, second->didUseCachedResponse());
  // The answer reads 200 even when the second request was revalidated, because the stored status
  // is reported and not the 304.
  EXPECT_EQ(200, second->responseStatusCode());
  EXPECT_EQ(first->responseString(), second->responseString());
  // The counts cover both requests together. For example, 1 and 1 means the first request loaded
  // the file and the second was answered 304 and then served from disk.
  EXPECT_EQ(c.network200, hits(c.path, 200));
  EXPECT_EQ(c.network304, hits(c.path, 304));
}

// Each row gives one path, one policy used for both requests, and what nginx's log must show. For
// /plain/a.bin under the when-stale policy, no expiry is stored, so the second request asks nginx,
// gets a 304 and takes the body from disk: one 200 and one 304. The no-store and no-cache folders
// are never stored, so even the only-if-not-cached policy loads them twice.
INSTANTIATE_TEST_SUITE_P(
    Policies, CachePolicyTest,
    ::testing::Values(
        PolicyCase{"UseAnyStored16", "/plain/a.bin", NKOnlyLoadIfNotCachedCachePolicy, true, 1, 0},
        PolicyCase{"CurrentAnswersFromDisk4", "/fresh/a.bin", NKAskServerIfModifiedWhenStaleCachePolicy, true, 1, 0},
        PolicyCase{"ExpiresHeaderIsCurrent4", "/expires/a.bin", NKAskServerIfModifiedWhenStaleCachePolicy, true, 1, 0},
        PolicyCase{"NoExpiryRevalidates4", "/plain/a.bin", NKAskServerIfModifiedWhenStaleCachePolicy, true, 1, 1},
        PolicyCase{"AlwaysRevalidates8", "/fresh/a.bin", NKAskServerIfModifiedCachePolicy, true, 1, 1},
        PolicyCase{"AppRevalidatesWithFallback72", "/fresh/a.bin",
                   NKAskServerIfModifiedCachePolicy | NKFallbackToCacheIfLoadFailsCachePolicy, true, 1, 1},
        PolicyCase{"NeverReads1", "/fresh/a.bin", NKDoNotReadFromCacheCachePolicy, false, 2, 0},
        PolicyCase{"NeverWrites2", "/fresh/a.bin",
                   NKDoNotWriteToCacheCachePolicy | NKOnlyLoadIfNotCachedCachePolicy, false, 2, 0},
        PolicyCase{"NoStoreAmongDirectivesIsNotStored", "/nostore/a.bin", NKOnlyLoadIfNotCachedCachePolicy, false, 2, 0},
        PolicyCase{"NoCacheIsNotStored", "/nocache/a.bin", NKOnlyLoadIfNotCachedCachePolicy, false, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A 304 ends the exchange: the connection is released (and kept for the
// next request) as after any other complete response.
TEST_F(DownloadCacheTest, RevalidatedAnswerReleasesItsConnection) {
  // /plain/ has no expiry, so under this policy the second request ends in a 304 answered from
  // disk.
  ASSERT_FALSE(fetch("/plain/a.bin", NKAskServerIfModifiedCachePolicy)->error());
  auto second = fetch("/plain/a.bin", NKAskServerIfModifiedCachePolicy);
  ASSERT_FALSE(second->error());
  ASSERT_TRUE(second->didUseCachedResponse());
  // The test waits until no request holds the network, so the 304's connection is back in the pool
  // before the third request starts.
  EXPECT_TRUE(runMainUntil([] { return !NKHTTPRequest::isNetworkInUse(); }, 2.0));
  // Skipping the cache forces the third request onto the network, so it needs a connection.
  auto third = fetch("/fresh/a.bin", NKDoNotReadFromCacheCachePolicy);
  ASSERT_FALSE(third->error());
  auto connections = cacheNginx().connectionsSince(logMark_);
  ASSERT_EQ(connections.size(), 3u);
  // The log gives one connection per request. The last two entries are the 304 and the third
  // request.
  EXPECT_EQ(connections[connections.size() - 2], connections.back()) << "the 304's connection was not reused";
}

TEST_F(DownloadCacheTest, ChangedResourceReplacesTheStoredOneWhenRevalidated) {
  cacheNginx().writeDocument("fresh/changing.bin", "version one");
  ASSERT_FALSE(fetch("/fresh/changing.bin", NKAskServerIfModifiedCachePolicy)->error());
  // A different size gives nginx a new ETag.
  cacheNginx().writeDocument("fresh/changing.bin", "version two, longer");
  auto second = fetch("/fresh/changing.bin", NKAskServerIfModifiedCachePolicy);
  ASSERT_FALSE(second->error());
  // nginx answers the conditional request with 200 and the new body, so the stored copy is not
  // used.
  EXPECT_FALSE(second->didUseCachedResponse());
  EXPECT_EQ("version two, longer", second->responseString());
  // The store now holds the new body in place of the old one.
  EXPECT_EQ("version two, longer", cache_->cachedResponseDataForURL(url(cacheNginx().httpURL("/fresh/changing.bin"))));
}

TEST_F(DownloadCacheTest, StoresExpandedBodyAndHeadersWithExpiryAndStatus) {
  auto request = NKHTTPRequest::requestWithURL(url(cacheNginx().httpURL("/fresh/page.txt")), cache_,
                                               NKOnlyLoadIfNotCachedCachePolicy);
  request->setAllowCompressedResponse(true);
  request->setCacheStoragePolicy(NKCachePermanentlyCacheStoragePolicy);
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  // This proves compression was in play, so the checks below test the stored expansion and not a
  // plain transfer.
  ASSERT_TRUE(request->isResponseCompressed());
  Url page = url(cacheNginx().httpURL("/fresh/page.txt"));
  auto headersPath = cache_->pathToCachedResponseHeadersForURL(page);
  ASSERT_TRUE(headersPath);
  // The permanent storage policy puts the entry under PermanentStore.
  EXPECT_NE(std::string::npos, headersPath->find("/PermanentStore/"));
  // The headers file is named after the URL's key with the suffix .cachedheaders.
  EXPECT_EQ(*NKDownloadCache::keyForURL(page) + ".cachedheaders", Url::fileUrl(*headersPath).lastPathComponent());
  auto stored = platform::base::readPropertyListFile(*headersPath);
  ASSERT_TRUE(stored);
  EXPECT_TRUE((*stored)["X-NKHTTPRequest-Response-Status-Code"].isInteger());
  EXPECT_EQ(200, (*stored)["X-NKHTTPRequest-Response-Status-Code"].intValue());
  double expires = (*stored)["X-NKHTTPRequest-Expires"].doubleValue();
  double now = platform::base::timeIntervalSince1970(platform::base::now());
  // /fresh/ sends max-age=60, so the stored expiry is about a minute from now. Ten seconds of
  // slack allow for a slow run.
  EXPECT_NEAR(now + 60, expires, 10);
  // The body is stored expanded, so the stored headers must not claim an encoding that the stored
  // body does not have.
  EXPECT_FALSE(stored->contains("Content-Encoding"));
  EXPECT_EQ(std::string(3000, 'z'), cache_->cachedResponseDataForURL(page));
}

TEST_F(DownloadCacheTest, StoredRedirectIsFollowedFromTheStore) {
  auto first = fetch("/moved", NKOnlyLoadIfNotCachedCachePolicy);
  ASSERT_FALSE(first->error());
  // The first request follows the 302 over the network and stores both the redirect and its
  // target.
  EXPECT_EQ("fresh body", first->responseString());
  auto second = fetch("/moved", NKOnlyLoadIfNotCachedCachePolicy);
  ASSERT_FALSE(second->error());
  EXPECT_EQ("fresh body", second->responseString());
  // After the stored redirect, the request reports the target's URL and not /moved.
  EXPECT_EQ(url(cacheNginx().httpURL("/fresh/a.bin")), second->url());
  // Each path reached nginx once, so the second request was answered entirely from the store.
  EXPECT_EQ(1, hits("/moved", 302));
  EXPECT_EQ(1, hits("/fresh/a.bin", 200));
}

// A current stored target is answered from disk after a redirect too,
// whether the redirect came from the network or from the store: the hop
// before it has no say in the target's freshness.
TEST_F(DownloadCacheTest, CurrentTargetOfARedirectIsAnsweredFromTheStore) {
  // This request stores the target with max-age=600, so the target is still current during the
  // loop.
  ASSERT_FALSE(fetch("/lasting/a.bin", NKAskServerIfModifiedWhenStaleCachePolicy)->error());
  // In round 0 the 301 comes from nginx and the target from disk. In round 1 both come from disk.
  for (int round = 0; round < 2; ++round) {  // the 301 from the network, then from the store
    auto request = fetch("/relocated", NKAskServerIfModifiedWhenStaleCachePolicy);
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ(url(cacheNginx().httpURL("/lasting/a.bin")), request->url());
    EXPECT_EQ("lasting body", request->responseString());
    EXPECT_TRUE(request->didUseCachedResponse()) << "round " << round;
  }
  // One 301 comes from round 0 and one 200 from the first request. No 304 means the target was
  // never revalidated.
  EXPECT_EQ(1, hits("/relocated", 301));
  EXPECT_EQ(1, hits("/lasting/a.bin", 200));
  EXPECT_EQ(0, hits("/lasting/a.bin", 304));
}

TEST_F(DownloadCacheTest, ExpiryComesFromMaxAgeElseExpires) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    // The expected expiry is computed once, when the table is built. The 10-second slack below
    // also covers the time that passes before the check.
    std::optional<double> expiresIn;  // seconds from now; nullopt: none stored
  } cases[] = {
      {"max-age", {{"Cache-Control", "public, max-age=60"}}, 60},
      {"max-age zero falls back to Expires", {{"Cache-Control", "max-age=0"}, {"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}},
       platform::base::timeIntervalSince1970(*NKHTTPRequest::dateFromRFC1123String("Thu, 01 Jan 2099 00:00:00 GMT")) -
           platform::base::timeIntervalSince1970(platform::base::now())},
      {"a later directive's number is not the age", {{"Cache-Control", "max-age, stale-if-error=600"}}, std::nullopt},
      {"neither", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case's index gives it its own path, from /expiry0.bin to /expiry3.bin, so each case is
    // stored under its own key.
    std::string path = "/expiry" + std::to_string(&c - cases) + ".bin";
    // The scripted server sends exactly these headers, which nginx could not be made to send.
    scripted().setRoute(path, {ScriptStep::send(courier::testing::rawHttpResponse(200, c.headers, "body"))});
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url(path)), cache_, NKOnlyLoadIfNotCachedCachePolicy);
    request->startSynchronous();
    ASSERT_FALSE(request->error());
    auto stored = platform::base::readPropertyListFile(*cache_->pathToCachedResponseHeadersForURL(url(scripted().url(path))));
    ASSERT_TRUE(stored);
    const auto& expires = (*stored)["X-NKHTTPRequest-Expires"];
    if (!c.expiresIn) {
      // With no expiry the key is absent, and reading it gives null.
      EXPECT_TRUE(expires.isNull());
      continue;
    }
    EXPECT_NEAR(platform::base::timeIntervalSince1970(platform::base::now()) + *c.expiresIn, expires.doubleValue(), 10);
  }
}

TEST_F(DownloadCacheTest, NotFoundIsNotStored) {
  // Only whether headers were stored is checked, not how the 404 is reported.
  fetch("/gone", NKOnlyLoadIfNotCachedCachePolicy);
  EXPECT_FALSE(cache_->cachedResponseHeadersForURL(url(cacheNginx().httpURL("/gone"))));
}

TEST_F(DownloadCacheTest, DontLoadAnswersAtOnceWithAnEmptyCache) {
  // The cache is empty and this policy allows no load, so the request completes without error and
  // without reaching nginx.
  auto request = fetch("/fresh/a.bin", NKDontLoadCachePolicy);
  EXPECT_FALSE(request->error());
  EXPECT_TRUE(request->complete());
  EXPECT_EQ(0, hits("/fresh/a.bin", 200));
}

TEST_F(DownloadCacheTest, FailedLoadFallsBackToTheStore) {
  // max-age=0 makes the stored entry already stale, so the second request must go to the server.
  scripted().setRoute("/fallback.bin",
                      {ScriptStep::send(courier::testing::rawHttpResponse(200, {{"Cache-Control", "max-age=0"}}, "kept"))});
  const NKCachePolicy policy = NKAskServerIfModifiedCachePolicy | NKFallbackToCacheIfLoadFailsCachePolicy;
  auto first = NKHTTPRequest::requestWithURL(url(scripted().url("/fallback.bin")), cache_, policy);
  first->startSynchronous();
  ASSERT_FALSE(first->error());
  // On the second request the server closes the connection without an answer, so the load fails.
  scripted().setRoute("/fallback.bin", {ScriptStep::close()});
  auto second = NKHTTPRequest::requestWithURL(url(scripted().url("/fallback.bin")), cache_, policy);
  second->startSynchronous();
  // The failure is not reported, because the fallback policy answers from the stale stored copy.
  EXPECT_FALSE(second->error());
  EXPECT_TRUE(second->didUseCachedResponse());
  EXPECT_EQ("kept", second->responseString());
}

TEST_F(DownloadCacheTest, DownloadFromTheStoreIsACopyAtTheCallersPath) {
  ASSERT_FALSE(fetch("/plain/a.bin", NKOnlyLoadIfNotCachedCachePolicy)->error());
  std::string destination = dir_.file("download.bin");
  auto request = NKHTTPRequest::requestWithURL(url(cacheNginx().httpURL("/plain/a.bin")), cache_,
                                               NKOnlyLoadIfNotCachedCachePolicy);
  // The body is already stored, so the request is answered from disk and still writes to this
  // path.
  request->setDownloadDestinationPath(destination);
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  EXPECT_TRUE(request->didUseCachedResponse());
  EXPECT_EQ(destination, request->downloadDestinationPath());
  EXPECT_EQ("plain body", FileManager::readText(destination));
  // The caller's file is its own: removing it leaves the cache whole.
  FileManager::removeItem(destination);
  EXPECT_EQ("plain body", cache_->cachedResponseDataForURL(url(cacheNginx().httpURL("/plain/a.bin"))));
}

TEST_F(DownloadCacheTest, SessionStoreIsEmptiedWhenThePathIsSetAgain) {
  // One entry is stored for the session only and one is stored permanently, under the same storage
  // path.
  ASSERT_FALSE(fetch("/plain/a.bin", NKOnlyLoadIfNotCachedCachePolicy, NKCacheForSessionDurationCacheStoragePolicy)->error());
  ASSERT_FALSE(fetch("/fresh/a.bin", NKOnlyLoadIfNotCachedCachePolicy, NKCachePermanentlyCacheStoragePolicy)->error());
  // Setting the same path again empties the session store and keeps the permanent one.
  cache_->setStoragePath(dir_.file("cache"));
  EXPECT_FALSE(cache_->cachedResponseHeadersForURL(url(cacheNginx().httpURL("/plain/a.bin"))));
  EXPECT_TRUE(cache_->cachedResponseHeadersForURL(url(cacheNginx().httpURL("/fresh/a.bin"))));
  // Clearing by policy removes the permanent entry that setting the path kept.
  cache_->clearCachedResponsesForStoragePolicy(NKCachePermanentlyCacheStoragePolicy);
  EXPECT_FALSE(cache_->cachedResponseHeadersForURL(url(cacheNginx().httpURL("/fresh/a.bin"))));
}

TEST_F(DownloadCacheTest, ClearSessionEmptiesTheDefaultCachesSessionStore) {
  // clearSession works on the default cache, so this test's cache is made the default for the
  // duration of the test.
  NKHTTPRequest::setDefaultCache(cache_);
  ASSERT_FALSE(fetch("/plain/a.bin", NKOnlyLoadIfNotCachedCachePolicy, NKCacheForSessionDurationCacheStoragePolicy)->error());
  NKHTTPRequest::clearSession();
  // The default is unset before the check, so it does not outlive this test's cache folder.
  NKHTTPRequest::setDefaultCache(nullptr);
  EXPECT_FALSE(cache_->cachedResponseHeadersForURL(url(cacheNginx().httpURL("/plain/a.bin"))));
}

// ---- the cache's own rules ------------------------------------------------------------------

TEST(DownloadCacheRules, KeysDropOneTrailingSlash) {
  auto key = [](const char* text) { return *NKDownloadCache::keyForURL(*Url::parse(text)); };
  // Only one trailing slash is dropped. "a/" gets the same key as "a", while "a//" becomes "a/",
  // whose key is different.
  EXPECT_EQ(key("http://h/a"), key("http://h/a/"));
  EXPECT_NE(key("http://h/a/"), key("http://h/a//"));
  // MD5 of "http://h/a" in upper-case hex.
  EXPECT_EQ(platform::base::md5Hex("http://h/a", platform::base::HexCase::Upper), key("http://h/a"));
}

// Scripts, folders and names without an extension are stored as html. Other extensions keep their
// case, and only the last one counts, so a.tar.gz gets gz.
TEST(DownloadCacheRules, BodyFileExtensions) {
  struct Case {
    const char* url;
    const char* extension;
  } cases[] = {{"http://h/index.PHP", "html"}, {"http://h/logo.PNG", "PNG"}, {"http://h/dir/", "html"},
               {"http://h/script.cgi?x=1", "html"}, {"http://h/a.tar.gz", "gz"}, {"http://h/noext", "html"}};
  for (const auto& c : cases) {
    auto name = NKDownloadCache::bodyFileNameForURL(*Url::parse(c.url));
    ASSERT_TRUE(name) << c.url;
    // The key before the dot is hex and has no dot, so everything after the first dot is the
    // extension.
    EXPECT_EQ(c.extension, name->substr(name->find('.') + 1)) << c.url;
  }
}

TEST(DownloadCacheRules, DefaultPolicyZeroReadsBackAsFour) {
  NKDownloadCache cache;
  // A new cache reports 4.
  EXPECT_EQ(4, cache.defaultCachePolicy());
  cache.setDefaultCachePolicy(16);
  EXPECT_EQ(16, cache.defaultCachePolicy());
  // Setting 0 does not store 0: the getter reports 4 again, the same as a new cache.
  cache.setDefaultCachePolicy(0);
  EXPECT_EQ(4, cache.defaultCachePolicy());
}

TEST(DownloadCacheRules, FileInPlaceOfTheStoreRaisesAndLeavesTheLockFree) {
  courier::testing::TempDir dir("courier-cache-rules");
  FileManager::createDirectory(dir.file("root"), true);
  // A plain file takes the place where the PermanentStore folder must be created.
  FileManager::writeData(dir.file("root/PermanentStore"), std::string_view("x"), false);
  NKDownloadCache cache;
  try {
    cache.setStoragePath(dir.file("root"));
    FAIL() << "no exception";
  } catch (const platform::base::NamedException& e) {
    EXPECT_EQ("FileExistsAtCachePath", e.name());
    // The reason names the full path of the file that is in the way.
    EXPECT_EQ("Cannot create a directory for the cache at '" + dir.file("root/PermanentStore") +
                  "', because a file already exists",
              e.reason());
  }
  // try_lock runs on another thread, so it fails if the throw left the lock held by this thread.
  std::thread other([&] { EXPECT_TRUE(cache.accessLock().try_lock()); cache.accessLock().unlock(); });
  other.join();
}

}  // namespace
}  // namespace courier::http::testing
