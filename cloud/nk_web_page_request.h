#pragma once

// NKWebPageRequest: downloads a web page for offline use. Once the page has
// arrived it is parsed (HTML with libxml2, or style sheet "url(" references),
// every referenced style sheet, script, image, frame and medium is fetched
// through an NKNetworkQueue (style sheets found that way are processed the
// same way), and the references are rewritten: urlReplacementMode 1 embeds
// each fetched resource as a "data:" URL, mode 2 points at the stored copies
// with relative paths (links of "a" elements become absolute), mode 0
// leaves the page as it came. The rewritten page becomes the response body
// (or file) and is stored in the download cache.
//
// Only http and https resources are fetched; a page that refers to itself
// or to a page above it is not fetched again; references without a fetched
// copy keep their text.
//
// Threads: configure on the caller's thread; the page is parsed on the
// request's thread, the resource queue reports on the main thread, and the
// rewriting runs on the request's thread again. libxml2's parser is
// process-wide: a class lock serialises parsing and rewriting. The request
// finishes (markAsFinished) only after its resources. startSynchronous()
// fetches the resources one after the other on the calling thread.
// Ownership: the page holds its resource queue and its resources hold their
// page weakly.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/nk_http_request.h"
#include "http/nk_http_request_delegate.h"
#include "http/nk_network_queue.h"
#include "http/nk_progress_delegate.h"

namespace courier::cloud {

class NKWebPageRequest : public http::NKHTTPRequest,
                         public http::NKHTTPRequestDelegate,
                         public http::NKProgressDelegate {
 public:
  // What is known of one fetched resource.
  struct Resource {
    std::string contentType;
    std::optional<std::string> dataPath;  // the stored copy (pages saved to a file)
    std::optional<std::string> data;      // the bytes (pages kept in memory)
  };
  enum class ContentKind { Other = 0, HTML = 1, CSS = 2 };

  NKWebPageRequest();
  ~NKWebPageRequest() override;

  void initWithURL(std::optional<Url> url) override;
  static std::shared_ptr<NKWebPageRequest> requestWithURL(std::optional<Url> url);

  // ---- engine entry points ---------------------------------------------------------------
  void requestFinished() override;
  void markAsFinished() override;

  // ---- properties (caller's thread before starting) --------------------------------------
  int urlReplacementMode() const;
  void setUrlReplacementMode(int mode);
  bool shouldIgnoreExternalResourceErrors() const;
  void setShouldIgnoreExternalResourceErrors(bool value);
  std::shared_ptr<NKWebPageRequest> parentRequest() const;
  void setParentRequest(const std::shared_ptr<NKWebPageRequest>& parent);
  std::shared_ptr<http::NKNetworkQueue> externalResourceQueue() const;
  // Keys: references as written in the page (trimmed).
  std::map<std::string, std::optional<Resource>> resourceList() const;
  ContentKind webContentType() const;

  // ---- pure helpers (any thread) ----------------------------------------------------------
  // The "url(...)" references of a style sheet, in order, duplicates kept.
  static std::vector<std::string> CSSURLsFromString(std::string_view text);
  // `text` with each "url(...)" reference that `replace` answers replaced in
  // place (one pass: a reference inside another is never touched).
  static std::string replacingCSSURLs(std::string_view text,
                                      const std::function<std::optional<std::string>(const std::string&)>& replace);
  static std::string relativePathTo(const std::string& to, const std::string& from);
  // libxml2's name of the response encoding ("" when it has none).
  std::string encodingName() const;

  // Replacement text for one reference (nullopt: leave it).
  std::optional<std::string> contentForExternalURL(const std::string& key) const;
  // Where a resource of this page is stored.
  std::string cachePathForRequest(http::NKHTTPRequest& request) const;

  // ---- resource queue selectors (main thread) ---------------------------------------------
  void externalResourceFetchSucceeded(http::NKHTTPRequest& request);
  void externalResourceFetchFailed(http::NKHTTPRequest& request);
  void finishedFetchingExternalResources(http::NKNetworkQueue& queue);

  // ---- forwarding of the resources' reports (main thread) -----------------------------------
  // A resource passes them to its page; the top-level page passes delegate
  // reports to its delegate and progress to its download or upload
  // progress delegate, so those hear the page and all its resources as one
  // transfer.
  void requestStarted(http::NKHTTPRequest& request) override;
  void requestDidReceiveResponseHeaders(http::NKHTTPRequest& request, const http::NKHeaderDictionary& headers) override;
  void requestFinished(http::NKHTTPRequest& request) override;
  void requestFailed(http::NKHTTPRequest& request) override;
  void requestWillRedirectToURL(http::NKHTTPRequest& request, const Url& url) override;
  bool respondsToRequestWillRedirectToURL() const override;
  void requestDidReceiveData(http::NKHTTPRequest& request, const std::string& data) override;
  bool respondsToRequestDidReceiveData() const override;
  void authenticationNeededForRequest(http::NKHTTPRequest& request) override;
  bool respondsToAuthenticationNeededForRequest() const override;
  void proxyAuthenticationNeededForRequest(http::NKHTTPRequest& request) override;
  bool respondsToProxyAuthenticationNeededForRequest() const override;
  void requestDidReceiveBytes(http::NKHTTPRequest& request, std::int64_t bytes) override;
  void requestDidSendBytes(http::NKHTTPRequest& request, std::int64_t bytes) override;
  void requestIncrementDownloadSizeBy(http::NKHTTPRequest& request, std::int64_t newLength) override;
  void requestIncrementUploadSizeBy(http::NKHTTPRequest& request, std::int64_t newLength) override;

 protected:
  std::shared_ptr<http::NKHTTPRequest> makeRequestOfSameClass(std::optional<Url> url) const override;

 private:
  struct Document;

  void parseAsHTML();
  void parseAsCSS();
  // Adds one reference to resourceList unless it is not worth fetching.
  void addURLToFetch(const std::string& text);
  void startFetching();
  void fetchSynchronously(const std::vector<std::shared_ptr<NKWebPageRequest>>& resources);
  void completeAfterResources();
  void finishFetching();
  void rewriteStyleSheet();
  void finishNormally();
  void releaseDocument();
  // The page's own URL and those of the pages above it.
  bool isPageOrAncestor(const Url& target) const;
  // Where the resources' reports go: the parent page, else the caller's
  // delegate or progress delegates (nullptr: nobody listens).
  std::shared_ptr<http::NKHTTPRequestDelegate> topDelegate() const;
  std::shared_ptr<http::NKProgressDelegate> topProgressDelegate(bool upload) const;
  void failProcessing(std::int64_t code, const std::string& description, const platform::base::Error* underlying = nullptr);

  std::shared_ptr<http::NKNetworkQueue> externalResourceQueue_;
  std::map<std::string, std::optional<Resource>> resourceList_;
  std::weak_ptr<NKWebPageRequest> parentRequest_;
  std::vector<std::string> ancestorURLs_;  // URLs of the pages above this one
  // Which optional reports of its resources this page passes on (those the
  // top page's delegate takes), fixed before the resources start: the
  // engine asks on a resource's thread holding the resource's lock, where
  // the page's lock must not be taken.
  struct ForwardedAnswers {
    bool redirect = false, data = false, authentication = false, proxyAuthentication = false;
  };
  ForwardedAnswers forwardedAnswers_;
  int urlReplacementMode_ = 0;
  bool shouldIgnoreExternalResourceErrors_ = true;
  ContentKind webContentType_ = ContentKind::Other;
  std::unique_ptr<Document> document_;
};

}  // namespace courier::cloud
