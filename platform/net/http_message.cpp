/*
 * Builds HTTP/1.x request messages, holds response heads parsed from raw bytes, answers
 * header-field lookups and writes a request head for the wire. Every setter checks its input first
 * and leaves the message unchanged when it refuses. Header lookups compare names without letter
 * case and either join repeated fields with ", " or return them one by one. appendBytes re-feeds
 * the unfinished head to a fresh parser on each call and copies the result in only once the head
 * is complete. The Host value and the request head are measured first and then written into one
 * allocation of exactly that size.
 */
#include "platform/net/http_message.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/net/response_parser.h"

namespace platform::net {

namespace {

// A plain loop: find_first_of would call memchr once per character.
bool isSafeFieldValue(std::string_view value) {
  for (char c : value) {
    // A CR or LF would end the field's line early in serializedRequestHead and start another line;
    // a NUL is refused as well.
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool isSendableURL(const base::Url& url) {
  // Shared by createRequest and setRequestURL, so both refuse the same URLs; a URL with an empty
  // host would give an empty "Host" value.
  return url.isAbsolute() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().empty();
}

}  // namespace

bool isHttpToken(std::string_view text) {
  // The empty string is refused here, since the loop below would accept it.
  if (text.empty()) return false;
  for (char c : text) {
    if (!isHttpTokenChar(c)) return false;
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Identical bytes skip the fold; otherwise only 'A'-'Z' fold to lower case, so non-ASCII bytes
    // must match exactly. For example, "Content-Type" equals "content-type", but "É" never equals
    // "é".
    if (a[i] != b[i] && asciiFold(static_cast<unsigned char>(a[i])) != asciiFold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<HttpMessage> HttpMessage::createRequest(std::string_view method, const base::Url& url,
                                                        std::string_view version) {
  if (!isHttpToken(method) || !isSendableURL(url)) return nullptr;
  // Compared byte for byte, so "http/1.1" is refused; on any refusal no message is made at all.
  if (version != kHTTPVersion1_0 && version != kHTTPVersion1_1) return nullptr;
  auto message = std::make_shared<HttpMessage>();
  message->isRequest_ = true;
  message->method_ = std::string(method);
  message->url_ = url;
  message->version_ = std::string(version);
  return message;
}

std::shared_ptr<HttpMessage> HttpMessage::createEmptyResponse() { return std::make_shared<HttpMessage>(); }

std::shared_ptr<HttpMessage> HttpMessage::createResponse(int statusCode, std::string_view reasonPhrase,
                                                         std::string_view version) {
  auto message = std::make_shared<HttpMessage>();
  // createResponse(404, "Not Found") gives "HTTP/1.1 404 Not Found"; with an empty reason the line
  // is "HTTP/1.1 404", without a trailing space, and responseReasonPhrase then returns empty.
  std::string line = std::string(version) + " " + std::to_string(statusCode);
  if (!reasonPhrase.empty()) {
    line += ' ';
    line += reasonPhrase;
  }
  message->setResponseStatus(std::move(line), std::string(version), statusCode);
  // Marked complete, so appendBytes returns 0 for every byte fed to it.
  message->headerComplete_ = true;
  return message;
}

bool HttpMessage::setRequestMethod(std::string_view method) {
  if (!isHttpToken(method)) return false;
  method_ = std::string(method);
  return true;
}

bool HttpMessage::setRequestURL(const base::Url& url) {
  if (!isSendableURL(url)) return false;
  url_ = url;
  return true;
}

bool HttpMessage::setHeaderFieldValue(std::string_view name, std::string_view value) {
  if (!isHttpToken(name) || !isSafeFieldValue(value)) return false;
  std::size_t first = 0;
  while (first < fields_.size() && !equalsIgnoringCase(fields_[first].name, name)) ++first;
  if (first == fields_.size()) {
    // No field of that name yet: the new one goes last.
    fields_.add(name, value);
    return true;
  }
  fields_.replace(first, name, value);
  // The later ones of that name go; the replaced one keeps its place. (Its
  // name is compared, as `name` may have viewed text the store moved.)
  const std::string_view kept = fields_[first].name;
  std::size_t index = 0;
  // The counter stands for each field's position, so this relies on removeIf calling the predicate
  // once per field, in order. For example, fields [Accept, X-A, Y, x-a] set with "x-a": first is
  // 1, that field is replaced, and the one at index 3 goes, leaving [Accept, x-a, Y].
  fields_.removeIf([&](const HttpHeaderFieldView& f) { return index++ > first && equalsIgnoringCase(f.name, kept); });
  return true;
}

bool HttpMessage::removeHeaderField(std::string_view name) {
  // (The text stays put while fields are picked, so `name` may view it.)
  return fields_.removeIf([&](const HttpHeaderFieldView& f) { return equalsIgnoringCase(f.name, name); }) != 0;
}

bool HttpMessage::addHeaderFieldValue(std::string_view name, std::string_view value) {
  if (!isHttpToken(name) || !isSafeFieldValue(value)) return false;
  // No search: a name that is already there gets one more field after the others.
  fields_.add(name, value);
  return true;
}

void HttpMessage::resetAsEmptyResponse() {
  isRequest_ = false;
  version_.clear();
  method_.clear();
  url_ = base::Url();
  body_.clear();
  fields_.clear();
  statusLine_.clear();
  statusCode_ = 0;
  headerComplete_ = false;
  // The appendBytes state is cleared too, so a failed or partial head does not carry over to the
  // next response.
  pendingHead_.clear();
  headFailed_ = false;
}

std::optional<std::string> HttpMessage::headerFieldValue(std::string_view name) const {
  // Stays nullopt only when no field matches; a field with an empty value gives "". For "A: 1" and
  // "a: 2" the result is "1, 2".
  std::optional<std::string> joined;
  for (const auto field : headerFields()) {
    if (!equalsIgnoringCase(field.name, name)) continue;
    if (joined) {
      *joined += ", ";
      *joined += field.value;
    } else {
      joined = field.value;
    }
  }
  return joined;
}

std::optional<std::string_view> HttpMessage::headerFieldView(std::string_view name, std::string& joined) const {
  std::optional<std::string_view> first;
  bool repeated = false;
  for (const auto field : headerFields()) {
    if (!equalsIgnoringCase(field.name, name)) continue;
    if (!first) {
      // A single match stays a view into the store, and `joined` is never touched.
      first = field.value;
      continue;
    }
    if (!repeated) {
      // The second match copies the first value into `joined`, and each further one is appended
      // after ", ".
      joined.assign(*first);
      repeated = true;
    }
    joined.append(", ").append(field.value);
  }
  if (repeated) return std::string_view(joined);
  return first;
}

std::vector<std::string> HttpMessage::headerFieldValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto field : headerFields()) {
    if (equalsIgnoringCase(field.name, name)) values.emplace_back(field.value);
  }
  return values;
}

std::vector<HttpHeaderField> HttpMessage::allHeaderFields() const {
  std::vector<HttpHeaderField> result;
  for (const auto field : headerFields()) {
    // Linear search over the fields gathered so far; the first spelling of a name is kept. For
    // "Set-Cookie: a", "X: 1", "set-cookie: b" the result is [Set-Cookie: "a, b", X: "1"].
    auto same = std::find_if(result.begin(), result.end(),
                             [&](const HttpHeaderField& f) { return equalsIgnoringCase(f.name, field.name); });
    if (same == result.end()) {
      result.push_back({std::string(field.name), std::string(field.value)});
    } else {
      same->value += ", ";
      same->value += field.value;
    }
  }
  return result;
}

std::string HttpMessage::responseReasonPhrase() const {
  // "HTTP/1.1 404 Not Found": the reason starts after the second space.
  auto first = statusLine_.find(' ');
  // Without a space, or without a second one ("HTTP/1.1 200"), there is no reason phrase; with
  // one, its own spaces are kept, as substr runs to the end.
  if (first == std::string::npos) return {};
  auto second = statusLine_.find(' ', first + 1);
  if (second == std::string::npos) return {};
  return statusLine_.substr(second + 1);
}

std::int64_t HttpMessage::appendBytes(std::string_view bytes) {
  // Requests always get -1, and after a failure every further call gets -1 until
  // resetAsEmptyResponse.
  if (isRequest_ || headFailed_) return -1;
  if (headerComplete_) return 0;
  // The parser keeps its own partial line; re-feed what came before so a
  // copied message continues where the original was.
  ResponseHeadParser parser;
  // The parser fills a scratch message, so this one stays unchanged until the head is complete.
  HttpMessage scratch;
  std::string all = pendingHead_;
  all.append(bytes);
  auto result = parser.feed(all, scratch);
  if (result.status == ResponseHeadParser::Status::kError) {
    headFailed_ = true;
    return -1;
  }
  if (result.status == ResponseHeadParser::Status::kNeedMore) {
    // The whole chunk belongs to the head so far and is kept to be re-fed with the next chunk.
    pendingHead_ = std::move(all);
    return static_cast<std::int64_t>(bytes.size());
  }
  auto before = pendingHead_.size();
  pendingHead_.clear();
  version_ = scratch.version_;
  statusLine_ = scratch.statusLine_;
  statusCode_ = scratch.statusCode_;
  fields_ = std::move(scratch.fields_);
  headerComplete_ = true;
  // `consumed` counts from the start of `all`, which includes bytes that earlier calls already
  // reported. With 30 bytes pending, 50 new ones, and a head ending at byte 60, the result is 30,
  // and the remaining 20 new bytes are body.
  return static_cast<std::int64_t>(result.consumed - before);
}

// Stored as given: the line is not checked against the version or the code.
void HttpMessage::setResponseStatus(std::string statusLine, std::string version, int statusCode) {
  statusLine_ = std::move(statusLine);
  version_ = std::move(version);
  statusCode_ = statusCode;
}

namespace {

// Copies pieces into storage measured beforehand.
class Writer {
 public:
  explicit Writer(char* out) : out_(out) {}
  Writer& operator<<(std::string_view piece) {
    if (piece.empty()) return *this;  // an empty view may have no data at all
    // Nothing checks bounds: the caller sizes the storage to the exact sum of the pieces
    // beforehand.
    std::memcpy(out_, piece.data(), piece.size());
    out_ += piece.size();
    return *this;
  }

 private:
  char* out_;
};

// The Host value's parts: an IPv6 literal in brackets, then ":port" when the
// URL names one. Kept as views and digits so that the head can be measured
// before anything is copied.
struct HostText {
  std::string_view open, host, close;
  std::array<char, 8> port{};  // ':' and at most five digits
  std::size_t portLength = 0;

  explicit HostText(const base::Url& url) : host(url.host()) {
    // A host with ':' not already in brackets is an IPv6 literal: "::1" is written "[::1]". An
    // empty host finds no ':', so front() is never reached.
    if (host.find(':') != std::string_view::npos && host.front() != '[') {
      open = "[";
      close = "]";
    }
    if (url.port()) {
      port[0] = ':';
      // The port goes after the ':'; port 8080 gives ":8080" and a portLength of 5.
      char* end = std::to_chars(port.data() + 1, port.data() + port.size(), *url.port()).ptr;
      portLength = static_cast<std::size_t>(end - port.data());
    }
  }
  // This must equal what writeTo writes, or the head would be cut short or left with NUL bytes at
  // its end.
  std::size_t size() const { return open.size() + host.size() + close.size() + portLength; }
  void writeTo(Writer& out) const { out << open << host << close << std::string_view(port.data(), portLength); }
};

}  // namespace

std::string HttpMessage::hostFieldValue() const {
  const HostText host(url_);
  std::string text(host.size(), '\0');
  Writer out(text.data());
  host.writeTo(out);
  return text;
}

// Measured first and written into one allocation: this runs for every
// request sent.
std::string HttpMessage::serializedRequestHead(bool absoluteForm) const {
  using namespace std::string_view_literals;
  const HostText host(url_);
  // An empty path is sent as "/".
  const std::string_view path = url_.path().empty() ? "/"sv : std::string_view(url_.path());
  const HeaderFieldsView fields = headerFields();
  // A "Host" field set by the caller, in any letter case, replaces the added one.
  const bool hasHost = std::any_of(fields.begin(), fields.end(),
                                   [](const HttpHeaderFieldView& f) { return equalsIgnoringCase(f.name, "Host"); });

  std::size_t size = method_.size() + 1 + path.size() + 1 + version_.size() + 2 + 2;
  if (absoluteForm) size += url_.scheme().size() + 3 + host.size();
  if (url_.hasQuery()) size += 1 + url_.query().size();
  // "Host: " is 6 bytes and CRLF is 2.
  if (!hasHost) size += 6 + host.size() + 2;
  for (const auto field : fields) size += field.name.size() + 2 + field.value.size() + 2;

  std::string head(size, '\0');
  Writer out(head.data());
  out << method_ << " "sv;
  // Only the scheme and host are added, so user info and the fragment never reach the wire.
  if (absoluteForm) {
    out << url_.scheme() << "://"sv;
    host.writeTo(out);
  }
  out << path;
  if (url_.hasQuery()) out << "?"sv << url_.query();
  out << " "sv << version_ << "\r\n"sv;
  // The added Host goes before the caller's fields; the body is never part of the head.
  if (!hasHost) {
    out << "Host: "sv;
    host.writeTo(out);
    out << "\r\n"sv;
  }
  for (const auto field : fields) out << field.name << ": "sv << field.value << "\r\n"sv;
  out << "\r\n"sv;
  return head;
}

}  // namespace platform::net
