// Whole-page downloads from nginx: a small site with nested style sheets,
// images, frames, links and references back to the page itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_web_page_request.h"
#include "http/nk_download_cache.h"
#include "platform/base/base64.h"
#include "platform/base/file_manager.h"
#include "tests/cloud/cloud_test_support.h"
#include "tests/http/extras_test_support.h"

namespace courier::cloud {
namespace {

using namespace courier::cloud::testing;

// Three bodies that share a header but differ after it, so each embedded image can be told apart
// by its bytes.
const std::string kPngA = std::string("\x89PNG\r\n\x1a\n", 8) + "image A";
const std::string kPngB = std::string("\x89PNG\r\n\x1a\n", 8) + "image B";
const std::string kPngSubB = std::string("\x89PNG\r\n\x1a\n", 8) + "image sub/B";

// The site, served by an nginx of its own that names the media types.
class Site {
 public:
  static Site& get() {
    // Built on first use and never destroyed, so the nginx it starts serves every test in the
    // process.
    static Site* site = new Site();
    return *site;
  }
  NginxServer& nginx() { return *nginx_; }
  std::string url(const std::string& path) const { return nginx_->httpURL("/site/" + path); }
  // Requests for `path` answered since `mark` (see NginxServer::logMark()).
  int fetchesSince(std::size_t mark, const std::string& path) const {
    // Counts log lines holding the request line for that path; the trailing space ends the path,
    // so "img/a.png" is not also counted for a longer path that begins with it.
    int count = 0;
    for (const auto& line : nginx_->logSince(mark)) {
      if (line.find("GET /site/" + path + " ") != std::string::npos) ++count;
    }
    return count;
  }

 private:
  Site() {
    (void)Peers::get();  // the shared home folder
    courier::testing::NginxOptions options;
    // Uncompressed: every reply states its length, so progress counts bytes.
    options.serverDirectives =
        "types { text/html html; text/css css; image/png png; application/javascript js; text/plain txt; }\n"
        "gzip off;\n"
        "location = /site/moved.png { return 302 /site/img/a.png; }\n";
    std::string error;
    nginx_ = NginxServer::start(options, &error);
    // No test can run without the site, so the failure is recorded and the process stops.
    if (!nginx_) {
      ADD_FAILURE() << "nginx: " << error;
      std::abort();
    }
    auto& nginx = *nginx_;
    // index.html carries one reference of each kind the tests check: a linked sheet, an icon link,
    // a <style> url, a script, an image, an inline data URL, a file: URL, a style attribute, a
    // frame, a frame back to itself and a link.
    nginx.writeDocument("site/index.html",
                        "<html><head><link rel=\"stylesheet\" href=\"css/main.css\">"
                        "<link rel=\"icon\" href=\"img/icon.png\">"
                        "<style>body { background: url('img/b.png') }</style>"
                        "<script src=\"js/app.js\"></script></head><body>"
                        "<img src=\"img/a.png\"><img src=\"data:image/png;base64,AAAA\">"
                        "<img src=\"file:///etc/passwd\"><div style=\"background: url(img/a.png)\">x</div>"
                        "<iframe src=\"frame.html\"></iframe><iframe src=\"index.html\"></iframe>"
                        "<a href=\"other.html\">other</a></body></html>");
    // The frame points back at index.html, a reference the page test expects not to be followed.
    nginx.writeDocument("site/frame.html",
                        "<html><body><img src=\"img/b.png\"><iframe src=\"index.html\"></iframe></body></html>");
    // main.css imports nested.css and reaches its image through "../"; nested.css writes URL in
    // upper case, with spaces and quotes inside the parentheses.
    nginx.writeDocument("site/css/main.css",
                        "@import url(\"nested.css\");\n.a { background: url(../img/a.png) }\n");
    nginx.writeDocument("site/css/nested.css", ".n { background: URL( '../img/b.png' ) }\n");
    nginx.writeDocument("site/js/app.js", "var x = 1;\n");
    nginx.writeDocument("site/img/a.png", kPngA);
    nginx.writeDocument("site/img/b.png", kPngB);
    nginx.writeDocument("site/img/sub/b.png", kPngSubB);
    nginx.writeDocument("site/img/icon.png", kPngA);
    // References that overlap: "b.png" is also the tail of "sub/b.png".
    nginx.writeDocument("site/img/overlap.css", ".p { background: url(b.png) }\n.q { background: url(sub/b.png) }\n");
    // Plain text holding a url( reference that must come back untouched.
    nginx.writeDocument("site/plain.txt", "url(img/a.png) stays");
    // References wrapped onto lines of their own.
    nginx.writeDocument("site/wrapped.html",
                        "<html><body><img src=\"\n  img/a.png\n\">"
                        "<div style=\"background: url(\n  'img/b.png'\n)\">x</div></body></html>");
    nginx.writeDocument("site/redirected.html", "<html><body><img src=\"moved.png\"></body></html>");
    nginx.writeDocument("site/bare.html", "<html><body><p>nothing to fetch</p></body></html>");
    nginx.writeDocument("site/empty.html", "");  // the HTML parser makes no document of nothing

    // The first image points at port 1 on the loopback address, where the failure tests expect the
    // connection to fail; the second is fetchable.
    nginx.writeDocument("site/broken.html", "<html><body><img src=\"http://127.0.0.1:1/x.png\"><img src=\"img/a.png\"></body></html>");
  }
  std::unique_ptr<NginxServer> nginx_;
};

// Every data: URL of a text, decoded, in order.
std::vector<std::pair<std::string, std::string>> dataURLs(const std::string& text) {
  // Scans only the text given: a data URL nested inside an embedded sheet is hidden in that
  // sheet's base64, so callers decode and call again. A payload that fails to decode yields "<bad
  // base64>", which matches no expected bytes.
  std::vector<std::pair<std::string, std::string>> found;
  std::regex pattern("data:([a-z/+-]+);base64,([A-Za-z0-9+/=]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    auto bytes = platform::base::base64Decode((*it)[2].str());
    found.emplace_back((*it)[1].str(), bytes ? std::string(bytes->begin(), bytes->end()) : "<bad base64>");
  }
  return found;
}

bool contains(const std::vector<std::pair<std::string, std::string>>& urls, const std::string& type,
              const std::string& bytes) {
  return std::find(urls.begin(), urls.end(), std::make_pair(type, bytes)) != urls.end();
}

// Mode 1 embeds resources as data URLs, mode 2 stores copies referenced by relative path, and mode
// 0 leaves the page as written, as the tests below check.
std::shared_ptr<NKWebPageRequest> page(const std::string& path, int mode) {
  auto request = NKWebPageRequest::requestWithURL(url(Site::get().url(path)));
  request->setUrlReplacementMode(mode);
  request->setTimeOutSeconds(kUnexercisedTimeOutSeconds);
  return request;
}

TEST(WebPage, EmbedsResourcesAsDataURLs) {
  // Taken before the request, so the fetch counts at the end cover only this test.
  const std::size_t mark = Site::get().nginx().logMark();
  auto request = page("index.html", 1);
  auto delegate = std::make_shared<RecordingDelegate>();
  request->setDelegate(delegate);
  ASSERT_TRUE(runToEnd(request));
  // The page's delegate hears its resources (passed up through the frame) and the page.
  ASSERT_TRUE(runMainUntil([&] { return delegate->count("delegate:finished") >= 9; }));
  ASSERT_FALSE(request->error()) << request->error()->description();
  std::string body = request->responseData().value_or("");
  auto urls = dataURLs(body);
  EXPECT_TRUE(contains(urls, "image/png", kPngA)) << body;   // <img> and the style attribute
  EXPECT_TRUE(contains(urls, "image/png", kPngB)) << body;   // the <style> element
  EXPECT_TRUE(contains(urls, "application/javascript", "var x = 1;\n")) << body;
  // The style sheet is embedded with its own images, the nested sheet too.
  auto css = std::find_if(urls.begin(), urls.end(), [](const auto& u) { return u.first == "text/css"; });
  ASSERT_NE(css, urls.end()) << body;
  auto inner = dataURLs(css->second);
  EXPECT_TRUE(contains(inner, "image/png", kPngA)) << css->second;
  auto nested = std::find_if(inner.begin(), inner.end(), [](const auto& u) { return u.first == "text/css"; });
  ASSERT_NE(nested, inner.end()) << css->second;
  EXPECT_TRUE(contains(dataURLs(nested->second), "image/png", kPngB)) << nested->second;
  // The frame was fetched and rewritten; its reference back to the page was not followed.
  EXPECT_NE(std::find_if(urls.begin(), urls.end(), [](const auto& u) { return u.first == "text/html"; }), urls.end());

  // Left as written: the page itself, other schemes, links, the icon.
  EXPECT_NE(body.find("src=\"index.html\""), std::string::npos) << body;
  EXPECT_NE(body.find("src=\"file:///etc/passwd\""), std::string::npos) << body;
  EXPECT_NE(body.find("href=\"other.html\""), std::string::npos) << body;
  EXPECT_NE(body.find("href=\"img/icon.png\""), std::string::npos) << body;
  EXPECT_NE(body.find("data:image/png;base64,AAAA"), std::string::npos);
  // The rewritten page must contain no XML declaration.
  EXPECT_EQ(body.find("<?xml"), std::string::npos);

  // The page is fetched once despite the two frames that refer back to it, and the icon not at
  // all.
  EXPECT_EQ(Site::get().fetchesSince(mark, "index.html"), 1);
  EXPECT_EQ(Site::get().fetchesSince(mark, "img/icon.png"), 0);
}

// Notes the page's fractions shown when the page itself reports finished.
class PageFinishWatcher : public RecordingDelegate {
 public:
  // Holds plain pointers to the page and the recorder; the test's shared pointers keep both alive
  // for the whole run.
  PageFinishWatcher(http::NKHTTPRequest* page, http::testing::ProgressRecorder* bar) : page_(page), bar_(bar) {}
  void requestFinished(http::NKHTTPRequest& request) override {
    RecordingDelegate::requestFinished(request);
    // Fractions are copied under the recorder's own lock; each resource finish overwrites the
    // earlier snapshot, so fractionsAtLastResource ends as the one taken at the last resource
    // before the page.
    std::lock_guard lock(bar_->mutex);
    if (&request != page_) {
      fractionsAtLastResource = bar_->fractions;
      return;
    }
    fractionsAtFinish = bar_->fractions;
    pageFinished = true;
  }
  // Atomic because runMainUntil polls it from the test while requestFinished sets it.
  std::atomic<bool> pageFinished{false};
  std::vector<float> fractionsAtLastResource, fractionsAtFinish;

 private:
  http::NKHTTPRequest* page_;
  http::testing::ProgressRecorder* bar_;
};

TEST(WebPage, ProgressOfPageAndResourcesReachesThePagesBar) {
  using http::testing::ProgressRecorder;
  auto request = page("index.html", 1);
  request->setShowAccurateProgress(true);
  auto bar = std::make_shared<ProgressRecorder>();
  auto delegate = std::make_shared<PageFinishWatcher>(request.get(), bar.get());
  request->setDownloadProgressDelegate(bar);
  request->setDelegate(delegate);
  ASSERT_TRUE(runToEnd(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  ASSERT_TRUE(runMainUntil([&] { return delegate->pageFinished.load(); }));

  // Every fetch, nested style sheets and the frame's image included, once.
  std::int64_t expected = 0;
  // img/a.png is listed twice and img/b.png three times, ten fetches in all; with compression off,
  // each fetch's bytes equal its file's size.
  for (const char* path : {"index.html", "css/main.css", "css/nested.css", "img/a.png", "img/a.png", "img/b.png",
                           "img/b.png", "img/b.png", "js/app.js", "frame.html"}) {
    expected += static_cast<std::int64_t>(
        courier::testing::readFile(Site::get().nginx().documentRoot() + "/site/" + path).size());
  }
  std::lock_guard lock(bar->mutex);
  // Sizes come before bytes and bytes only ever add: the bar rises to its total.
  for (auto amount : bar->received) EXPECT_GT(amount, 0);
  for (auto amount : bar->downloadIncrements) EXPECT_GT(amount, 0);
  EXPECT_EQ(ProgressRecorder::sum(bar->received), expected);
  EXPECT_EQ(ProgressRecorder::sum(bar->downloadIncrements), expected);
  // The page's own fractions; then, once the resources are in and before
  // the page reports finished, the full bar exactly once.
  EXPECT_EQ(delegate->count("delegate:finished"), 10);
  // The snapshot at the page's finish must also equal every fraction recorded, so nothing at all
  // is reported after the page finishes.
  auto expectedAtFinish = delegate->fractionsAtLastResource;
  expectedAtFinish.push_back(1.0f);
  EXPECT_EQ(delegate->fractionsAtFinish, expectedAtFinish);
  EXPECT_EQ(delegate->fractionsAtFinish, bar->fractions);
  EXPECT_TRUE(std::is_sorted(bar->fractions.begin(), bar->fractions.end())) << ::testing::PrintToString(bar->fractions);
}

// The page's delegate confirms its resources' redirects as it would its own.
TEST(WebPage, ResourceRedirectsAreConfirmedByThePagesDelegate) {
  auto request = page("redirected.html", 1);
  auto delegate = std::make_shared<RecordingDelegate>();
  // moved.png answers with a redirect to img/a.png; asking about redirects makes the delegate
  // confirm it exactly once, and the embedded bytes are a.png's.
  delegate->askAboutRedirects = true;
  request->setDelegate(delegate);
  ASSERT_TRUE(runToEnd(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(delegate->count("delegate:willRedirect"), 1) << ::testing::PrintToString(delegate->snapshot());
  EXPECT_TRUE(contains(dataURLs(request->responseData().value_or("")), "image/png", kPngA));
}

TEST(WebPage, OverlappingStyleSheetReferencesStayApart) {
  // url(b.png) resolves against img/ to img/b.png and url(sub/b.png) to img/sub/b.png; rewriting
  // the first must not touch the tail of the second, so the two data URLs keep their order and
  // their own bytes.
  auto request = page("img/overlap.css", 1);
  ASSERT_TRUE(runToEnd(request));
  ASSERT_FALSE(request->error());
  auto urls = dataURLs(request->responseData().value_or(""));
  ASSERT_EQ(urls.size(), 2u) << request->responseData().value_or("");
  EXPECT_EQ(urls[0].second, kPngB);
  EXPECT_EQ(urls[1].second, kPngSubB);
}

TEST(WebPage, StoredCopiesAreReferencedByRelativePaths) {
  courier::testing::TempDir dir("courier-web-page");
  auto request = page("index.html", 2);
  request->setDownloadDestinationPath(dir.file("page.html"));
  ASSERT_TRUE(runToEnd(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  std::string saved = courier::testing::readFile(dir.file("page.html"));
  // Links become absolute; every fetched resource is a relative path to a
  // stored copy with the resource's bytes.
  EXPECT_NE(saved.find("href=\"" + Site::get().url("other.html") + "\""), std::string::npos) << saved;
  std::smatch match;
  // The stored copy's relative path doesn't reuse "img/a.png", and resolved against the folder it
  // names a file with a.png's bytes; the page's reference to itself is still left as written.
  ASSERT_TRUE(std::regex_search(saved, match, std::regex("<img src=\"([^\"]+)\">"))) << saved;
  std::string relative = match[1].str();
  EXPECT_EQ(relative.find("img/a.png"), std::string::npos);
  EXPECT_EQ(courier::testing::readFile(dir.path() + "/" + relative), kPngA) << relative;
  EXPECT_NE(saved.find("src=\"index.html\""), std::string::npos) << saved;
}

TEST(WebPage, ReferencesOnLinesOfTheirOwnAreFetched) {
  auto request = page("wrapped.html", 1);
  ASSERT_TRUE(runToEnd(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  std::string body = request->responseData().value_or("");
  auto urls = dataURLs(body);
  EXPECT_TRUE(contains(urls, "image/png", kPngA)) << body;
  EXPECT_TRUE(contains(urls, "image/png", kPngB)) << body;
}

TEST(WebPage, RelativePaths) {
  // Paths run from the page's folder to the resource: a sibling gives its file name, a deeper file
  // its subfolder, a file two folders over climbs with "../../"; an empty starting path or the
  // same path gives an empty string.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/c/RES.html", "/c/PAGE.html", "RES.html"},
      {"/c/d/RES.html", "/c/PAGE.html", "d/RES.html"},
      {"/x/RES.html", "/c/d/PAGE.html", "../../x/RES.html"},
      {"/c/RES.html", "", ""},
      {"/c/PAGE.html", "/c/PAGE.html", ""},
  };
  for (const auto& [to, from, expected] : cases) {
    EXPECT_EQ(NKWebPageRequest::relativePathTo(to, from), expected) << to << " from " << from;
  }
}

TEST(WebPage, StyleSheetReferences) {
  // URLs come back in order with duplicates kept, quotes and inner spaces stripped and URL matched
  // in any case; an empty url() ends the scan, so z.png after it is not returned, and an unclosed
  // url( yields nothing.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a{background:url(x.png)} b{background:URL( \"y.png\" )} c{background:url('x.png')}", {"x.png", "y.png", "x.png"}},
      {"a{background:url(x.png)} b{background:url()} c{background:url(z.png)}", {"x.png"}},
      {"no references", {}},
      {"a{background:url(open", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(NKWebPageRequest::CSSURLsFromString(text), expected) << text;
}

TEST(WebPage, RepliesWithoutResourcesFinishUnchanged) {
  // Neither the url( in plain text nor a page without references changes anything, so both bodies
  // come back byte for byte as stored.
  for (const char* path : {"plain.txt", "bare.html"}) {
    auto request = page(path, 1);
    ASSERT_TRUE(runToEnd(request));
    ASSERT_FALSE(request->error());
    std::string expected = courier::testing::readFile(Site::get().nginx().documentRoot() + "/site/" + path);
    EXPECT_EQ(request->responseData().value_or(""), expected) << path;
  }
}

TEST(WebPage, SynchronousStartReturnsWithTheRewrittenPage) {
  auto request = page("frame.html", 1);
  // Returns only once the frame's image is embedded and the request reports complete.
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_TRUE(request->complete());
  EXPECT_TRUE(contains(dataURLs(request->responseData().value_or("")), "image/png", kPngB));
}

TEST(WebPage, FailedResourcesFailThePageOrAreLeftAsWritten) {
  auto strict = page("broken.html", 1);
  ASSERT_TRUE(runToEnd(strict));
  ASSERT_TRUE(strict->error());
  // With default settings an unreachable resource fails the whole page with the connection failure
  // code.
  EXPECT_EQ(strict->error()->code(), http::NKConnectionFailureErrorType);

  auto lenient = page("broken.html", 1);
  // With this set to false the page finishes without error, the unreachable URL stays as written
  // and the reachable image is still embedded.
  lenient->setShouldIgnoreExternalResourceErrors(false);
  ASSERT_TRUE(runToEnd(lenient));
  ASSERT_FALSE(lenient->error()) << lenient->error()->description();
  std::string body = lenient->responseData().value_or("");
  EXPECT_NE(body.find("src=\"http://127.0.0.1:1/x.png\""), std::string::npos) << body;
  EXPECT_TRUE(contains(dataURLs(body), "image/png", kPngA));
}

// A page left as written (mode 0) is stored as every finished download
// is; the rewritten ones replace that copy with the rewritten page.
// A page whose downloaded copy is gone by the time it is read back.
class VanishingCopyPage : public NKWebPageRequest {
 public:
  // Deletes the downloaded copy before the base class reads it back, so reading the reply must
  // fail.
  void requestFinished() override {
    platform::base::FileManager::removeItem(downloadDestinationPath());
    NKWebPageRequest::requestFinished();
  }
};

// A reply that cannot be read or parsed fails the page with its code and
// text; the class lock is free again after a failed parse, so the next page
// parses.
TEST(WebPage, UnreadableOrUnparsableRepliesFailThePage) {
  courier::testing::TempDir dir("courier-web-failures");
  auto vanished = http::NKHTTPRequest::make<VanishingCopyPage>(url(Site::get().url("css/main.css")));
  vanished->setUrlReplacementMode(1);
  vanished->setTimeOutSeconds(kUnexercisedTimeOutSeconds);
  // A download path is needed so there is a copy on disk for the override to remove.
  vanished->setDownloadDestinationPath(dir.file("main.css"));
  ASSERT_TRUE(runToEnd(vanished));
  ASSERT_TRUE(vanished->error());
  EXPECT_EQ(vanished->error()->code(), NKWebPageUnreadableResponseErrorType);
  EXPECT_EQ(vanished->error()->localizedDescription(), "Unable to read HTML string from response");
  EXPECT_TRUE(vanished->error()->underlyingError()) << "the reading error goes with it";

  auto empty = page("empty.html", 1);
  ASSERT_TRUE(runToEnd(empty));
  ASSERT_TRUE(empty->error());
  // An empty reply fails to parse and fails the page with the processing code.
  EXPECT_EQ(empty->error()->code(), NKWebPageProcessingErrorType);
  EXPECT_EQ(empty->error()->localizedDescription(), "Error: unable to parse reponse XML");

  // A later page must still parse and embed its image after that failure.
  auto next = page("frame.html", 1);
  ASSERT_TRUE(runToEnd(next));
  ASSERT_FALSE(next->error()) << next->error()->description();
  EXPECT_TRUE(contains(dataURLs(next->responseData().value_or("")), "image/png", kPngB));
}

TEST(WebPage, RewrittenPagesAreStoredInTheDownloadCache) {
  courier::testing::TempDir dir("courier-web-cache");
  auto cache = std::make_shared<http::NKDownloadCache>();
  cache->setStoragePath(dir.path());
  for (int mode : {0, 1}) {
    auto request = page("frame.html", mode);
    request->setDownloadCache(cache);
    // Not reading from the cache forces a fresh fetch on each pass, so the mode 1 run replaces the
    // mode 0 entry; the mode 0 entry holds the page as written, the mode 1 entry the rewritten
    // page.
    request->setCachePolicy(http::NKDoNotReadFromCacheCachePolicy);
    ASSERT_TRUE(runToEnd(request));
    ASSERT_FALSE(request->error());
    auto cached = cache->cachedResponseDataForURL(url(Site::get().url("frame.html")));
    ASSERT_TRUE(cached) << mode;
    EXPECT_EQ(!dataURLs(*cached).empty(), mode == 1) << *cached;
  }
}

}  // namespace
}  // namespace courier::cloud
