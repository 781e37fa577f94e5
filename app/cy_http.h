// cyHttp: the application's thin client of the operator's web service. Class
// operations only. It builds unstarted engine requests for the service's base
// URL with the fixed headers, keeps the session token, and owns the
// process-wide session store that the screens share ("userInfo",
// "userCabinet", "userPackage"; nothing of it is persisted).
//
// Query keys, values and path elements are percent-escaped one by one before
// they are joined with "?", "&", "=" and "/", so outside text (a scanned
// code, a typed number) cannot add parameters or change the path.
//
// Threads: main thread only (the static state has no lock), but for
// HTTPGetCacheFile, which touches none of it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/nk_form_data_request.h"
#include "http/nk_http_request.h"
#include "platform/base/object.h"
#include "platform/base/value.h"

namespace courier::app {

// Session store keys.
inline constexpr const char* kSessionUserInfo = "userInfo";
inline constexpr const char* kSessionUserCabinet = "userCabinet";
inline constexpr const char* kSessionUserPackage = "userPackage";

// Fixed request headers.
inline constexpr const char* kHeaderVersionCode = "VersionCode";
inline constexpr const char* kHeaderChannelID = "ChannelID";
inline constexpr const char* kHeaderAccept = "Accept";
inline constexpr const char* kHeaderSession = "JSESSIONID";

inline constexpr double kServiceTimeOutSeconds = 15.0;
inline constexpr int kServiceRetriesOnTimeout = 2;

class cyHttp {
 public:
  cyHttp() = delete;

  // "http://" + the service host + "/vorrim" (no trailing slash).
  static std::string GetDomain();
  // Points the client at another host ("127.0.0.1:port") for tests and
  // operators; the build setting COURIER_SERVICE_HOST is the default.
  static void setServiceHost(std::string host);

  // Replaces the session token (an empty or absent token sends no header).
  static void HTTPSetCookie(std::optional<std::string> token);
  static const std::optional<std::string>& sessionToken();

  // The common set-up: delegate (held weakly by the request), HTTP/1.0,
  // 15 s time-out, 2 retries, fixed headers.
  static void InitHTTPRequest(const std::shared_ptr<platform::base::Object>& delegate,
                              http::NKHTTPRequest& request);

  // An unstarted GET: a dictionary key becomes the query, an array key path
  // elements; null when the key is neither, nor null.
  static std::shared_ptr<http::NKHTTPRequest> HTTPGet(const std::shared_ptr<platform::base::Object>& delegate,
                                                      const std::string& uri, const platform::base::Value& key);
  // An unstarted form POST; "file" and "file/<ext>" entries become file
  // parts of the field "file". Null when the key is neither a dictionary nor
  // null.
  static std::shared_ptr<http::NKFormDataRequest> HTTPPost(const std::shared_ptr<platform::base::Object>& delegate,
                                                           const std::string& uri, const platform::base::Value& key);
  // The response parsed as JSON; null on any parse error.
  static platform::base::Value HTTPJsonResponse(const http::NKHTTPRequest& request);
  static void HTTPCancel(http::NKHTTPRequest& request);

  // An unstarted download of an absolute URL through the engine's shared
  // download cache: permanent storage, cached data used whenever stored,
  // HTTP/1.0, "Accept: */*" and none of the service's headers.
  static std::shared_ptr<http::NKHTTPRequest> HTTPDownload(const std::shared_ptr<platform::base::Object>& delegate,
                                                           const std::string& url);
  // Fetches an "http://" URL synchronously on the calling thread through the
  // download cache (revalidated; the cached copy when the network fails):
  // the body of a 200 reply, else nothing. Any thread; blocks.
  static std::optional<std::string> HTTPGetCacheFile(const platform::base::Value& url);

  // The session store, created empty on first use.
  static platform::base::Value& sharedCache();
  // Sets one key of the session's "userInfo" (made a dictionary if need be).
  static void setCourierInfoValue(const std::string& key, platform::base::Value value);
  // Drops the session store; the next sharedCache() is a new empty one.
  static void clearSharedCache();

  // The path-and-query text of a GET (each part escaped); null for a key of
  // another kind. Exposed for tests.
  static std::optional<std::string> pathAndQuery(const std::string& uri, const platform::base::Value& key);
};

}  // namespace courier::app
