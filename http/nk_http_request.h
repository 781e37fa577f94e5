#pragma once

// NKHTTPRequest: one HTTP/1.x request with everything that belongs to it:
// target, method, headers and body going out; status, headers and body coming
// back; redirects, kept-alive connections, time-outs, callbacks and the error
// that ended it.
//
// Life: NKHTTPRequest::requestWithURL(url) -> set properties ->
// startAsynchronous() (joins the shared operation queue, at most 4 at once;
// all network work then runs on the one engine-wide network thread) or
// startSynchronous() (runs on the calling thread in the run-loop mode
// "NKHTTPRequestRunLoopMode" and returns when complete). Every callback,
// closure and progress report reaches the caller on the main thread, in the
// order delegate selector, closure, queue.
//
// Threads: configuration happens on the caller's thread before starting;
// afterwards the request's own thread (network thread, or the synchronous
// caller's thread) does every step while holding `cancelledLock`. Accessors
// take that lock, so they are safe from any thread; a setter called from the
// caller's thread while the request runs waits for the current step.
// cancel(), clearDelegatesAndCancel() and redirectToURL(): any thread.
// Not copyable as a C++ object: copy() makes a new, unstarted request.
//
// What may surprise a caller:
//  - A GET, DELETE or HEAD request given a body is sent as POST.
//  - Redirects: 301, 302 and 303 become a GET without body that keeps only
//    the "User-Agent" and "Accept" headers (with
//    setShouldUseRFC2616RedirectBehaviour(true), 301 and 302 keep method,
//    body and headers). 307 and 308 keep method, body and headers, less
//    "Cookie" (recomputed for the new URL) and, to another scheme, host or
//    port, "Authorization". At most 5 redirects are followed.
//  - timeOutSeconds is an idle time-out: the request fails (code 2) when
//    nothing was received or sent for that long. While a body is being
//    uploaded, the peer's acknowledgements count as activity, and a body
//    still queued in the socket's send buffer gets half as long again.
//  - A refused tunnel through an HTTPS proxy is a connection failure
//    (code 1); only a 407 from the proxy reaches the response (proxy
//    authentication).
//  - To stream a large body from disk instead of holding it in memory:
//    setShouldStreamPostDataFromDisk(true) before appendPostData() /
//    appendPostDataFromFile(path) (the data is copied into a temporary
//    file), or setShouldStreamPostDataFromDisk(true) with
//    setPostBodyFilePath(path) and no appendPostData() call to send an
//    existing file as it is (it is left in place afterwards).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/nk_cache_delegate.h"
#include "http/nk_http_request_errors.h"
#include "http/nk_http_types.h"
#include "http/nk_request_extensions.h"
#include "http/nk_response_head.h"
#include "http/nk_session_credentials.h"
#include "http/nk_shared_url.h"
#include "http/nk_slim_header_map.h"
#include "http/nk_slim_string.h"
#include "platform/base/encoding.h"
#include "platform/base/error.h"
#include "platform/base/object.h"
#include "platform/base/selector.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/net/cookie.h"
#include "platform/net/http_message.h"
#include "platform/net/proxy_settings.h"
#include "platform/net/read_stream.h"
#include "platform/net/stream_settings.h"
#include "platform/threads/clock.h"
#include "platform/threads/operation.h"
#include "platform/threads/run_loop_mode.h"

namespace platform::base {
struct Notification;
}  // namespace platform::base

namespace platform::net {
class Authentication;
class ProxyScriptAsk;
struct ProxyScriptSource;
}  // namespace platform::net

namespace platform::threads {
class OperationQueue;
class RunLoop;
class Thread;
class Timer;
}  // namespace platform::threads

namespace courier::http {

struct NKConnectionRecord;
class NKFileOutput;

// Proxy types a request's proxyType() carries (the platform's values, as
// std::string-compatible texts): setProxyType(NKProxyTypeSOCKS).
inline constexpr const char* NKProxyTypeNone = "None";
inline constexpr const char* NKProxyTypeHTTP = "HTTP";
inline constexpr const char* NKProxyTypeHTTPS = "HTTPS";
inline constexpr const char* NKProxyTypeSOCKS = "SOCKS";
static_assert(std::string_view(NKProxyTypeNone) == platform::net::kProxyTypeNone);
static_assert(std::string_view(NKProxyTypeHTTP) == platform::net::kProxyTypeHTTP);
static_assert(std::string_view(NKProxyTypeHTTPS) == platform::net::kProxyTypeHTTPS);
static_assert(std::string_view(NKProxyTypeSOCKS) == platform::net::kProxyTypeSOCKS);

// The private run-loop mode of synchronous requests.
inline constexpr std::string_view NKHTTPRequestRunLoopMode = "NKHTTPRequestRunLoopMode";

class NKHTTPRequest : public platform::threads::Operation, public virtual platform::base::Object {
 public:
  using Url = platform::base::Url;
  using Error = platform::base::Error;
  using Closure = std::function<void()>;
  using HeadersClosure = std::function<void(const NKHeaderDictionary& headers)>;
  using DataClosure = std::function<void(const std::string& data)>;
  using ProgressClosure = std::function<void(std::uint64_t size, std::uint64_t total)>;
  using SizeClosure = std::function<void(std::int64_t size)>;

  using RequestSelector = platform::base::Selector<void(NKHTTPRequest&)>;
  using HeadersSelector = platform::base::Selector<void(NKHTTPRequest&, const NKHeaderDictionary&)>;
  using RedirectSelector = platform::base::Selector<void(NKHTTPRequest&, const Url&)>;
  using DataSelector = platform::base::Selector<void(NKHTTPRequest&, const std::string&)>;

  // ---- construction (any thread) ------------------------------------------
  // Plain defaults only; call initWithURL() (requestWithURL does both).
  NKHTTPRequest();
  ~NKHTTPRequest() override;
  NKHTTPRequest(const NKHTTPRequest&) = delete;
  NKHTTPRequest& operator=(const NKHTTPRequest&) = delete;

  // Sets every default; subclasses override it and call it.
  virtual void initWithURL(std::optional<Url> url);
  static std::shared_ptr<NKHTTPRequest> requestWithURL(std::optional<Url> url);
  static std::shared_ptr<NKHTTPRequest> requestWithURL(std::optional<Url> url,
                                                       const std::shared_ptr<NKCacheDelegate>& cache,
                                                       NKCachePolicy policy = 0);
  // Same for a subclass T (two-phase creation).
  template <class T>
  static std::shared_ptr<T> make(std::optional<Url>&& url) {
    auto request = std::make_shared<T>();
    request->initWithURL(std::move(url));
    return request;
  }

  // ---- starting and running -----------------------------------------------
  // Adds the request to the shared queue and returns at once. Caller's thread.
  void startAsynchronous();
  // Runs the request on the calling thread; returns when it is complete.
  void startSynchronous();
  // Operation interface: called by a queue's worker; hands main() to the
  // network thread without waiting.
  void start() override;
  // The body of an attempt chain; request's thread. Overridable.
  void main() override;
  bool isConcurrent() const override { return true; }
  // start() only posts the request to the network thread.
  bool startsWithoutBlocking() const override { return true; }
  bool isExecuting() const override { return inProgress_.load(); }
  bool isFinished() const override { return finished_.load(); }
  bool isCancelled() const override;
  // Ends the operation ("isFinished"/"isExecuting" announced). Overridable.
  virtual void markAsFinished();

  // ---- cancelling (any thread) ---------------------------------------------
  // Queues the cancel step on the request's thread: one failure with code 4
  // unless the request is already complete or cancelled. Never waits for a
  // step under way (a synchronous request waiting for its proxy script is
  // stopped too).
  void cancel() override;
  // Detaches delegate, queue, progress delegates and closures, then cancels;
  // after it returns nothing reaches them.
  void clearDelegatesAndCancel();

  // ---- copying (any thread) --------------------------------------------------
  // A new, unstarted request of the same class configured like this one.
  virtual std::shared_ptr<NKHTTPRequest> copy() const;
  // Copies the configuration copy() carries over from `other` into this
  // request (subclasses' copy() make their own class, then call this).
  void copyConfigurationFrom(const NKHTTPRequest& other);
  // A HEAD request for the same URL running on behalf of this one.
  virtual std::shared_ptr<NKHTTPRequest> HEADRequest();

  // ---- building (caller's thread, before starting) ---------------------------
  void addRequestHeader(const std::string& name, const std::string& value);
  // A body that cannot be stored or a file that cannot be read (code 8)
  // fails the request when its body is built.
  void appendPostData(const std::string& data);
  void appendPostDataFromFile(const std::string& path);
  // Overridable parts of main().
  virtual void buildPostBody();
  virtual void buildRequestHeaders();
  // Calls take(name, value) for each default header the built request sends
  // beside its map's, under cancelledLock_.
  template <typename Take>
  void forEachDefaultRequestHeader(Take&& take) const;
  void setupPostBody();
  void updatePartialDownloadSize();

  // ---- redirects ----------------------------------------------------------------
  // Lets a delegate that was asked continue the redirect (any thread).
  void redirectToURL(const Url& url);

  // ---- response body --------------------------------------------------------------
  // The body (inflated when kept compressed); nullopt for file downloads.
  std::optional<std::string> responseData() const;
  // The body decoded with responseEncoding; nullopt without a body or when
  // the bytes are not valid in that encoding.
  std::optional<std::string> responseString() const;
  bool isResponseCompressed() const;
  // The id of the request's connection record (0 when none).
  int connectionID() const;

  // ---- delivery entry points (overridable by subclasses) ------------------------
  // Success: reports on the main thread unless the request has an error.
  virtual void requestFinished();
  // Failure: reports at most once per request; marks finished.
  virtual void failWithError(const Error& error);

  // ---- class operations -------------------------------------------------------------
  static std::shared_ptr<platform::threads::OperationQueue> sharedQueue();
  static platform::threads::Thread& threadForRequest(const NKHTTPRequest& request);
  static double defaultTimeOutSeconds();
  static void setDefaultTimeOutSeconds(double seconds);
  static std::shared_ptr<NKCacheDelegate> defaultCache();
  static void setDefaultCache(std::shared_ptr<NKCacheDelegate> cache);
  static std::optional<std::string> defaultUserAgentString();
  static void setDefaultUserAgentString(std::optional<std::string> agent);
  static bool isNetworkInUse();
  static void setShouldUpdateNetworkActivityIndicator(bool update);
  // The status-bar activity indicator belongs to the application object,
  // which lives above the engine: the application installs what shows and
  // hides it (called on the main thread). Without one nothing is shown.
  static void setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler);
  static void showNetworkActivityIndicator();
  static void hideNetworkActivityIndicator();
  // Hides it 0.5 s later unless a request started meanwhile. Main thread.
  static void hideNetworkActivityIndicatorAfterDelay();
  static void hideNetworkActivityIndicatorIfNeeeded();
  // Whether the device lets work go on in the background (the desktop does).
  static bool isMultitaskingSupported();
  static void expirePersistentConnections();
  // Session cookies: every cookie received while cookie persistence was on.
  static std::vector<platform::net::Cookie> sessionCookies();
  static void setSessionCookies(std::vector<platform::net::Cookie> cookies);
  static void addSessionCookie(const platform::net::Cookie& cookie);
  // Forgets the server session credentials and session cookies, and empties
  // the default cache's session store (the proxy store stays). Any thread.
  static void clearSession();

  // ---- credentials kept for the process (any thread) ------------------------------------
  // Copies of the two session stores, in order.
  static std::vector<NKSessionCredentialsRecord> sessionCredentialsStore();
  static std::vector<NKSessionCredentialsRecord> sessionProxyCredentialsStore();
  // Removes a record holding the same credentials object, then appends.
  static void storeAuthenticationCredentialsInSessionStore(const NKSessionCredentialsRecord& record);
  static void storeProxyAuthenticationCredentialsInSessionStore(const NKSessionCredentialsRecord& record);
  // Removes the first record holding this very credentials object.
  static void removeAuthenticationCredentialsFromSessionStore(const NKCredentials& credentials);
  static void removeProxyAuthenticationCredentialsFromSessionStore(const NKCredentials& credentials);
  // Permanent credentials (the platform's protected credential storage), as
  // the default credential of a server's or a proxy's protection space.
  static void saveCredentials(const NKCredentials& credentials, const std::string& host, int port,
                              const std::string& protocol, const std::string& realm);
  static void saveCredentialsForProxy(const NKCredentials& credentials, const std::string& host, int port,
                                      const std::string& realm);
  static NKCredentials savedCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                               const std::string& realm);
  // A proxy's protection space has no protocol: `protocol` is not used.
  static NKCredentials savedCredentialsForProxy(const std::string& host, int port, const std::string& protocol,
                                                const std::string& realm);
  static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                       const std::string& realm);
  static void removeCredentialsForProxy(const std::string& host, int port, const std::string& realm);

  // The built-in authentication dialog registers itself here; main thread.
  // Without one, requests never show a dialog.
  using AuthenticationDialogPresenter = std::function<void(const std::shared_ptr<NKHTTPRequest>& request)>;
  static void setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter);

  // ---- answers to a credentials question (any thread) ---------------------------------
  // New credentials were set on the request (username/password/domain or the
  // proxy ones): try them. Never waits.
  void retryUsingSuppliedCredentials();
  // Nobody will supply credentials: the request fails with code 3.
  void cancelAuthentication();

  // Credentials last applied successfully (none before).
  NKCredentials requestCredentials() const;
  NKCredentials proxyCredentials() const;

  // The engine-wide bandwidth throttle, as the request class offers it
  // (each forwards to NKBandwidthThrottle, which documents it). Any thread.
  static void setMaxBandwidthPerSecond(std::uint64_t bytes);
  static std::uint64_t maxBandwidthPerSecond();
  static bool isBandwidthThrottled();
  static void incrementBandwidthUsedInLastSecond(std::uint64_t bytes);
  static std::uint64_t averageBandwidthUsedPerSecond();
  static void measureBandwidthUsage();
  static void recordBandwidthUsage();
  static std::uint64_t maxUploadReadLength();
  static void setShouldThrottleBandwidthForWWAN(bool throttle);
  static void throttleBandwidthForWWANUsingLimit(std::uint64_t limit);
  static void registerForNetworkReachabilityNotifications();
  static void unsubscribeFromNetworkReachabilityNotifications();
  static bool isNetworkReachableViaWWAN();
  static void reachabilityChanged(const platform::base::Notification& notification);
  // Plug points (see nk_request_extensions.h). Any thread.
  static std::shared_ptr<NKTransferMonitor> transferMonitor();
  static void setTransferMonitor(std::shared_ptr<NKTransferMonitor> monitor);
  static std::shared_ptr<NKBodyCodec> bodyCodec();
  static void setBodyCodec(std::shared_ptr<NKBodyCodec> codec);

  // Utilities (pure; any thread).
  static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
  static std::string base64forData(std::string_view data);
  static std::optional<platform::base::Date> dateFromRFC1123String(std::string_view text);
  static std::optional<platform::base::Date> expiryDateForRequest(NKHTTPRequest& request, double maxAge);
  // Splits a Content-Type: the MIME type always, the encoding only when a
  // known charset is named (otherwise *encoding is left untouched).
  static void parseMimeType(std::string* mimeType, platform::base::Encoding* encoding,
                            std::optional<std::string_view> contentType);
  // true when nothing exists at the path or it was deleted; otherwise a code 8
  // error "Failed to delete file at path '%@'".
  static bool removeFileAtPath(const std::string& path, Error* error);

  // ---- properties -------------------------------------------------------------------
#define NK_PROPERTY(Type, getter, Setter)                 \
  Type getter() const {                                   \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_); \
    return getter##_;                                     \
  }                                                       \
  void Setter(Type value) {                               \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_); \
    getter##_ = std::move(value);                         \
  }
// A property kept in a side structure: read() gives it (or the empty one),
// change() makes it first.
#define NK_SIDE_PROPERTY(Type, read, change, field, getter, Setter) \
  Type getter() const {                                             \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);         \
    return read().field;                                            \
  }                                                                 \
  void Setter(Type value) {                                         \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);         \
    change().field = std::move(value);                              \
  }
#define NK_GETTER(Type, getter)                           \
  Type getter() const {                                   \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_); \
    return getter##_;                                     \
  }

  // Target and protocol.
  std::optional<Url> url() const;
  // A different URL drops the built message, authentication objects and the
  // pending redirect URL.
  void setURL(std::optional<Url> url);
  NK_PROPERTY(std::optional<Url>, originalURL, setOriginalURL)
  NK_PROPERTY(std::optional<Url>, redirectURL, setRedirectURL)
  std::string requestMethod() const;
  void setRequestMethod(const std::string& method);
  NK_PROPERTY(bool, useHTTPVersionOne, setUseHTTPVersionOne)
  NK_GETTER(std::shared_ptr<platform::net::HttpMessage>, request)

  // Request headers and cookies.
  // The caller's headers and, once the request is built, the defaults it
  // sends beside them (User-Agent, Accept-Encoding, Content-Encoding): those
  // go straight into the message and join this map only when someone asks.
  NKRequestHeaders requestHeaders() const;
  void setRequestHeaders(NKRequestHeaders value) {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    requestHeaders_ = std::move(value);
  }
  NK_PROPERTY(bool, haveBuiltRequestHeaders, setHaveBuiltRequestHeaders)
#define NK_COOKIE_PROPERTY(list, getter, Setter)            \
  std::vector<platform::net::Cookie> getter() const {       \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_); \
    return cookieLists().list;                              \
  }                                                         \
  void Setter(std::vector<platform::net::Cookie> value) {   \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_); \
    storeCookies(&CookieLists::list, std::move(value));     \
  }
  NK_COOKIE_PROPERTY(request, requestCookies, setRequestCookies)
  NK_PROPERTY(bool, useCookiePersistence, setUseCookiePersistence)
  std::optional<std::string> userAgentString() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    return userAgentString_ ? std::optional<std::string>(*userAgentString_) : std::nullopt;
  }
  void setUserAgentString(std::optional<std::string> value) {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    userAgentString_ = value ? std::make_unique<const std::string>(std::move(*value)) : nullptr;
  }

  // Body.
#define NK_UPLOAD_PROPERTY(Type, getter, Setter) NK_SIDE_PROPERTY(Type, upload, changeUpload, getter, getter, Setter)
  NK_UPLOAD_PROPERTY(std::optional<std::string>, postBody, setPostBody)
  NK_UPLOAD_PROPERTY(std::optional<std::string>, compressedPostBody, setCompressedPostBody)
  NK_PROPERTY(bool, shouldStreamPostDataFromDisk, setShouldStreamPostDataFromDisk)
  NK_UPLOAD_PROPERTY(std::string, postBodyFilePath, setPostBodyFilePath)
  NK_UPLOAD_PROPERTY(std::string, compressedPostBodyFilePath, setCompressedPostBodyFilePath)
#undef NK_UPLOAD_PROPERTY
  NK_PROPERTY(bool, didCreateTemporaryPostDataFile, setDidCreateTemporaryPostDataFile)
  NK_PROPERTY(std::uint64_t, postLength, setPostLength)
  NK_PROPERTY(bool, haveBuiltPostBody, setHaveBuiltPostBody)
  NK_PROPERTY(bool, shouldCompressRequestBody, setShouldCompressRequestBody)

  // Response.
  // The response head's fields, repeated names joined with ", ". The map is
  // made from the head the first time someone asks: most requests never do.
  std::optional<NKHeaderDictionary> responseHeaders() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    const NKHeaderDictionary* headers = responseHeaderMap();
    return headers ? std::optional<NKHeaderDictionary>(*headers) : std::nullopt;
  }
  void setResponseHeaders(std::optional<NKHeaderDictionary> value) {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    responseHeaders_ = value ? std::make_unique<NKHeaderDictionary>(std::move(*value)) : nullptr;
    responseHead_.reset();
  }
  // Whether the response head arrived, without copying it.
  bool hasResponseHeaders() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    return haveResponseHead();
  }
  NK_COOKIE_PROPERTY(response, responseCookies, setResponseCookies)
#undef NK_COOKIE_PROPERTY
  NK_PROPERTY(int, responseStatusCode, setResponseStatusCode)
  NK_PROPERTY(std::string, responseStatusMessage, setResponseStatusMessage)
  NK_PROPERTY(std::optional<std::string>, rawResponseData, setRawResponseData)
  NK_PROPERTY(std::uint64_t, contentLength, setContentLength)
  NK_PROPERTY(std::uint64_t, partialDownloadSize, setPartialDownloadSize)
  NK_PROPERTY(std::uint64_t, totalBytesRead, setTotalBytesRead)
  NK_PROPERTY(std::uint64_t, totalBytesSent, setTotalBytesSent)
  NK_PROPERTY(std::uint64_t, lastBytesRead, setLastBytesRead)
  NK_PROPERTY(std::uint64_t, lastBytesSent, setLastBytesSent)
  NK_PROPERTY(platform::base::Encoding, defaultResponseEncoding, setDefaultResponseEncoding)
  // 0 until the response named a character set (or the default was taken).
  NK_PROPERTY(platform::base::Encoding, responseEncoding, setResponseEncoding)
  NK_PROPERTY(bool, allowCompressedResponse, setAllowCompressedResponse)
  NK_PROPERTY(bool, shouldWaitToInflateCompressedResponses, setShouldWaitToInflateCompressedResponses)
  std::optional<Error> error() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    return error_ ? std::optional<Error>(*error_) : std::nullopt;
  }
  void setError(std::optional<Error> value) {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    error_ = value ? std::make_unique<const Error>(std::move(*value)) : nullptr;
  }
  NK_PROPERTY(bool, complete, setComplete)
  NK_PROPERTY(bool, downloadComplete, setDownloadComplete)
  NK_PROPERTY(bool, didUseCachedResponse, setDidUseCachedResponse)

  // Download to a file.
#define NK_FILE_DOWNLOAD_PROPERTY(getter, Setter)          \
  std::string getter() const {                              \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_); \
    return fileDownload().getter;                           \
  }                                                         \
  void Setter(std::string value) {                          \
    std::lock_guard<std::recursive_mutex> l(cancelledLock_); \
    if (!value.empty() || fileDownload_) changeFileDownload().getter = std::move(value); \
  }
  NK_FILE_DOWNLOAD_PROPERTY(downloadDestinationPath, setDownloadDestinationPath)
  NK_FILE_DOWNLOAD_PROPERTY(temporaryFileDownloadPath, setTemporaryFileDownloadPath)
  NK_FILE_DOWNLOAD_PROPERTY(temporaryUncompressedDataDownloadPath, setTemporaryUncompressedDataDownloadPath)
#undef NK_FILE_DOWNLOAD_PROPERTY
  NK_PROPERTY(bool, allowResumeForFileDownloads, setAllowResumeForFileDownloads)

  // Delegates (held weakly), queue (held), selectors.
  std::shared_ptr<platform::base::Object> delegate() const;
  void setDelegate(const std::shared_ptr<platform::base::Object>& delegate);
  std::shared_ptr<platform::base::Object> queue() const;
  void setQueue(std::shared_ptr<platform::base::Object> queue);
  std::shared_ptr<platform::base::Object> uploadProgressDelegate() const;
  void setUploadProgressDelegate(const std::shared_ptr<platform::base::Object>& delegate);
  std::shared_ptr<platform::base::Object> downloadProgressDelegate() const;
  void setDownloadProgressDelegate(const std::shared_ptr<platform::base::Object>& delegate);
#define NK_SELECTOR_PROPERTY(Type, field, getter, Setter) \
  NK_SIDE_PROPERTY(Type, selectors, changeSelectors, field, getter, Setter)
  NK_SELECTOR_PROPERTY(RequestSelector, didStart, didStartSelector, setDidStartSelector)
  NK_SELECTOR_PROPERTY(HeadersSelector, didReceiveResponseHeaders, didReceiveResponseHeadersSelector,
                       setDidReceiveResponseHeadersSelector)
  NK_SELECTOR_PROPERTY(RedirectSelector, willRedirect, willRedirectSelector, setWillRedirectSelector)
  NK_SELECTOR_PROPERTY(RequestSelector, didFinish, didFinishSelector, setDidFinishSelector)
  NK_SELECTOR_PROPERTY(RequestSelector, didFail, didFailSelector, setDidFailSelector)
  NK_SELECTOR_PROPERTY(DataSelector, didReceiveData, didReceiveDataSelector, setDidReceiveDataSelector)
#undef NK_SELECTOR_PROPERTY

  // Closures: stored copies; released on the main thread. No getters.
  void setStartedBlock(Closure block);
  void setHeadersReceivedBlock(HeadersClosure block);
  void setCompletionBlock(Closure block);
  void setFailedBlock(Closure block);
  void setBytesReceivedBlock(ProgressClosure block);
  void setBytesSentBlock(ProgressClosure block);
  void setDownloadSizeIncrementedBlock(SizeClosure block);
  void setUploadSizeIncrementedBlock(SizeClosure block);
  void setDataReceivedBlock(DataClosure block);
  void setAuthenticationNeededBlock(Closure block);
  void setProxyAuthenticationNeededBlock(Closure block);
  void setRequestRedirectedBlock(Closure block);
  // For the progress plug-in: calls the current closure (if still set) on
  // the main thread.
  void callBytesReceivedBlock(std::uint64_t size, std::uint64_t total);
  void callBytesSentBlock(std::uint64_t size, std::uint64_t total);
  void callDownloadSizeIncrementedBlock(std::int64_t size);
  void callUploadSizeIncrementedBlock(std::int64_t size);

  // Time-outs, retries and redirects.
  NK_PROPERTY(double, timeOutSeconds, setTimeOutSeconds)
  NK_PROPERTY(std::optional<platform::threads::ClockTime>, lastActivityTime, setLastActivityTime)
  NK_PROPERTY(int, numberOfTimesToRetryOnTimeout, setNumberOfTimesToRetryOnTimeout)
  NK_PROPERTY(int, retryCount, setRetryCount)
  NK_PROPERTY(bool, willRetryRequest, setWillRetryRequest)
  NK_PROPERTY(bool, shouldRedirect, setShouldRedirect)
  NK_PROPERTY(bool, needsRedirect, setNeedsRedirect)
  NK_PROPERTY(int, redirectCount, setRedirectCount)
  NK_PROPERTY(bool, shouldUseRFC2616RedirectBehaviour, setShouldUseRFC2616RedirectBehaviour)

  // Persistent connections.
  NK_PROPERTY(bool, shouldAttemptPersistentConnection, setShouldAttemptPersistentConnection)
  NK_PROPERTY(double, persistentConnectionTimeoutSeconds, setPersistentConnectionTimeoutSeconds)
  NK_PROPERTY(bool, connectionCanBeReused, setConnectionCanBeReused)
  NK_GETTER(std::optional<std::uint32_t>, requestID)

  // Streams and state.
  std::shared_ptr<platform::net::ReadStream> readStream() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    return live().readStream;
  }
  NK_GETTER(bool, readStreamIsScheduled)
  std::string runLoopMode() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    return std::string(runLoopMode_);
  }
  void setRunLoopMode(std::string value) {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    std::lock_guard<std::mutex> target(stepTargetLock());
    customRunLoopMode_ = std::move(value);
    runLoopMode_ = customRunLoopMode_;
  }
  NK_GETTER(bool, isSynchronous)
  NK_PROPERTY(bool, shouldContinueWhenAppEntersBackground, setShouldContinueWhenAppEntersBackground)
  // The background running time held while the request runs (asked for at
  // the start of main() when shouldContinueWhenAppEntersBackground is set,
  // given back on the main thread once it has finished); 0 when none.
  unsigned long backgroundTask() const { return backgroundTask_.load(); }

  // Progress.
  NK_PROPERTY(bool, showAccurateProgress, setShowAccurateProgress)
  NK_PROPERTY(bool, shouldResetUploadProgress, setShouldResetUploadProgress)
  NK_PROPERTY(bool, shouldResetDownloadProgress, setShouldResetDownloadProgress)
  NK_PROPERTY(bool, updatedProgress, setUpdatedProgress)
  NK_PROPERTY(std::uint64_t, uploadBufferSize, setUploadBufferSize)
  std::shared_ptr<NKHTTPRequest> mainRequest() const;
  void setMainRequest(const std::shared_ptr<NKHTTPRequest>& request);

  // Download cache.
  std::shared_ptr<NKCacheDelegate> downloadCache() const;
  void setDownloadCache(const std::shared_ptr<NKCacheDelegate>& cache);
  NK_PROPERTY(NKCachePolicy, cachePolicy, setCachePolicy)
  NK_PROPERTY(NKCacheStoragePolicy, cacheStoragePolicy, setCacheStoragePolicy)
  NK_PROPERTY(double, secondsToCache, setSecondsToCache)

  // Security and the caller's own values.
  NK_PROPERTY(bool, validatesSecureCertificate, setValidatesSecureCertificate)
  std::optional<platform::net::TLSClientIdentity> clientCertificateIdentity() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    if (!callerValues().clientCertificateIdentity) return std::nullopt;
    return *callerValues().clientCertificateIdentity;
  }
  void setClientCertificateIdentity(std::optional<platform::net::TLSClientIdentity> value) {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    if (!value && !callerValues_) return;
    changeCallerValues().clientCertificateIdentity =
        value ? std::make_shared<const platform::net::TLSClientIdentity>(std::move(*value)) : nullptr;
  }
  // PEM certificates sent after the identity, in order.
#define NK_CALLER_PROPERTY(Type, field, getter, Setter) \
  NK_SIDE_PROPERTY(Type, callerValues, changeCallerValues, field, getter, Setter)
  NK_CALLER_PROPERTY(std::vector<std::string>, clientCertificates, clientCertificates, setClientCertificates)
  platform::base::Dictionary userInfo() const {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    return callerValues().userInfo ? *callerValues().userInfo : platform::base::Dictionary();
  }
  void setUserInfo(platform::base::Dictionary value) {
    std::lock_guard<std::recursive_mutex> l(cancelledLock_);
    changeCallerValues().userInfo = std::make_shared<const platform::base::Dictionary>(std::move(value));
  }
  NK_CALLER_PROPERTY(std::int64_t, tag, tag, setTag)
#undef NK_CALLER_PROPERTY

  // Authentication and proxies. A 401 or 407 is answered on the request's
  // thread with, in order: credentials already applied, the session store,
  // the URL's user and password, the request's own (username/password/domain
  // or the proxy ones; own server credentials only for the scheme, host and
  // port the request started with or was answered for), the permanent store
  // (useKeychainPersistence); then the delegate, the queue or the
  // closure is asked on the main thread (never for a synchronous request),
  // else the dialog when allowed and installed; else code 3. Credentials the
  // server refused are not offered again: the request fails with code 3.
  // The proxy comes from proxyHost/proxyPort, else PACurl, else the system
  // settings; a script that cannot be fetched or fails means no proxy.
  NK_PROPERTY(std::string, username, setUsername)
  NK_PROPERTY(std::string, password, setPassword)
  NK_PROPERTY(std::string, domain, setDomain)
  NK_PROPERTY(std::string, proxyUsername, setProxyUsername)
  NK_PROPERTY(std::string, proxyPassword, setProxyPassword)
  NK_PROPERTY(std::string, proxyDomain, setProxyDomain)
  NK_PROPERTY(std::string, proxyHost, setProxyHost)
  NK_PROPERTY(int, proxyPort, setProxyPort)
  // NKProxyTypeHTTP / NKProxyTypeHTTPS / NKProxyTypeSOCKS (an HTTP proxy when
  // empty and a proxyHost is set); NKProxyTypeNone or empty without a proxy.
  NK_PROPERTY(std::string, proxyType, setProxyType)
  NK_PROPERTY(std::optional<Url>, PACurl, setPACurl)
  NK_PROPERTY(bool, useKeychainPersistence, setUseKeychainPersistence)
  NK_PROPERTY(bool, useSessionPersistence, setUseSessionPersistence)
  NK_SIDE_PROPERTY(std::string, authentications, changeAuthentications, authenticationScheme, authenticationScheme, setAuthenticationScheme)
  NK_SIDE_PROPERTY(std::string, authentications, changeAuthentications, authenticationRealm, authenticationRealm, setAuthenticationRealm)
  NK_SIDE_PROPERTY(std::string, authentications, changeAuthentications, proxyAuthenticationScheme, proxyAuthenticationScheme, setProxyAuthenticationScheme)
  NK_SIDE_PROPERTY(std::string, authentications, changeAuthentications, proxyAuthenticationRealm, proxyAuthenticationRealm, setProxyAuthenticationRealm)
  NK_PROPERTY(bool, shouldPresentAuthenticationDialog, setShouldPresentAuthenticationDialog)
  NK_PROPERTY(bool, shouldPresentProxyAuthenticationDialog, setShouldPresentProxyAuthenticationDialog)
  NK_PROPERTY(bool, shouldPresentCredentialsBeforeChallenge, setShouldPresentCredentialsBeforeChallenge)
  // 0 none, 1 the server asked (401), 2 the proxy asked (407).
  NK_PROPERTY(int, authenticationNeeded, setAuthenticationNeeded)
  NK_SIDE_PROPERTY(int, authentications, changeAuthentications, authenticationRetryCount, authenticationRetryCount, setAuthenticationRetryCount)
  NK_SIDE_PROPERTY(int, authentications, changeAuthentications, proxyAuthenticationRetryCount, proxyAuthenticationRetryCount, setProxyAuthenticationRetryCount)
  NK_PROPERTY(bool, isPACFileRequest, setIsPACFileRequest)

#undef NK_PROPERTY
#undef NK_GETTER
#undef NK_SIDE_PROPERTY

  // The per-request recursive lock every step of the request holds.
  std::recursive_mutex& cancelledLock() const { return cancelledLock_; }

  // The throttling step, run by the request's body stream before each
  // throttled read so that an upload stops within the second's budget
  // rather than at the next status tick. The request's thread, from inside
  // its read stream's body read (the read stream's lock held): the step only
  // tries the request's lock, since the request's own steps take that lock
  // before the read stream's; when another thread holds it the step is
  // left to the status timer.
  void performThrottlingForBodyStream();

 protected:
  // ---- steps on the request's thread (cancelledLock held) --------------------------
  virtual void startRequest();
  // Fixed points where authentication, proxies and cookies join in.
  virtual void applyAuthorizationHeader();
  virtual void applyCookieHeader();
  virtual bool configureProxies();
  virtual void attemptToApplyCredentialsAndResume();
  virtual void attemptToApplyProxyCredentialsAndResume();

  // Authentication steps (request's thread, cancelledLock held).
  void addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password);
  // Credentials the chosen proxy took before, sent before it asks; called
  // once the proxy is known (after configureProxies or the proxy script).
  void applyProxyAuthorizationHeader();
  std::optional<NKSessionCredentialsRecord> findSessionAuthenticationCredentials();
  std::optional<NKSessionCredentialsRecord> findSessionProxyAuthenticationCredentials();
  NKCredentials findCredentials();
  NKCredentials findProxyCredentials();
  bool applyCredentials(const NKCredentials& credentials);
  bool applyProxyCredentials(const NKCredentials& credentials);
  // The body the next attempt sends, read for a Digest answer that covers it.
  platform::net::RequestBodyReader requestBodyReader() const;
  void saveCredentialsToKeychain(const NKCredentials& credentials);
  void saveProxyCredentialsToKeychain(const NKCredentials& credentials);
  bool willAskDelegateForCredentials();
  bool willAskDelegateForProxyCredentials();
  bool showAuthenticationDialog();
  bool showProxyAuthenticationDialog();
  void failAuthentication();

  // Proxy auto-configuration (request's thread).
  void fetchPACFile();
  // Asks the platform's resolver for the script's choice; the request goes
  // on in proxyChosenByScript() once it answers.
  void askProxyScript(platform::net::ProxyScriptSource source);
  void proxyChosenByScript(const platform::net::ProxyEntry& entry);
  void takeProxy(const platform::net::ProxyEntry& entry);

  // The request's thread's run loop and mode, for performs and timers.
  void performOnRequestThread(std::function<void()> step);

  // Only once per request (false when it has been retried already): drops
  // the kept-alive connection, counts the retry and starts the request again
  // on a new connection. The request's thread, from one of its own steps
  // (a subclass's requestFinished() that reads a "try again" reply).
  bool retryUsingNewConnection();
  // A new, unconfigured request of the receiver's class (HEADRequest()
  // fills it in); subclasses with a class of their own override it.
  virtual std::shared_ptr<NKHTTPRequest> makeRequestOfSameClass(std::optional<Url> url) const;

 private:
  struct ClosureFields;
  struct Closures;

  std::shared_ptr<NKHTTPRequest> self() { return std::static_pointer_cast<NKHTTPRequest>(shared_from_this()); }
  std::weak_ptr<NKHTTPRequest> weakSelf() { return self(); }

  // Life cycle.
  void cancelStep();
  // Background running time: asked for in main(), given back after
  // markAsFinished (nk_http_request_background.cpp).
  void beginBackgroundTaskIfAsked();
  void endBackgroundTaskIfHeld();
  void releaseBlocksOnMainThread();
  void runMainCatchingExceptions();

  // Sending.
  // Picks the connection record for the attempt; `oldStream` is the stream
  // that last used it, and `reusable` tells whether nobody else holds that
  // stream any more. false when the attempt keeps no connection.
  bool chooseConnection(std::shared_ptr<platform::net::ReadStream>* oldStream, bool* reusable);
  // Ties the live read stream to the chosen connection record.
  void attachStreamToConnection();
  void applyTLSSettings(platform::net::ReadStream& stream, const Url& url);
  void applyProxySettings(platform::net::ReadStream& stream, const Url& url);
  void startStatusTimer();
  void stopStatusTimer();

  // Reading.
  void handleNetworkEvent(const platform::net::ReadStream* stream, platform::net::StreamEvent event);
  void readResponseHeaders();
  void handleBytesAvailable();
  void handleStreamComplete();
  void handleStreamError();
  bool willRedirect();
  bool willAskDelegateToConfirmRedirect();
  void performRedirect();
  void abandonAttempt();
  void useDataFromCache();
  void endExchangeForCachedAnswer(const platform::net::HttpMessage& response);
  std::optional<Error> copyCachedBodyToDestination(const std::string& cachedPath);
  void cancelLoad();
  void scheduleReadStream();
  // With `leaveOnLoop` the stream stays on the run loop with no client: a
  // kept-alive connection's stream serves its next request as it is.
  void unscheduleReadStream(bool leaveOnLoop = false);
  void destroyReadStream();
  void parseStringEncodingFromHeaders();
  // Lock held. Whether a response head (or a map standing for one) is here.
  bool haveResponseHead() const { return responseHead_ || responseHeaders_; }
  // Lock held. The header map, made from the head on first use; null before
  // the head arrived.
  const NKHeaderDictionary* responseHeaderMap() const;
  // Lock held. One response field's value (repeats joined with ", ") read
  // without making the map.
  std::optional<std::string> responseHeaderValue(std::string_view name) const;
  // The same without a copy where the field comes once (see NKResponseHead::view).
  std::optional<std::string_view> responseHeaderView(std::string_view name, std::string& joined) const;
  void forgetResponseHead() {
    responseHead_.reset();
    responseHeaders_.reset();
  }
  void parseKeepAlive(const platform::net::HttpMessage& response);
  void leaveConnection(bool removeRecord);
  void decideResume(const platform::net::HttpMessage& response);
  void restartWithoutRange();
  void registerStreamClient();

  // Time-outs and throttling.
  void updateStatus();
  void checkRequestStatus();
  bool shouldTimeOut();
  void performThrottling();
  void retryAfterTimeOut();

  // Body storage.
  void notePostBodyError(const char* format, const std::string& path, const Error& cause);
  void storeReceivedBytes(std::string_view raw, const std::optional<std::string>& inflated);
  std::optional<Error> finishBody();
  void cleanUpAfterTeardown();
  bool removeTemporaryDownloadFile();
  bool removeTemporaryUncompressedDownloadFile();
  bool removeTemporaryUploadFile();
  bool removeTemporaryCompressedUploadFile();

  // Delivery (request's thread hands over; the report runs on the main thread).
  void requestStarted();
  // Hands a copy of responseHeaders to whoever listens.
  void requestReceivedResponseHeaders();
  void requestRedirected();
  void requestWillRedirectToURL(Url url);
  void passOnReceivedData(std::string data);
  void reportOutcome(bool succeeded);
  // Calls the closure in `field` on the main thread, as it is set then.
  template <class Block, class... Args>
  void callClosureLater(Block ClosureFields::*field, Args... args);
  bool delegateReceivesData() const;
  bool delegateConfirmsRedirect() const;
  bool hasDataReceivedBlock() const;

  // Authentication internals.
  struct ChallengeSide;
  void attemptToApplyCredentialsAndResume(bool proxy);
  bool retryFromSessionStore(bool proxy);
  void askDelegateForCredentials(bool proxy);
  bool willAskOrShowDialog(bool proxy);
  bool willAskDelegate(bool proxy);
  bool presentDialog();
  bool credentialsAllowedHere() const;
  bool wereRefused(const NKCredentials& credentials) const;
  void noteChallengeResponse(const platform::net::HttpMessage& head);
  void rememberBasicCredentials();
  // Negotiate's mutual authentication on the answer that let the request
  // through; false when the request failed for it.
  bool acceptAuthenticationProof(const platform::net::HttpMessage& head);
  // Proxy credentials the proxy took go into the platform's shared store
  // for its protection space, for the application's other connections.
  void shareProxyCredentials();
  void forgetCredentialsForOtherOrigin(const Url& target);
  void startAfterProxyChoice();
  void readPACFile(const std::string& path);
  void handlePACFileEvent(platform::net::StreamEvent event);
  void finishPACFileRead(bool atEnd);
  // Stops waiting for a script's answer or read (cancel, failure, release):
  // no descriptor stays open, and a fetch nobody else waits for stops.
  void stopPACFetch();
  void closePACFileStream();

  // The default monitor's steps read and write the progress fields under one
  // hold of the lock instead of one accessor call (and lock) per field.
  friend class NKProgressMonitor;

  // ---- fields (guarded by cancelledLock_) --------------------------------------------
  mutable std::recursive_mutex cancelledLock_;

  // Shared, not copied: url_, originalURL_ and credentialsOrigin_ mostly
  // hold the same URL.
  NKSharedURL url_;
  NKSharedURL originalURL_;
  NKSharedURL redirectURL_;
  std::string requestMethod_ = "GET";
  std::shared_ptr<platform::net::HttpMessage> request_;

  NKSlimHeaderMap requestHeaders_;
  // The cookies sent and received; made when there are any (most requests
  // have none).
  struct CookieLists {
    std::vector<platform::net::Cookie> request;
    std::vector<platform::net::Cookie> response;
  };
  const CookieLists& cookieLists() const {
    static const CookieLists none;
    return cookies_ ? *cookies_ : none;
  }
  // Stores `cookies` in `list`; an empty list on a request without cookies
  // makes nothing.
  void storeCookies(std::vector<platform::net::Cookie> CookieLists::*list, std::vector<platform::net::Cookie> cookies) {
    if (cookies.empty() && !cookies_) return;
    if (!cookies_) cookies_ = std::make_unique<CookieLists>();
    (*cookies_).*list = std::move(cookies);
  }
  std::unique_ptr<CookieLists> cookies_;
  std::unique_ptr<const std::string> userAgentString_;  // made when given (few requests set their own)

  std::uint64_t postLength_ = 0;
  // A request body and what sends it; made when a body is first given (most
  // requests have none).
  struct UploadBody {
    std::optional<std::string> postBody;
    std::optional<std::string> compressedPostBody;
    NKSlimString postBodyFilePath;
    NKSlimString compressedPostBodyFilePath;
    std::unique_ptr<NKFileOutput> postBodyWriteStream;
    std::shared_ptr<platform::net::InputStream> postBodyReadStream;
    // The first failure while the body was put together.
    std::unique_ptr<const Error> postBodyError;
  };
  // The body, or an empty one when none was given (never changed).
  const UploadBody& upload() const { return upload_ ? *upload_ : noUpload(); }
  UploadBody& changeUpload();
  static const UploadBody& noUpload();
  std::unique_ptr<UploadBody> upload_;

  // The response head's fields as read, or (from the download cache or a
  // caller) the map alone; responseHeaders_ is made from responseHead_ when
  // first asked.
  std::optional<NKResponseHead> responseHead_;
  mutable std::unique_ptr<NKHeaderDictionary> responseHeaders_;  // made when asked (few ask)
  std::string responseStatusMessage_;
  std::optional<std::string> rawResponseData_;
  std::uint64_t contentLength_ = 0;
  std::uint64_t partialDownloadSize_ = 0;
  std::uint64_t totalBytesRead_ = 0;
  std::uint64_t totalBytesSent_ = 0;
  std::uint64_t lastBytesRead_ = 0;
  std::uint64_t lastBytesSent_ = 0;
  platform::base::Encoding defaultResponseEncoding_ = platform::base::Encoding::ISOLatin1;
  platform::base::Encoding responseEncoding_ = static_cast<platform::base::Encoding>(0);
  // The failure, once there is one; held apart, as most requests never fail
  // and an error is large.
  std::unique_ptr<const Error> error_;

  // A download to a file; made when a destination is first given (most
  // requests keep their body in memory).
  struct FileDownload {
    NKSlimString downloadDestinationPath;
    NKSlimString temporaryFileDownloadPath;
    NKSlimString temporaryUncompressedDataDownloadPath;
    std::unique_ptr<NKFileOutput> fileDownloadOutputStream;
    std::unique_ptr<NKFileOutput> inflatedFileDownloadOutputStream;
  };
  // The download's files, or none when the body goes to memory (never changed).
  const FileDownload& fileDownload() const { return fileDownload_ ? *fileDownload_ : noFileDownload(); }
  FileDownload& changeFileDownload();
  static const FileDownload& noFileDownload();
  std::unique_ptr<FileDownload> fileDownload_;

  std::weak_ptr<platform::base::Object> delegate_;
  std::shared_ptr<platform::base::Object> queue_;
  std::weak_ptr<platform::base::Object> uploadProgressDelegate_;
  std::weak_ptr<platform::base::Object> downloadProgressDelegate_;
  // The delegate's selectors; absent while they are the defaults, as for
  // most requests. Once made it stays until the request goes (a report
  // reads it through a reference).
  struct DelegateSelectors {
    RequestSelector didStart;
    HeadersSelector didReceiveResponseHeaders;
    RedirectSelector willRedirect;
    RequestSelector didFinish;
    RequestSelector didFail;
    DataSelector didReceiveData;
  };
  static const DelegateSelectors& defaultSelectors();
  const DelegateSelectors& selectors() const { return selectors_ ? *selectors_ : defaultSelectors(); }
  DelegateSelectors& changeSelectors() {
    if (!selectors_) selectors_ = std::make_unique<DelegateSelectors>(defaultSelectors());
    return *selectors_;
  }
  std::unique_ptr<DelegateSelectors> selectors_;
  std::shared_ptr<Closures> closures_;  // made when the first closure is set
  std::atomic<std::uint32_t> closuresEverSet_{0};  // a bit per closure field, never cleared

  double timeOutSeconds_ = 0;
  std::optional<platform::threads::ClockTime> lastActivityTime_;
  int numberOfTimesToRetryOnTimeout_ = 0;
  int retryCount_ = 0;
  bool willRetryRequest_ = false;
  bool shouldRedirect_ = false;
  bool needsRedirect_ = false;
  int redirectCount_ = 0;

  // What only an attempt under way needs: made when an attempt starts and
  // dropped once the request is finished with none of it in use, so that a
  // request its caller keeps afterwards carries none of it.
  struct LiveTransfer {
    std::shared_ptr<platform::net::ReadStream> readStream;
    std::shared_ptr<platform::threads::Timer> statusTimer;
    // statusTimer is the connection record's, kept for the next request.
    bool statusTimerKeptByConnection = false;
    // The peer's acknowledged byte count at the last status check of this
    // attempt: an upload whose peer still reads is not idle.
    std::optional<std::uint64_t> peerAcknowledgedBytes;
    std::unique_ptr<NKStreamInflater> dataDecompressor;
  };
  const LiveTransfer& live() const { return live_ ? *live_ : noLiveTransfer(); }
  LiveTransfer& changeLive();
  static const LiveTransfer& noLiveTransfer();
  static std::vector<std::unique_ptr<LiveTransfer>>& spareLiveTransfers();
  void dropIdleLiveTransfer();
  std::unique_ptr<LiveTransfer> live_;

  double persistentConnectionTimeoutSeconds_ = 0;
  std::shared_ptr<NKConnectionRecord> connectionInfo_;
  std::optional<std::uint32_t> requestID_;

  // Views one of the engine's static mode names, or customRunLoopMode_ when
  // the caller set one: the usual request allocates nothing for its mode.
  std::string_view runLoopMode_ = platform::threads::kDefaultRunLoopMode;
  NKSlimString customRunLoopMode_;
  std::shared_ptr<platform::threads::RunLoop> requestLoop_;
  // Also held (inside cancelledLock_) where requestLoop_ or the mode
  // change, so that cancel() can find the request's loop while a step holds
  // cancelledLock_ for long (a synchronous request fetching its proxy
  // script on the same thread). One for all requests: it is held only for
  // those few reads and writes.
  static std::mutex& stepTargetLock();
  std::atomic<bool> inProgress_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};  // written under cancelledLock_, read by the queue without it
  bool isSynchronous_ = false;
  bool shouldContinueWhenAppEntersBackground_ = false;
  bool didUseCachedResponse_ = false;
  std::atomic<unsigned long> backgroundTask_{0};

  bool showAccurateProgress_ = false;
  bool shouldResetUploadProgress_ = false;
  bool shouldResetDownloadProgress_ = false;
  bool updatedProgress_ = false;
  std::uint64_t uploadBufferSize_ = 0;
  std::weak_ptr<NKHTTPRequest> mainRequest_;

  std::weak_ptr<NKCacheDelegate> downloadCache_;
  NKCachePolicy cachePolicy_ = 0;
  NKCacheStoragePolicy cacheStoragePolicy_ = 0;
  double secondsToCache_ = 0;

  // What only some callers give (a client certificate, their own values);
  // made when first given (a plain request has none of it).
  struct CallerValues {
    // Rare and never changed in place: held apart and shared by copies.
    std::shared_ptr<const platform::net::TLSClientIdentity> clientCertificateIdentity;
    std::vector<std::string> clientCertificates;
    // Made when given, never changed in place: shared by copies.
    std::shared_ptr<const platform::base::Dictionary> userInfo;
    std::int64_t tag = 0;
  };
  const CallerValues& callerValues() const { return callerValues_ ? *callerValues_ : noCallerValues(); }
  CallerValues& changeCallerValues();
  static const CallerValues& noCallerValues();
  std::unique_ptr<CallerValues> callerValues_;

  NKSlimString username_, password_, domain_;
  NKSlimString proxyUsername_, proxyPassword_, proxyDomain_;
  NKSlimString proxyHost_;
  std::string proxyType_;
  NKSharedURL PACurl_;
  bool useKeychainPersistence_ = false;
  bool useSessionPersistence_ = false;
  bool shouldPresentAuthenticationDialog_ = false;
  bool shouldPresentProxyAuthenticationDialog_ = false;
  bool shouldPresentCredentialsBeforeChallenge_ = false;
  int authenticationNeeded_ = 0;
  // What a challenge (or a scheme or realm given up front) brings; made on
  // first use, as most requests are never asked for credentials.
  struct Authentications {
    NKSlimString authenticationScheme, authenticationRealm;
    NKSlimString proxyAuthenticationScheme, proxyAuthenticationRealm;
    int authenticationRetryCount = 0;
    int proxyAuthenticationRetryCount = 0;
    std::shared_ptr<platform::net::Authentication> requestAuthentication;
    std::shared_ptr<platform::net::Authentication> proxyAuthentication;
    NKCredentials requestCredentials;
    NKCredentials proxyCredentials;
    // The last 401 or 407 head, from which an authentication object is made.
    std::shared_ptr<const platform::net::HttpMessage> challengeResponse;
    // Credentials the server (or proxy) refused during this request:
    // offering them again would only loop.
    std::vector<std::string> refusedCredentials;
    std::vector<std::string> refusedProxyCredentials;
    // Times the held credentials were applied again without being refused
    // (a Digest server asking with a fresh nonce); bounded so a server that
    // keeps saying "stale" cannot loop.
    int credentialReapplications = 0;
    int proxyCredentialReapplications = 0;
  };
  const Authentications& authentications() const { return authentications_ ? *authentications_ : noAuthentications(); }
  Authentications& changeAuthentications();
  static const Authentications& noAuthentications();
  // Drops the authentication objects, if any were made.
  void forgetAuthenticationObjects();
  std::unique_ptr<Authentications> authentications_;
  // Scheme, host and port the request's own username and password belong
  // to: the URL it started with, or the one whose challenge they answered.
  NKSharedURL credentialsOrigin_;
  // A proxy auto-configuration script on its way; made when the request
  // first fetches or reads one (few requests do).
  struct ProxyScriptRead {
    // The resolver's answer on its way (fetched, run and bounded there).
    std::shared_ptr<platform::net::ProxyScriptAsk> ask;
    // A script read from a file, through the stream's events on the
    // request's own loop, and what stops waiting for it.
    std::shared_ptr<platform::net::InputStream> stream;
    std::shared_ptr<platform::net::InputStreamDelegate> reader;
    std::shared_ptr<platform::threads::Timer> timer;
    platform::threads::RunLoop* loop = nullptr;  // where `stream` is scheduled
    std::string data;
  };
  ProxyScriptRead& proxyScript() {
    if (!proxyScript_) proxyScript_ = std::make_unique<ProxyScriptRead>();
    return *proxyScript_;
  }
  std::unique_ptr<ProxyScriptRead> proxyScript_;

  // Body bytes already handed to a data delegate or closure in earlier
  // attempts of this request: a retried attempt skips them so that nothing
  // is delivered twice.
  std::uint64_t deliveredBodyBytes_ = 0;
  std::uint64_t bodyOffset_ = 0;
  // What a resumed download does with this attempt's response: append to
  // the partial file only when the server continues exactly where it ends.
  enum class Resume { kNone, kAppend, kTruncate, kAlreadyComplete, kRestart };
  Resume resume_ = Resume::kNone;
  // A redirect that keeps its headers must not carry the old URL's cookies.
  bool rebuildCookieHeader_ = false;
  // The next attempt opens a connection of its own instead of taking a
  // kept-alive one (a retry after the last one failed).
  bool forceNewConnection_ = false;
  // Set while the destructor tears the request down: nothing is reported.
  bool destroying_ = false;
  // The current attempt; stream callbacks of an abandoned attempt are ignored.
  std::uint64_t attempt_ = 0;

  // Small fields of the groups above, kept together so that they pack (a
  // lone bool or int between pointers costs eight bytes in every request).
  int responseStatusCode_ = 0;
  int proxyPort_ = 0;
  // 4 when the system's proxy is a socks4:// or socks4a:// one.
  int proxySocksVersion_ = 5;
  bool useHTTPVersionOne_ = false;
  bool haveBuiltRequestHeaders_ = false;
  bool sendsDefaultRequestHeaders_ = false;  // set where the defaults were put in the map
  bool useCookiePersistence_ = false;
  bool shouldStreamPostDataFromDisk_ = false;
  bool didCreateTemporaryPostDataFile_ = false;
  bool allowResumeForFileDownloads_ = false;
  bool shouldUseRFC2616RedirectBehaviour_ = false;
  bool shouldAttemptPersistentConnection_ = false;
  bool connectionCanBeReused_ = false;
  bool readStreamIsScheduled_ = false;
  bool validatesSecureCertificate_ = false;
  bool isPACFileRequest_ = false;
  bool proxyCredentialsShared_ = false;  // shareProxyCredentials did its work
  bool haveBuiltPostBody_ = false;
  bool shouldCompressRequestBody_ = false;
  bool allowCompressedResponse_ = false;
  bool shouldWaitToInflateCompressedResponses_ = false;
  bool complete_ = false;
  bool downloadComplete_ = false;
};

}  // namespace courier::http
