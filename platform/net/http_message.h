#pragma once

// HTTP/1.x messages: a request to send (method, URL, version, header fields,
// optional in-memory body) or a response head received (status line, version,
// header fields). A message is a plain object without locks: one thread at a
// time. A read stream takes its own copy of the request when it is made, so the
// caller may keep changing (or re-applying credentials to) its message.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/header_fields.h"

namespace platform::net {

inline constexpr std::string_view kHTTPVersion1_0 = "HTTP/1.0";
inline constexpr std::string_view kHTTPVersion1_1 = "HTTP/1.1";

// One header field as sent or received; the name keeps its letter case.
struct HttpHeaderField {
  std::string name;
  std::string value;
};

class HttpMessage {
 public:
  // A request for `url`. nullptr when the method is not a token, the URL is
  // not absolute, its scheme is not "http" or "https", it has no host, or
  // `version` is neither kHTTPVersion1_0 nor kHTTPVersion1_1. The URL's user
  // and password are never sent.
  static std::shared_ptr<HttpMessage> createRequest(std::string_view method, const base::Url& url,
                                                    std::string_view version);

  // An empty response that is filled by appendBytes() (the read stream's
  // parser feeds it), or a complete response head built directly, for tests
  // and for objects that are made from a response (authentication). The
  // built one is header-complete; its status line is "<version> <code> <reason>".
  static std::shared_ptr<HttpMessage> createEmptyResponse();
  static std::shared_ptr<HttpMessage> createResponse(int statusCode, std::string_view reasonPhrase,
                                                     std::string_view version = kHTTPVersion1_1);

  HttpMessage(const HttpMessage&) = default;
  HttpMessage& operator=(const HttpMessage&) = default;
  std::shared_ptr<HttpMessage> copy() const { return std::make_shared<HttpMessage>(*this); }

  bool isRequest() const { return isRequest_; }
  // "HTTP/1.0" or "HTTP/1.1" (a response may carry another "HTTP/x.y").
  const std::string& version() const { return version_; }

  // ---- request side ------------------------------------------------------
  const std::string& requestMethod() const { return method_; }
  // false (and nothing changes) when `method` is not an HTTP token.
  bool setRequestMethod(std::string_view method);
  const base::Url& requestURL() const { return url_; }
  // false (and nothing changes) for a URL createRequest would refuse.
  bool setRequestURL(const base::Url& url);

  // In-memory body sent after the head when the read stream has no body
  // stream. The layer adds no "Content-Length" for it: that header is the
  // caller's, as every header but "Host".
  const std::string& body() const { return body_; }
  void setBody(std::string body) { body_ = std::move(body); }

  // ---- header fields (both sides) ----------------------------------------
  // Sets the field, replacing every earlier field of the same name compared
  // without letter case (the last set wins and takes the name's spelling;
  // the field keeps its first position). false, and nothing changes, when the
  // name is not an HTTP token or the value holds CR, LF or NUL.
  bool setHeaderFieldValue(std::string_view name, std::string_view value);
  // Removes every field of that name (no letter case). true when one went.
  bool removeHeaderField(std::string_view name);
  // Adds one more field even when the name exists (a response parsed from the
  // wire keeps its repeated fields this way). Same refusals as above.
  bool addHeaderFieldValue(std::string_view name, std::string_view value);

  // The value of the field, names compared without letter case; repeated
  // fields joined with ", ". nullopt when absent.
  std::optional<std::string> headerFieldValue(std::string_view name) const;
  // The same without a copy where the field comes once (the usual case): a
  // view into the message, holding until its fields next change. Repeated
  // fields are joined into `joined`, and the view is of it.
  std::optional<std::string_view> headerFieldView(std::string_view name, std::string& joined) const;
  // Every value of the field in order, never joined: the cookie parser reads
  // "Set-Cookie" lines this way, authentication reads "WWW-Authenticate".
  std::vector<std::string> headerFieldValues(std::string_view name) const;
  // Every field in order of first appearance, names as first sent, repeated
  // fields joined with ", " (Set-Cookie included; use headerFieldValues for
  // separate lines).
  std::vector<HttpHeaderField> allHeaderFields() const;
  // The raw fields in wire order, repeated ones separate; views that hold
  // until the message's fields next change.
  HeaderFieldsView headerFields() const { return HeaderFieldsView(fields_); }

  // ---- response side -----------------------------------------------------
  // The whole status line ("HTTP/1.1 404 Not Found"), the code, the reason.
  const std::string& responseStatusLine() const { return statusLine_; }
  int responseStatusCode() const { return statusCode_; }
  std::string responseReasonPhrase() const;
  // true once the head ended with its empty line (or was built complete).
  bool isHeaderComplete() const { return headerComplete_; }

  // Feeds raw response bytes to the head parser. Returns the number of bytes
  // that belong to the head (the rest is body), or -1 on a malformed or
  // oversized head (see response_parser.h); after completion it returns 0.
  // Interim 1xx heads are not skipped here (the read stream does that).
  std::int64_t appendBytes(std::string_view bytes);

  // Used by the parser and the read stream.
  void setResponseStatus(std::string statusLine, std::string version, int statusCode);
  void setHeaderComplete(bool complete) { headerComplete_ = complete; }
  // Makes this an empty response again (as createEmptyResponse gives),
  // keeping its memory for the next head on the same connection.
  void resetAsEmptyResponse();

  // ---- wire form ---------------------------------------------------------
  // Request head: "<METHOD> <target> <version>\r\n", "Host" first when the
  // caller set none, the fields in order, then "\r\n". The target is the
  // URL's path and query, or the absolute URL (without user info and
  // fragment) when `absoluteForm` (requests to a forward HTTP proxy).
  std::string serializedRequestHead(bool absoluteForm = false) const;
  // "host" or "host:port" as the "Host" field carries it (port only when the
  // URL names one); brackets kept for IPv6 literals.
  std::string hostFieldValue() const;

  HttpMessage() = default;  // use the factories

 private:
  // Adds the fields it parsed, checked already, straight to the store.
  friend class ResponseHeadParser;
  bool isRequest_ = false;
  std::string version_;
  std::string method_;
  base::Url url_;
  std::string body_;
  HeaderFieldStore fields_;
  std::string statusLine_;
  int statusCode_ = 0;
  bool headerComplete_ = false;
  // appendBytes state: the unfinished head so far, and a sticky failure.
  std::string pendingHead_;
  bool headFailed_ = false;
};

// true when `text` is a non-empty HTTP token (method or field name).
bool isHttpToken(std::string_view text);
// true for a character allowed in an HTTP token (ASCII only, whatever the
// locale). Inline: the head parser asks once per byte of every field name.
constexpr bool isHttpTokenChar(char c) {
  // Bit n of the pair is set when character n is a token character:
  // digits, ASCII letters and "!#$%&'*+-.^_`|~".
  constexpr auto masks = [] {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    auto set = [&](unsigned n) { (n < 64 ? low : high) |= std::uint64_t{1} << (n % 64); };
    for (unsigned n = '0'; n <= '9'; ++n) set(n);
    for (unsigned n = 'a'; n <= 'z'; ++n) set(n), set(n - 32);
    for (char n : std::string_view("!#$%&'*+-.^_`|~")) set(static_cast<unsigned char>(n));
    return std::pair{low, high};
  }();
  const auto u = static_cast<unsigned char>(c);
  if (u >= 128) return false;
  return (((u < 64) ? masks.first : masks.second) >> (u % 64)) & 1u;
}
// ASCII case-insensitive equality.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Folds 'A'-'Z' to 'a'-'z' and leaves every other byte as it is, whatever
// the locale: header names compare the same everywhere, and without a
// library call per character.
constexpr unsigned char asciiFold(unsigned char c) {
  return static_cast<unsigned char>(c | ((static_cast<unsigned>(c) - unsigned{'A'} < 26u) ? 0x20u : 0u));
}

}  // namespace platform::net
