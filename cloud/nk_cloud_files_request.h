#pragma once

// NKCloudFilesRequest: the Cloud Files family's base. It holds the
// class-wide credentials the caller sets at run time (user name, API key)
// and the session values authenticate() returns (token, storage URL, CDN
// management URL), and builds the requests of its subclasses: each path
// segment and query value is percent-escaped, and a name that cannot address
// one thing ("", "." or "..") makes a request that fails before sending
// (NKCloudFilesInvalidNameErrorType).
//
// Threads: the credentials are set under a class-wide recursive lock that
// authenticate() also holds, so authentications run one at a time;
// authenticate() waits for its request (call it off the main thread, or
// accept the wait). The session values are guarded by the same lock.
// Requests themselves follow the engine's rules.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/nk_http_request.h"
#include "platform/base/date.h"

namespace courier::cloud {

class NKCloudFilesRequest : public http::NKHTTPRequest {
 public:
  // ---- credentials and session (any thread) ----------------------------------------
  static void setUsername(std::optional<std::string> username);
  static void setApiKey(std::optional<std::string> apiKey);
  static std::optional<std::string> username();
  static std::optional<std::string> apiKey();
  static std::optional<std::string> authToken();
  static std::optional<std::string> storageURL();
  static std::optional<std::string> cdnManagementURL();
  // The authentication endpoint (path "/v1.0"): the one set here, else the
  // setting kAuthenticationURLSettingKey (an absolute http(s) URL), else
  // none. There is no built-in address: a service host is the caller's
  // choice, never an outside one by default.
  static constexpr const char* kAuthenticationURLSettingKey = "NKCloudFilesAuthenticationURL";
  static std::optional<Url> authenticationURL();
  static void setAuthenticationURL(std::optional<Url> url);

  // A plain GET of the endpoint carrying "X-Auth-User" and "X-Auth-Key"
  // (with no endpoint configured, a request without URL, failing at start).
  static std::shared_ptr<http::NKHTTPRequest> authenticationRequest();
  // Runs authenticationRequest() synchronously; on success takes the token,
  // storage URL and CDN management URL from the reply. Returns the error
  // (nullopt on success; NKCloudFilesNotConfiguredErrorType without an
  // endpoint, before any traffic); on failure the previous session stays.
  static std::optional<platform::base::Error> authenticate();

  // A listing date ("yyyy-MM-dd'T'H:mm:ss.SSSSSS", the device's zone).
  std::optional<platform::base::Date> dateFromString(std::string_view text) const;

  // Refuses to send a request whose name was refused.
  void main() override;

  // "a b/c" -> "a%20b/c": each segment escaped; nullopt when a segment is
  // "." or ".." or the path is empty.
  static std::optional<std::string> escapedObjectPath(std::string_view path);
  // One segment ("/" escaped too); nullopt for "", "." and "..".
  static std::optional<std::string> escapedName(std::string_view name);
  static std::string escapedQueryValue(std::string_view value);

 protected:
  // Sets method, URL ("<base>/<segments...><query>") and the token; a
  // refused name leaves the request without URL and failing at start.
  void address(const std::string& method, const std::optional<std::string>& base,
               const std::vector<std::optional<std::string>>& escapedSegments, const std::string& query);
  std::optional<std::string> invalidName_;
};

}  // namespace courier::cloud
