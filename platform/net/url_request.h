#pragma once

// A URL request and the response head that answers it, for components that
// fetch URLs without the HTTP request engine (map tiles, search, the web
// view). Plain values: copy freely, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/http_message.h"
#include "platform/net/stream_settings.h"

namespace platform::net {

class URLRequest {
 public:
  // Seconds without any activity after which a connection gives up.
  static constexpr double kDefaultTimeoutInterval = 60.0;

  explicit URLRequest(base::Url url, double timeoutInterval = kDefaultTimeoutInterval);

  const base::Url& url() const { return url_; }
  void setURL(base::Url url) { url_ = std::move(url); }
  const std::string& httpMethod() const { return method_; }  // "GET" by default
  void setHTTPMethod(std::string method) { method_ = std::move(method); }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

  // Header fields, names compared without letter case; setting replaces.
  void setValueForHTTPHeaderField(std::string_view value, std::string_view name);
  void addValueForHTTPHeaderField(std::string_view value, std::string_view name);  // joins with ", "
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
  const std::vector<HttpHeaderField>& allHTTPHeaderFields() const { return headers_; }

  const std::string& httpBody() const { return body_; }
  void setHTTPBody(std::string body) { body_ = std::move(body); }

  // TLS verification for https URLs (the default verifies chain and host).
  const TLSSettings& tlsSettings() const { return tls_; }
  void setTLSSettings(TLSSettings settings) { tls_ = std::move(settings); }

  // The most bytes a compressed body (gzip, deflate) may inflate to; past it
  // the connection fails with kNetworkErrorDataLengthExceedsMaximum.
  // URLConnection::sendSynchronousRequest, which gathers the body itself,
  // holds bodies sent as they are to it too; a delegate counts those.
  static constexpr std::size_t kDefaultMaximumInflatedBodyBytes = 16u * 1024u * 1024u;
  std::size_t maximumInflatedBodyBytes() const { return maximumInflatedBodyBytes_; }
  void setMaximumInflatedBodyBytes(std::size_t bytes) { maximumInflatedBodyBytes_ = bytes; }

 private:
  base::Url url_;
  std::string method_ = "GET";
  double timeoutInterval_;
  std::vector<HttpHeaderField> headers_;
  std::string body_;
  TLSSettings tls_;
  std::size_t maximumInflatedBodyBytes_ = kDefaultMaximumInflatedBodyBytes;
};

class URLResponse {
 public:
  URLResponse() = default;
  URLResponse(base::Url url, const HttpMessage& head);

  const base::Url& url() const { return url_; }
  int statusCode() const { return statusCode_; }
  // Fields as received, repeated ones joined with ", ".
  const std::vector<HttpHeaderField>& allHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
  // The Content-Length, or -1 when the length is not known in advance.
  std::int64_t expectedContentLength() const { return expectedContentLength_; }
  // The media type of Content-Type ("text/html"), lower-cased; empty when none.
  const std::string& mimeType() const { return mimeType_; }
  // The charset parameter of Content-Type, empty when none.
  const std::string& textEncodingName() const { return textEncodingName_; }

 private:
  base::Url url_;
  int statusCode_ = 0;
  std::vector<HttpHeaderField> headers_;
  std::int64_t expectedContentLength_ = -1;
  std::string mimeType_;
  std::string textEncodingName_;
};

}  // namespace platform::net
