/*
 * Keeps the Cloud Files credentials and session values in one process-wide Session behind a
 * recursive mutex, and builds and checks request URLs. authenticate() resolves the endpoint and
 * sends the credentials synchronously. Only on a complete success reply does it store the token
 * and URLs, which address() later attaches to each request. address() escapes nothing itself: it
 * joins segments already escaped by escapedName() or escapedObjectPath(). A refused segment is
 * recorded in invalidName_, so that main() fails the request instead of sending it.
 */
#include "cloud/nk_cloud_files_request.h"

#include <mutex>

#include "cloud/nk_cloud_errors.h"
#include "http/nk_http_request_errors.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"

namespace courier::cloud {

using http::NKHTTPRequest;
using platform::base::Error;

namespace {

struct Session {
  // Recursive because authenticate() holds it while calling authenticationURL() and
  // authenticationRequest(), which lock it again.
  std::recursive_mutex lock;
  std::optional<std::string> username, apiKey, authToken, storageURL, cdnManagementURL;
  std::optional<platform::base::Url> authenticationURL;  // set by the caller; else the setting
};

Session& session() {
  // Allocated once and never deleted, so no destructor runs at exit and it stays usable from other
  // static destructors.
  static Session* values = new Session();
  return *values;
}

std::optional<std::string> header(const http::NKHeaderDictionary& headers, const char* name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void NKCloudFilesRequest::setUsername(std::optional<std::string> username) {
  std::lock_guard lock(session().lock);
  session().username = std::move(username);
}
void NKCloudFilesRequest::setApiKey(std::optional<std::string> apiKey) {
  std::lock_guard lock(session().lock);
  session().apiKey = std::move(apiKey);
}
#define NK_SESSION_GETTER(Type, name)           \
  Type NKCloudFilesRequest::name() {            \
    std::lock_guard lock(session().lock);       \
    return session().name;                      \
  }
NK_SESSION_GETTER(std::optional<std::string>, username)
NK_SESSION_GETTER(std::optional<std::string>, apiKey)
NK_SESSION_GETTER(std::optional<std::string>, authToken)
NK_SESSION_GETTER(std::optional<std::string>, storageURL)
NK_SESSION_GETTER(std::optional<std::string>, cdnManagementURL)
#undef NK_SESSION_GETTER

std::optional<NKHTTPRequest::Url> NKCloudFilesRequest::authenticationURL() {
  {
    std::lock_guard lock(session().lock);
    // The URL set by the caller wins over the setting and is returned without validation.
    if (session().authenticationURL) return session().authenticationURL;
  }
  auto configured = platform::base::UserDefaults::standardUserDefaults().stringForKey(kAuthenticationURLSettingKey);
  if (!configured) return std::nullopt;
  auto url = Url::parse(*configured);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return std::nullopt;
  return url;
}

void NKCloudFilesRequest::setAuthenticationURL(std::optional<Url> url) {
  std::lock_guard lock(session().lock);
  session().authenticationURL = std::move(url);
}

std::shared_ptr<NKHTTPRequest> NKCloudFilesRequest::authenticationRequest() {
  std::lock_guard lock(session().lock);
  auto request = NKHTTPRequest::requestWithURL(authenticationURL());
  // Missing credentials are sent as empty headers rather than left out.
  request->addRequestHeader("X-Auth-User", session().username.value_or(""));
  request->addRequestHeader("X-Auth-Key", session().apiKey.value_or(""));
  return request;
}

std::optional<Error> NKCloudFilesRequest::authenticate() {
  std::lock_guard lock(session().lock);
  // Checked first, so an unconfigured endpoint fails without any network traffic.
  if (!authenticationURL()) {
    return Error(http::NKHTTPRequestErrorDomain, NKCloudFilesNotConfiguredErrorType,
                 std::string("The Cloud Files authentication address is not configured (setting ") +
                     kAuthenticationURLSettingKey + ")");
  }
  auto request = authenticationRequest();
  // Blocks the calling thread while holding the session lock, so session getters and setters on
  // other threads wait as well.
  request->startSynchronous();
  if (auto error = request->error()) return error;
  auto headers = request->responseHeaders().value_or(http::NKHeaderDictionary{});
  auto token = header(headers, "X-Auth-Token");
  auto storage = header(headers, "X-Storage-Url");
  // A refused login answers without a session: keep the previous one.
  if (request->responseStatusCode() >= 300 || !token || !storage) {
    return http::makeNKError(http::NKAuthenticationErrorType, http::nk_error_text::kAuthenticationNeeded);
  }
  session().authToken = token;
  session().storageURL = storage;
  // The header map ignores letter case: "X-Cdn-Management-Url" is found too.
  session().cdnManagementURL = header(headers, "X-CDN-Management-Url");
  return std::nullopt;
}

std::optional<platform::base::Date> NKCloudFilesRequest::dateFromString(std::string_view text) const {
  // One formatter per thread, built on first use there. For example, "2009-02-03T5:26:32.612278"
  // is read as local time; a single-digit hour is accepted.
  thread_local platform::base::DateFormatter formatter("yyyy-MM-dd'T'H:mm:ss.SSSSSS", "en_US_POSIX",
                                                       platform::base::TimeZone::local());
  return formatter.dateFromString(text);
}

void NKCloudFilesRequest::main() {
  std::optional<std::string> refused;
  {
    std::lock_guard lock(cancelledLock());
    // Copied out so that the error is raised without holding cancelledLock().
    refused = invalidName_;
  }
  if (refused) {
    // The message shows the URL text built up to the refused segment, for example the storage URL
    // plus "/photos" when the object path was refused.
    failWithError(Error(http::NKHTTPRequestErrorDomain, NKCloudFilesInvalidNameErrorType,
                        "A container or object name must not be empty, \".\" or \"..\" (" + *refused + ")"));
    return;
  }
  NKHTTPRequest::main();
}

std::optional<std::string> NKCloudFilesRequest::escapedName(std::string_view name) {
  // For example, "my c" becomes "my%20c". A "/" inside the name is escaped too, so a container
  // name cannot span segments.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return platform::base::escapeUrlComponent(name);
}

std::optional<std::string> NKCloudFilesRequest::escapedObjectPath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    // Empty segments pass: "a//b" stays "a//b" and a trailing "/" is kept, while "a/../b" is
    // refused.
    std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    out += platform::base::escapeUrlComponent(segment);
    if (end == std::string_view::npos) break;
    out += '/';
    start = end + 1;
  }
  return out;
}

std::string NKCloudFilesRequest::escapedQueryValue(std::string_view value) {
  return platform::base::escapeUrlComponent(value);
}

void NKCloudFilesRequest::address(const std::string& method, const std::optional<std::string>& base,
                                  const std::vector<std::optional<std::string>>& escapedSegments,
                                  const std::string& query) {
  setRequestMethod(method);
  // The token is attached before the segments are checked, so a refused request carries it too.
  if (auto token = authToken()) addRequestHeader("X-Auth-Token", *token);
  std::string text = base.value_or("");
  for (const auto& segment : escapedSegments) {
    // Stops at the first refused segment and leaves the URL unset.
    if (!segment) {
      std::lock_guard lock(cancelledLock());
      invalidName_ = text;
      return;
    }
    text += "/" + *segment;
  }
  // The query is appended as given, so it must carry its own leading separator.
  setURL(Url::parse(text + query));
}

}  // namespace courier::cloud
